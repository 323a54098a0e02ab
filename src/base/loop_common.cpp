/*
 * Keeps the timers and posted messages of a loop that runs its own queue. TimerTable holds its
 * timers in a vector sorted by id. NextDue tells a loop how long it may wait, and TakeDue picks
 * the earliest due timer and re-arms it. QueuedLoop's DeliverPosted and FireDueTimer each hand at
 * most one event to the sink per call, so the running loop chooses their order.
 */
#include "base/loop_common.h"

#include <algorithm>

namespace tw {

TimerTable::Timer* TimerTable::Find(unsigned id) {
    for (Timer& t : timers_)
        if (t.id == id) return &t;
    return nullptr;
}

void TimerTable::Set(unsigned id, unsigned periodMs, std::uint64_t now) {
    // A zero period becomes 1 ms, so a timer is never due at the very moment it is set, and
    // TakeDue cannot hand it out twice for one `now`.
    if (periodMs == 0) periodMs = 1;
    const Timer timer{id, periodMs, now + periodMs};
    if (Timer* t = Find(id)) {
        *t = timer;
        return;
    }
    // A new id goes before the first larger one, which keeps the list sorted by id.
    auto at =
        std::find_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id > id; });
    timers_.insert(at, timer);
}

void TimerTable::Kill(unsigned id) {
    timers_.erase(
        std::remove_if(timers_.begin(), timers_.end(), [id](const Timer& t) { return t.id == id; }),
        timers_.end());
}

std::optional<std::uint64_t> TimerTable::NextDue(std::optional<unsigned> except) const {
    std::optional<std::uint64_t> best;
    for (const Timer& t : timers_)
        if (t.id != except && (!best || t.due < *best)) best = t.due;
    return best;
}

std::optional<std::uint64_t> TimerTable::Due(unsigned id) const {
    for (const Timer& t : timers_)
        if (t.id == id) return t.due;
    return std::nullopt;
}

void TimerTable::SkipTicks(unsigned id, std::uint64_t now, std::uint64_t end) {
    Timer* t = Find(id);
    if (!t) return;
    // A late tick fires at `now` and sets the phase of the ones after it.
    const std::uint64_t first = std::max(t->due, now);
    // Example: due 100, now 130, end 175, period 20. First is 130, and (45 + 19) / 20 = 3 periods,
    // so due becomes 190, past the ticks at 130, 150 and 170.
    if (first < end) t->due = first + (end - first + t->period - 1) / t->period * t->period;
}

std::optional<unsigned> TimerTable::TakeDue(std::uint64_t now) {
    Timer* best = nullptr;
    // Strict < keeps the first of equal due times, and with the list sorted that is the lowest id.
    for (Timer& t : timers_)
        if (t.due <= now && (!best || t.due < best->due)) best = &t;
    if (!best) return std::nullopt;
    // Like WM_TIMER: a late timer fires once, then keeps its period from now.
    best->due = now + best->period;
    return best->id;
}

bool QueuedLoop::DeliverPosted() {
    if (posted_.empty()) return false;
    PostedMessage m = posted_.front();
    posted_.pop_front();
    if (sink_) sink_->OnMessage(m.msg, m.wparam, m.lparam);
    return true;
}

bool QueuedLoop::FireDueTimer() {
    auto id = timers_.TakeDue(NowMs());
    if (!id) return false;
    if (sink_) sink_->OnTimer(*id);
    return true;
}

}  // namespace tw
