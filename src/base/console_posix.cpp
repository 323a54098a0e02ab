#include <unistd.h>

#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

void ConsoleWrite(const std::wstring& text) {
    std::string bytes = ToUtf8(text);
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(STDOUT_FILENO, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

bool ConsoleIsTerminal() { return ::isatty(STDOUT_FILENO) == 1; }

}  // namespace tw
