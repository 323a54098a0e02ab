#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {

int textStream = STDOUT_FILENO;

// A failed write (a reader that has gone away: EPIPE) is dropped: the job goes on without its
// audience.
void WriteAll(int fd, const std::string& bytes) {
    const char* p = bytes.data();
    size_t left = bytes.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return;
        p += n;
        left -= static_cast<size_t>(n);
    }
}

}  // namespace

void KeepStandardStreams() {
    for (int fd = STDIN_FILENO; fd <= STDERR_FILENO; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF) continue;
        // open() takes the lowest free number, which is this one.
        const int null = ::open("/dev/null", O_RDWR);
        if (null >= 0 && null != fd) ::close(null);
    }
}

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
