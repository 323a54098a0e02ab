// Timer and message bookkeeping shared by the loops that run their own queue (the poll loop
// and the virtual clock). The Win32 loop uses the system's timers and queue instead.
#pragma once

#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "base/event_loop.h"

namespace tw {

// A handful of timers at most: a flat list in order of id, searched in full, so setting and
// killing one (the machines do at every step) allocates nothing.
class TimerTable {
  public:
    void Set(unsigned id, unsigned periodMs, std::uint64_t now);
    void Kill(unsigned id);
    // The earliest due time, if any timer runs; `except` leaves one timer out.
    std::optional<std::uint64_t> NextDue(std::optional<unsigned> except = std::nullopt) const;
    // The id of a timer due at `now` (the earliest, ties by id), re-armed for its next period.
    std::optional<unsigned> TakeDue(std::uint64_t now);
    bool Empty() const { return timers_.empty(); }
    // When timer `id` is due, if it runs.
    std::optional<std::uint64_t> Due(unsigned id) const;
    // Timer `id` passes over its ticks before `end`, re-armed as if each had fired in turn, the
    // clock at `now`.
    void SkipTicks(unsigned id, std::uint64_t now, std::uint64_t end);

  private:
    struct Timer {
        unsigned id;
        unsigned period;
        std::uint64_t due;
    };
    Timer* Find(unsigned id);
    std::vector<Timer> timers_;
};

struct PostedMessage {
    unsigned msg;
    std::uintptr_t wparam;
    std::intptr_t lparam;
};

// Base for loops that keep their own queue: the parts that do not depend on the clock.
class QueuedLoop : public EventLoop {
  public:
    void SetSink(EventSink* sink) override { sink_ = sink; }
    void SetTimer(unsigned id, unsigned periodMs) override { timers_.Set(id, periodMs, NowMs()); }
    void KillTimer(unsigned id) override { timers_.Kill(id); }
    void PostMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override {
        posted_.push_back({msg, wparam, lparam});
    }
    void SendMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override {
        if (sink_) sink_->OnMessage(msg, wparam, lparam);
    }
    void Quit(int exitCode) override {
        if (!exitCode_) exitCode_ = exitCode;
    }
    bool QuitRequested() const { return exitCode_.has_value(); }
    std::optional<int> ExitCode() const { return exitCode_; }

  protected:
    // Delivers one posted message if any; returns whether it did.
    bool DeliverPosted();
    // Fires one due timer if any; returns whether it did.
    bool FireDueTimer();

    EventSink* sink_ = nullptr;
    TimerTable timers_;
    std::deque<PostedMessage> posted_;
    std::optional<int> exitCode_;
};

}  // namespace tw
