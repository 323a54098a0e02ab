// The one-thread event model: numbered timers, posted and sent messages, quit with an exit
// code, and the few blocking sleeps of the port reopen sequence. Implemented by the Win32
// message loop, a poll() loop on Linux and a virtual clock for tests.
#pragma once

#include <cstdint>
#include <functional>

namespace tw {

// Message numbers used across the program (the Win32 values, kept on every platform).
enum : unsigned {
    kMsgCommNotify = 0x44,                // WM_COMMNOTIFY: input is waiting for the active machine
    kMsgTimer = 0x113,                    // WM_TIMER
    kMsgUser = 0x400,                     // WM_USER
    kMsgLanguage = kMsgUser + 200,        // 1224
    kMsgNextStep = kMsgUser + 201,        // 1225 MSG_NEXT_STEP
    kMsgTransferResult = kMsgUser + 202,  // 1226 MSG_TRANSFER_RESULT
    kMsgPortGaveUp = kMsgUser + 203,      // a restart's wait ended without the port
};

// Timer numbers.
enum : unsigned {
    kTimerPortSearch = 210,  // 500 ms port list refresh / auto-connect
    kTimerPortPoll = 220,    // 15 ms port poll
    kTimerProtocol = 280,    // TIMER_PROTOCOL, shared by the protocol machines
    kTimerReopen = 290,      // the port's return after a restart, waited for in the background
};

// Receives what the loop delivers: a controller session (one per controller where several share
// a loop), or what shares the loop out.
class EventSink {
  public:
    virtual ~EventSink() = default;
    virtual void OnTimer(unsigned id) = 0;
    virtual void OnMessage(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) = 0;
};

class EventLoop {
  public:
    virtual ~EventLoop() = default;

    virtual void SetSink(EventSink* sink) = 0;

    // Starts timer `id`, or restarts it with the new period if it runs already.
    virtual void SetTimer(unsigned id, unsigned periodMs) = 0;
    // Stops timer `id`; stopping a stopped timer does nothing.
    virtual void KillTimer(unsigned id) = 0;

    // Queued: delivered in order after the current handler has returned.
    virtual void PostMsg(unsigned msg, std::uintptr_t wparam = 0, std::intptr_t lparam = 0) = 0;
    // Delivered at once, inside this call.
    virtual void SendMsg(unsigned msg, std::uintptr_t wparam = 0, std::intptr_t lparam = 0) = 0;

    // Ends Run() with this exit code once the current handler returns.
    virtual void Quit(int exitCode) = 0;

    // Blocks the thread (the port reopen sequence and two short pauses); the virtual clock
    // only advances its time.
    virtual void Sleep(unsigned ms) = 0;

    // Milliseconds on the loop's clock (monotonic; virtual in tests).
    virtual std::uint64_t NowMs() const = 0;

    // Calls `onReadable` as soon as input is waiting on the port behind `source` (a file
    // descriptor on Linux, ignored elsewhere), in addition to the 15 ms poll. Pass -1 to stop.
    virtual void WatchInput(std::intptr_t source, std::function<void()> onReadable) = 0;
    // Input of the port behind `source` was read into the program and is not yet taken: the
    // watch is called again once the current handler returns, as it would be for input still
    // waiting in the port. Loops that watch no descriptors poll and need not be told.
    virtual void InputKept(std::intptr_t /*source*/) {}

    // Runs until Quit(); returns the exit code.
    virtual int Run() = 0;
};

}  // namespace tw
