// Stop requests on Windows: the console's Ctrl+C, Ctrl+Break and close. The system calls the
// handler on a thread of its own, which posts the request to the loop's thread.
#pragma once

#include <windows.h>

#include "base/stop_requests.h"
#include "base/win32_loop_win32.h"

namespace tw {

// The exit status Windows gives a process that Ctrl+C ends (STATUS_CONTROL_C_EXIT); every
// request ends the run with it.
inline constexpr DWORD kControlCExit = 0xC000013A;

class ConsoleStops : public StopRequests {
  public:
    explicit ConsoleStops(Win32Loop& loop) : loop_(loop) {}
    ~ConsoleStops() override { Listen(nullptr); }
    void Listen(std::function<void(const StopRequest&)> onStop) override;

  private:
    Win32Loop& loop_;
    std::function<void(const StopRequest&)> onStop_;
};

// What the console control handler does with an event, on the thread the system calls it on:
// TRUE when the event is one of the three and the run listening has been told.
BOOL OnConsoleControl(DWORD event);

}  // namespace tw
