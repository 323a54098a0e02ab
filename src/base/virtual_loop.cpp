/*
 * Runs a test program on a virtual clock. Each Step delivers one posted message, or else the
 * pending input notice, or else the earliest world event or inherited timer, and moves now_
 * forward to it. World events wait in a multimap keyed by due time, so events due at the same time
 * run in the order they were scheduled, and Sleep runs only world events. Run, RunFor and RunUntil
 * differ in their time limit and in whether quiet ticks may be passed over.
 */
#include "base/virtual_loop.h"

#include <algorithm>
#include <cstdint>

namespace tw {

void VirtualLoop::WatchInput(std::intptr_t source, std::function<void()> onReadable) {
    // The source is a descriptor for the real loop; here input is announced by NotifyInput().
    inputSource_ = source;
    onInput_ = std::move(onReadable);
}

VirtualLoop::Handle VirtualLoop::Schedule(std::uint64_t delayMs, std::function<void()> fn) {
    // Handles start at 1 and only grow, so Cancel of a handle that already ran or was canceled
    // matches nothing.
    Handle h = nextHandle_++;
    world_.emplace(now_ + delayMs, std::make_pair(h, std::move(fn)));
    return h;
}

void VirtualLoop::Cancel(Handle h) {
    for (auto it = world_.begin(); it != world_.end(); ++it)
        if (it->second.first == h) {
            world_.erase(it);
            return;
        }
}

void VirtualLoop::RunWorldUntil(std::uint64_t t) {
    while (!world_.empty() && world_.begin()->first <= t) {
        auto it = world_.begin();
        now_ = std::max(now_, it->first);
        // The function is moved out and its entry erased before it runs, so it may schedule or
        // cancel world events without breaking this loop.
        auto fn = std::move(it->second.second);
        world_.erase(it);
        fn();
    }
    // The clock ends at t even when nothing was due: Sleep(50) at 100 leaves now_ at 150.
    now_ = std::max(now_, t);
}

void VirtualLoop::Sleep(unsigned ms) {
    RunWorldUntil(now_ + ms);
}

void VirtualLoop::SetQuietTimer(unsigned id, std::function<bool()> quiet) {
    quietTimer_ = id;
    quiet_ = std::move(quiet);
}

std::optional<std::uint64_t> VirtualLoop::NextEvent(std::optional<unsigned> except) const {
    std::optional<std::uint64_t> next = timers_.NextDue(except);
    if (!world_.empty() && (!next || world_.begin()->first < *next)) next = world_.begin()->first;
    return next;
}

// Nothing changes between two events, so a quiet timer whose tick comes next stays quiet until
// the next other event: each of its ticks before that one (and not past `limit`) would do
// nothing. Returns whether they were passed over.
bool VirtualLoop::SkipQuietTicks(std::uint64_t next, std::uint64_t limit) {
    if (!quiet_ || timers_.Due(quietTimer_) != next) return false;
    std::optional<std::uint64_t> end = NextEvent(quietTimer_);
    // A finite limit ends the skip just past it, so RunFor does not move past its end.
    if (limit != UINT64_MAX && (!end || limit < *end)) end = limit + 1;
    if (!end || !quiet_()) return false;
    timers_.SkipTicks(quietTimer_, now_, *end);
    return true;
}

bool VirtualLoop::Step(std::uint64_t limit, bool skipQuiet) {
    if (DeliverPosted()) return true;
    if (inputPending_) {
        inputPending_ = false;
        if (onInput_) {
            auto cb = onInput_;
            // The callback is copied first, as it may replace onInput_ while it runs.
            cb();
        }
        return true;
    }
    std::optional<std::uint64_t> next = NextEvent();
    // After a skip the quiet timer's next tick may lie past the limit, so the next event is looked
    // up again.
    if (skipQuiet && next && *next <= limit && SkipQuietTicks(*next, limit)) next = NextEvent();
    if (!next || *next > limit) return false;
    now_ = std::max(now_, *next);
    // All world events due by now run before any timer due at the same time.
    if (!world_.empty() && world_.begin()->first <= now_) {
        RunWorldUntil(now_);
        return true;
    }
    return FireDueTimer();
}

int VirtualLoop::Run() {
    while (!QuitRequested())
        if (!Step(UINT64_MAX, true)) return kIdle;
    return *ExitCode();
}

bool VirtualLoop::RunFor(std::uint64_t ms) {
    const std::uint64_t end = now_ + ms;
    while (!QuitRequested())
        if (!Step(end, true)) {
            // Time reaches the end even when the last event came earlier, so successive RunFor
            // calls add up.
            now_ = std::max(now_, end);
            break;
        }
    return QuitRequested();
}

bool VirtualLoop::RunUntil(const std::function<bool()>& done, std::uint64_t maxMs) {
    const std::uint64_t end = now_ + maxMs;
    while (!done() && !QuitRequested())
        if (!Step(end, false)) break;
    return done();
}

}  // namespace tw
