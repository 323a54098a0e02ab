// Several independent parties on one event loop: each gets a Slot, an EventLoop of its own
// whose timers, messages, input watches and quit stay apart from the other slots'. The loop
// runs until every slot has quit. Nothing is shared but the thread and the clock, so the
// parties need no locks.
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <vector>

#include "base/event_loop.h"
#include "base/loop_common.h"

namespace tw {

class SharedLoop : private EventSink {
  public:
    class Slot : public EventLoop {
      public:
        void SetSink(EventSink* sink) override { sink_ = sink; }
        void SetTimer(unsigned id, unsigned periodMs) override;
        void KillTimer(unsigned id) override;
        void PostMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override;
        void SendMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override;
        // Ends this slot only: its timers stop and nothing more is delivered to it.
        void Quit(int exitCode) override;
        void Sleep(unsigned ms) override;
        std::uint64_t NowMs() const override;
        void WatchInput(std::intptr_t source, std::function<void()> onReadable) override;
        void InputKept(std::intptr_t source) override;
        // Runs the whole shared loop (every slot); returns this slot's exit code.
        int Run() override;

        // The code this slot quit with, once it has.
        std::optional<int> ExitCode() const { return exitCode_; }

      private:
        friend class SharedLoop;
        Slot(SharedLoop& owner, unsigned index) : owner_(owner), index_(index) {}

        SharedLoop& owner_;
        unsigned index_;
        EventSink* sink_ = nullptr;
        std::set<unsigned> timers_;
        std::deque<PostedMessage> posted_;
        std::optional<int> exitCode_;
    };

    explicit SharedLoop(EventLoop& loop) : loop_(loop) {}
    ~SharedLoop() override;

    Slot& AddSlot();
    // Runs until every slot has quit (at once when none runs); returns what the loop's own
    // Run() returned (0 when every slot has quit).
    int Run();

  private:
    struct Watch {
        std::intptr_t source;
        std::function<void()> onReadable;
    };

    void OnTimer(unsigned id) override;
    void OnMessage(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override;
    void SetWatch(unsigned slot, std::intptr_t source, std::function<void()> onReadable);
    void SlotQuit();
    void NotifyUnnamed();

    EventLoop& loop_;
    std::vector<std::unique_ptr<Slot>> slots_;
    std::map<unsigned, Watch> watches_;  // by slot
};

}  // namespace tw
