#include "session/port_return.h"

namespace tw {

unsigned PortReturn::Begin(std::uint64_t nowMs, bool watched) {
    startMs_ = nowMs;
    watched_ = watched;
    gone_ = false;
    attempts_ = 0;
    return watched ? kWatchPeriodMs : kFirstWaitMs;
}

PortReturn::Step PortReturn::Next(std::uint64_t nowMs, const std::function<bool()>& present,
                                  const std::function<bool()>& open) {
    using Kind = Step::Kind;
    if (watched_) {
        const std::uint64_t elapsed = nowMs - startMs_;
        const bool listed = present();
        // Until it has gone, the port listed is the controller from before its restart.
        if (!gone_ && listed && elapsed < kFirstWaitMs) return {Kind::Wait, kWatchPeriodMs};
        if (!listed) gone_ = true;
        if (gone_) {
            if (listed && open()) return {Kind::Opened};
            if (elapsed >= kWatchLimitMs) return {Kind::GaveUp};
            return {Kind::Wait, kWatchPeriodMs};
        }
        // A restart too quick to be seen, or a port the system keeps: tried as any other.
        watched_ = false;
    }
    if (attempts_ >= kAttempts) return {Kind::GaveUp};
    ++attempts_;
    if (open()) return {Kind::Opened};
    return {Kind::Wait, kRetryWaitMs};
}

}  // namespace tw
