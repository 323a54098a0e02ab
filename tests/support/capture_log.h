// The history as plain text, for tests.
#pragma once

#include <string>

#include "base/log_output.h"
#include "base/text_format.h"

namespace tw::test {

// Collects the history as plain text, errors (level 2) wrapped in [b]...[/b].
class CaptureLog : public LogOutput {
  public:
    std::wstring text;
    void Write(int level, const TextRef& t) override {
        std::wstring s = t.Resolve();
        text += level == 2 ? L"[b]" + s + L"[/b]" : s;
    }
    std::string Utf8() const { return ToUtf8(text); }
};

}  // namespace tw::test
