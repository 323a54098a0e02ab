// The Windows event loop: the system's timers and message queue, delivered through a
// message-only window to the sink, and the dialog's keyboard handling in the loop.
#pragma once

#include <windows.h>

#include <exception>

#include "base/event_loop.h"

namespace tw {

class Win32Loop : public EventLoop {
  public:
    Win32Loop();
    ~Win32Loop() override;

    void SetSink(EventSink* sink) override { sink_ = sink; }
    void SetTimer(unsigned id, unsigned periodMs) override;
    void KillTimer(unsigned id) override;
    void PostMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override;
    void SendMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) override;
    void Quit(int exitCode) override;
    void Sleep(unsigned ms) override { ::Sleep(ms); }
    std::uint64_t NowMs() const override { return GetTickCount64(); }
    // While a watch is set the loop also looks for input between messages, at most a
    // millisecond apart, so a waiting byte is handled without waiting for the 15 ms poll.
    void WatchInput(std::intptr_t source, std::function<void()> onReadable) override;
    int Run() override;

    // A request to stop, posted from any thread (the console's control handler): the loop
    // calls the stop handler with `wparam` on its own thread.
    static constexpr UINT kMsgStop = WM_APP + 1;
    void SetStopHandler(std::function<void(unsigned)> onStop) { onStop_ = std::move(onStop); }

    // The dialog whose keyboard handling (IsDialogMessageW) runs in the loop.
    void SetDialog(HWND dialog) { dialog_ = dialog; }
    HWND Window() const { return hwnd_; }

  private:
    static LRESULT CALLBACK Proc(HWND, UINT, WPARAM, LPARAM);
    HWND hwnd_ = nullptr;
    HWND dialog_ = nullptr;
    std::function<void()> onInput_;
    std::function<void(unsigned)> onStop_;
    // An exception of a handler, carried past the system's dispatch (which C++ exceptions must
    // not cross) and thrown again from Run().
    std::exception_ptr failure_;
    bool fineTimer_ = false;
    EventSink* sink_ = nullptr;
};

}  // namespace tw
