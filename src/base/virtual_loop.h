// Event loop on a virtual clock, for tests: time jumps to the next due timer or world event,
// so minutes of time-outs and controller restarts run in milliseconds and always the same way.
// "World" events stand for what happens outside the program (the simulated controller); they
// also run while the program sleeps, timers and messages do not.
#pragma once

#include <climits>
#include <functional>
#include <map>
#include <optional>

#include "base/loop_common.h"

namespace tw {

class VirtualLoop : public QueuedLoop {
  public:
    // Returned by Run() when nothing is left to happen and nobody quit.
    static constexpr int kIdle = INT_MIN;

    std::uint64_t NowMs() const override { return now_; }
    void Sleep(unsigned ms) override;
    void WatchInput(std::intptr_t source, std::function<void()> onReadable) override;
    int Run() override;

    // World side.
    using Handle = std::uint64_t;
    Handle Schedule(std::uint64_t delayMs, std::function<void()> fn);
    void Cancel(Handle h);
    // Tells the loop that input now waits for the program (delivered like a readable port).
    void NotifyInput() { inputPending_ = true; }
    // Timer `id` does nothing while `quiet()` holds (a port poll with nothing to see): Run() and
    // RunFor() pass over such ticks at once instead of firing them one by one. RunUntil() fires
    // them, as its condition may read the clock.
    void SetQuietTimer(unsigned id, std::function<bool()> quiet);

    // Runs until quit or until `ms` of virtual time have passed; returns whether quit happened.
    bool RunFor(std::uint64_t ms);
    // Runs until `done()` holds, quit, idleness, or `maxMs` of virtual time; returns done().
    bool RunUntil(const std::function<bool()>& done, std::uint64_t maxMs);

  private:
    // One step: a message, the input notification, or the earliest due timer or world event
    // not later than `limit`. Returns false when nothing could happen before `limit`.
    bool Step(std::uint64_t limit, bool skipQuiet);
    // When the next timer or world event is due, leaving timer `except` out.
    std::optional<std::uint64_t> NextEvent(std::optional<unsigned> except = std::nullopt) const;
    bool SkipQuietTicks(std::uint64_t next, std::uint64_t limit);
    void RunWorldUntil(std::uint64_t t);

    std::uint64_t now_ = 0;
    bool inputPending_ = false;
    std::intptr_t inputSource_ = -1;
    std::function<void()> onInput_;
    unsigned quietTimer_ = 0;
    std::function<bool()> quiet_;
    Handle nextHandle_ = 1;
    std::multimap<std::uint64_t, std::pair<Handle, std::function<void()>>> world_;
};

}  // namespace tw
