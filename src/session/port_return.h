// The wait for a controller's port while the controller restarts (or after it was unplugged).
// A port without a USB identity (a pty, a port that never goes away) is given a fixed 5 s and
// then up to ten tries a second apart. A port with an identity is watched instead: the wait
// sees it go, then opens it as soon as the port with that identity is back, within the same
// 15 s; one that has not gone after the first 5 s is tried as one without an identity.
#pragma once

#include <cstdint>
#include <functional>

namespace tw {

class PortReturn {
  public:
    struct Step {
        enum class Kind { Opened, GaveUp, Wait } kind;
        unsigned waitMs = 0;
    };

    static constexpr unsigned kFirstWaitMs = 5000;
    static constexpr unsigned kRetryWaitMs = 1000;
    static constexpr int kAttempts = 10;
    static constexpr unsigned kWatchPeriodMs = 50;
    // The watch gives up when the fixed waits would have.
    static constexpr unsigned kWatchLimitMs = kFirstWaitMs + kAttempts * kRetryWaitMs;

    // Starts a wait; returns how long until the first Next().
    unsigned Begin(std::uint64_t nowMs, bool watched);
    // When the fixed closed phase of the wait under way ends (the port closed plus 5 s).
    std::uint64_t ClosedPhaseEndsMs() const { return startMs_ + kFirstWaitMs; }
    // `present`: whether the port with the identity is listed now; `open`: one try at opening
    // it, true when it answers.
    Step Next(std::uint64_t nowMs, const std::function<bool()>& present,
              const std::function<bool()>& open);

  private:
    std::uint64_t startMs_ = 0;
    bool watched_ = false;
    bool gone_ = false;
    int attempts_ = 0;
};

}  // namespace tw
