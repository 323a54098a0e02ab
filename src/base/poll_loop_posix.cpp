/*
 * Runs the Linux event loop. Each pass of Run delivers one posted message, or else fires one due
 * timer, or else polls the watched descriptors until input arrives or the next timer is due.
 * watched_ maps each descriptor to its callback, and kept_ lists descriptors to call back without
 * waiting for input.
 */
#include "base/poll_loop_posix.h"

#include <poll.h>
#include <time.h>

#include <cerrno>
#include <utility>
#include <vector>

namespace tw {

std::uint64_t PollLoop::NowMs() const {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    // Example: 2 s and 345678901 ns give 2345 ms. The monotonic clock does not jump when the wall
    // clock is set.
    return static_cast<std::uint64_t>(ts.tv_sec) * 1000u +
           static_cast<std::uint64_t>(ts.tv_nsec) / 1000000u;
}

void PollLoop::Sleep(unsigned ms) {
    timespec ts{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // nanosleep writes the time left into ts, so after a signal the sleep resumes for the
    // remainder only.
    while (nanosleep(&ts, &ts) == -1 && errno == EINTR) {
    }
}

void PollLoop::WatchInput(std::intptr_t source, std::function<void()> onReadable) {
    if (source < 0) return;
    if (onReadable)
        watched_[static_cast<int>(source)] = std::move(onReadable);
    else
        watched_.erase(static_cast<int>(source));
}

void PollLoop::InputKept(std::intptr_t source) {
    if (source >= 0) kept_.insert(static_cast<int>(source));
}

int PollLoop::Run() {
    std::vector<pollfd> fds;
    while (!QuitRequested()) {
        // Posted messages come first: no timer fires and no input is read while any message is
        // queued.
        if (DeliverPosted()) continue;
        if (FireDueTimer()) continue;
        int timeout = -1;
        if (auto due = timers_.NextDue()) {
            std::uint64_t now = NowMs();
            timeout = *due > now ? static_cast<int>(*due - now) : 0;
        }
        fds.clear();
        for (const auto& [fd, cb] : watched_) fds.push_back({fd, POLLIN, 0});
        if (fds.empty() && timeout < 0) return -1;  // nothing can ever happen again
        // kept_ is taken and emptied at once, so a descriptor kept during a callback is served on
        // the next pass, not this one.
        const std::set<int> kept = std::exchange(kept_, {});
        if (!kept.empty()) timeout = 0;
        int n = poll(fds.data(), fds.size(), timeout);
        // With n <= 0 and nothing kept, whether from a timeout or an error, the pass starts over,
        // which fires the timer that has now come due.
        if (n <= 0 && kept.empty()) continue;
        for (pollfd& p : fds) {
            if (n <= 0) p.revents = 0;
            if (kept.count(p.fd)) p.revents |= POLLIN;
            // HUP and ERR count like input, so the callback gets to see the end of the input or
            // the error.
            if (!(p.revents & (POLLIN | POLLHUP | POLLERR))) continue;
            auto it = watched_.find(p.fd);
            if (it == watched_.end()) continue;
            auto cb = it->second;  // the callback may change the watch list
            cb();
            if (QuitRequested()) break;
            // A vanished device keeps reporting HUP; its owner removes the watch, but never
            // spin on it meanwhile.
            if ((p.revents & (POLLHUP | POLLERR)) && watched_.count(p.fd)) Sleep(5);
        }
    }
    return *ExitCode();
}

}  // namespace tw
