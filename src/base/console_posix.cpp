#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "base/files_posix.h"
#include "base/log_output.h"
#include "base/text_format.h"

namespace tw {

namespace {

int textStream = STDOUT_FILENO;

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
    // A failed write (a reader that has gone away: EPIPE) is dropped: the job goes on without
    // its audience.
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
