#include "base/loop_common.h"

#include <algorithm>

namespace tw {

void TimerTable::Set(unsigned id, unsigned periodMs, std::uint64_t now) {
    if (periodMs == 0) periodMs = 1;
    timers_[id] = Timer{periodMs, now + periodMs};
}

std::optional<std::uint64_t> TimerTable::NextDue(std::optional<unsigned> except) const {
    std::optional<std::uint64_t> best;
    for (const auto& [id, t] : timers_)
        if (id != except && (!best || t.due < *best)) best = t.due;
    return best;
}

std::optional<std::uint64_t> TimerTable::Due(unsigned id) const {
    auto it = timers_.find(id);
    if (it == timers_.end()) return std::nullopt;
    return it->second.due;
}

void TimerTable::SkipTicks(unsigned id, std::uint64_t now, std::uint64_t end) {
    auto it = timers_.find(id);
    if (it == timers_.end()) return;
    Timer& t = it->second;
    // A late tick fires at `now` and sets the phase of the ones after it.
    const std::uint64_t first = std::max(t.due, now);
    if (first < end) t.due = first + (end - first + t.period - 1) / t.period * t.period;
}

std::optional<unsigned> TimerTable::TakeDue(std::uint64_t now) {
    auto best = timers_.end();
    for (auto it = timers_.begin(); it != timers_.end(); ++it)
        if (it->second.due <= now && (best == timers_.end() || it->second.due < best->second.due))
            best = it;
    if (best == timers_.end()) return std::nullopt;
    // Like WM_TIMER: a late timer fires once, then keeps its period from now.
    best->second.due = now + best->second.period;
    return best->first;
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
