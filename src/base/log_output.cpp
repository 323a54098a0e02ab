#include "base/log_output.h"

#include <cstdlib>

namespace tw {

std::wstring ConsoleForm(int level, const std::wstring& text, bool styled) {
    if (level == 0 || !styled) return text;
    if (level == 2) return L"\x1b[1m" + text + L"\x1b[0m";
    return text + L"\x1b[0m";
}

bool ConsoleStyled() {
    // Errors are bold wherever the text goes: scripts and log readers look for the escapes.
    // A site that wants the text alone says so.
    static const bool noColor = [] {
        const char* value = std::getenv("NO_COLOR");
        return value != nullptr && *value != '\0';
    }();
    return !noColor;
}

void ConsoleWrite(int level, const std::wstring& text) {
    ConsoleWrite(ConsoleForm(level, text, ConsoleStyled()));
}

}  // namespace tw
