#include "base/log_output.h"

#include <cstdlib>

namespace tw {

std::wstring ConsoleForm(int level, const std::wstring& text, bool styled) {
    if (level == 0 || !styled) return text;
    if (level == 2) return L"\x1b[1m" + text + L"\x1b[0m";
    return text + L"\x1b[0m";
}

bool ConsoleStyled() {
    // Escapes are for a person at a terminal; a file or a pipe gets the text alone.
    static const bool noColor = [] {
        const char* value = std::getenv("NO_COLOR");
        return value != nullptr && *value != '\0';
    }();
    return !noColor && ConsoleIsTerminal();
}

void ConsoleWrite(int level, const std::wstring& text) {
    ConsoleWrite(ConsoleForm(level, text, ConsoleStyled()));
}

}  // namespace tw
