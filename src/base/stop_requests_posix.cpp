#include "base/stop_requests_posix.h"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

#include "base/temp_files.h"

namespace tw {

namespace {

int stopPipe[2] = {-1, -1};
volatile sig_atomic_t listening = 0;
volatile sig_atomic_t requested = 0;

constexpr struct {
    int signal;
    const wchar_t* name;
} kCaught[] = {{SIGINT, L"SIGINT"}, {SIGTERM, L"SIGTERM"}, {SIGHUP, L"SIGHUP"}};

void OnSignal(int signal) {
    const int saved = errno;
    if (!listening || requested) {
        // Nobody stops the run in order, or it is stopping already and the user insists.
        RemoveTempFiles();
        ::_exit(128 + signal);
    }
    requested = signal;
    const unsigned char byte = static_cast<unsigned char>(signal);
    if (::write(stopPipe[1], &byte, 1) != 1) {
        // The pipe cannot take it (it never fills: one byte per run): end as if insisted.
        RemoveTempFiles();
        ::_exit(128 + signal);
    }
    errno = saved;
}

}  // namespace

void CatchStopRequests() {
    ::signal(SIGPIPE, SIG_IGN);
    if (stopPipe[0] < 0 && ::pipe2(stopPipe, O_CLOEXEC | O_NONBLOCK) != 0) return;
    struct sigaction action {};
    action.sa_handler = OnSignal;
    sigemptyset(&action.sa_mask);
    // One handler at a time: two signals at once must not both pass for the first.
    for (const auto& c : kCaught) sigaddset(&action.sa_mask, c.signal);
    action.sa_flags = SA_RESTART;
    for (const auto& c : kCaught) {
        struct sigaction old {};
        ::sigaction(c.signal, nullptr, &old);
        // nohup, and a script's background job, start the program with SIGHUP or SIGINT
        // ignored so that it outlives the terminal: keep it so.
        if (c.signal != SIGTERM && old.sa_handler == SIG_IGN) continue;
        ::sigaction(c.signal, &action, nullptr);
    }
}

void SignalStops::Listen(std::function<void(const StopRequest&)> onStop) {
    onStop_ = std::move(onStop);
    if (stopPipe[0] < 0) return;
    if (onStop_) {
        unsigned char stale = 0;
        while (::read(stopPipe[0], &stale, 1) == 1) {
        }
        requested = 0;
        loop_.WatchInput(stopPipe[0], [this] { Drain(); });
        listening = 1;
    } else {
        listening = 0;
        loop_.WatchInput(stopPipe[0], nullptr);
    }
}

void SignalStops::Drain() {
    unsigned char byte = 0;
    int signal = 0;
    while (::read(stopPipe[0], &byte, 1) == 1)
        if (signal == 0) signal = byte;
    if (!onStop_) return;
    for (const auto& c : kCaught)
        if (c.signal == signal) onStop_(StopRequest{c.name, 128 + signal});
}

}  // namespace tw
