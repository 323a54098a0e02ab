// The console log of one controller among several: every line starts with its port, so that
// the interleaved lines of a run on many controllers can be told apart.
#pragma once

#include <string>

#include "base/log_output.h"

namespace tw {

class PortLog : public LogOutput {
  public:
    // An empty prefix passes everything on unchanged.
    PortLog(LogOutput& inner, std::wstring prefix) : inner_(inner), prefix_(std::move(prefix)) {}

    void Write(int level, const TextRef& text) override {
        if (prefix_.empty()) {
            inner_.Write(level, text);
            return;
        }
        const std::wstring resolved = text.Resolve();
        std::size_t start = 0;
        while (start < resolved.size()) {
            const std::size_t newline = resolved.find(L'\n', start);
            const std::size_t end = newline == std::wstring::npos ? resolved.size() : newline + 1;
            const std::wstring piece = resolved.substr(start, end - start);
            if (atLineStart_ && piece != L"\r\n" && piece != L"\n") inner_.Write(0, prefix_);
            inner_.Write(level, text.Id() ? TextRef(*text.Id(), piece) : TextRef(piece));
            atLineStart_ = newline != std::wstring::npos;
            start = end;
        }
    }

  private:
    LogOutput& inner_;
    std::wstring prefix_;
    bool atLineStart_ = true;
};

}  // namespace tw
