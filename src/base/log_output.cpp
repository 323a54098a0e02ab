#include "base/log_output.h"

namespace tw {

std::wstring ConsoleForm(int level, const std::wstring& text) {
    if (level == 0) return text;
    if (level == 2) return L"\x1b[1m" + text + L"\x1b[0m";
    return text + L"\x1b[0m";
}

}  // namespace tw
