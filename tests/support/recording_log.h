// A history that keeps every entry with its level, for tests that look at what was said.
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "base/log_output.h"
#include "base/text_format.h"

namespace tw::test {

class RecordingLog : public LogOutput {
  public:
    void Write(int level, const TextRef& text) override {
        entries.emplace_back(level, text.Resolve());
    }
    // The messages without the line-end entries.
    std::vector<std::pair<int, std::wstring>> Messages() const {
        std::vector<std::pair<int, std::wstring>> out;
        for (const auto& e : entries)
            if (e.second != L"\r\n") out.push_back(e);
        return out;
    }
    // Everything written, levels as "<n>" before each entry that is not a line end.
    std::wstring Text() const {
        std::wstring all;
        for (const auto& [level, text] : entries)
            all += text == L"\r\n" ? text : Format(L"<%d>%s", level, text);
        return all;
    }
    bool Contains(const std::wstring& part) const {
        return Text().find(part) != std::wstring::npos;
    }
    std::vector<std::pair<int, std::wstring>> entries;
};

}  // namespace tw::test
