#include <unistd.h>

#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {

int textStream = STDOUT_FILENO;

void WriteAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void ConsoleWrite(const std::wstring& text) {
    WriteAll(textStream, ToUtf8(text));
}

void ConsoleTextToStandardError() {
    textStream = STDERR_FILENO;
}

bool ConsoleIsTerminal() {
    return ::isatty(textStream) == 1;
}

void StandardOutputWrite(const std::string& bytes) {
    WriteAll(STDOUT_FILENO, bytes);
}

}  // namespace tw
