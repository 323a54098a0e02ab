#include "base/stop_requests_win32.h"

#include <atomic>

#include "base/temp_files.h"

namespace tw {

namespace {

// The loop's window while a run listens; the handler's thread reads it.
std::atomic<HWND> target{nullptr};
std::atomic<bool> requested{false};

const wchar_t* NameOf(DWORD event) {
    switch (event) {
        case CTRL_C_EVENT:
            return L"CTRL_C_EVENT";
        case CTRL_BREAK_EVENT:
            return L"CTRL_BREAK_EVENT";
        case CTRL_CLOSE_EVENT:
            return L"CTRL_CLOSE_EVENT";
    }
    return nullptr;
}

BOOL WINAPI Handler(DWORD event) {
    return OnConsoleControl(event);
}

}  // namespace

BOOL OnConsoleControl(DWORD event) {
    if (!NameOf(event)) return FALSE;
    const HWND window = target.load();
    if (!window || requested.exchange(true) ||
        !PostMessageW(window, Win32Loop::kMsgStop, event, 0)) {
        // Nobody stops the run in order, or it is stopping already and the user insists.
        RemoveTempFiles();
        ExitProcess(kControlCExit);
    }
    // The system ends the process as soon as the handler of a close event returns: hold it
    // until the run has ended the process itself (the system's own grace period still holds).
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}

void CatchStopRequests() {
    SetConsoleCtrlHandler(Handler, TRUE);
}

void ConsoleStops::Listen(std::function<void(const StopRequest&)> onStop) {
    onStop_ = std::move(onStop);
    if (!onStop_) {
        target.store(nullptr);
        loop_.SetStopHandler(nullptr);
        return;
    }
    requested.store(false);
    loop_.SetStopHandler([this](unsigned event) {
        const wchar_t* name = NameOf(event);
        if (name && onStop_) onStop_(StopRequest{name, static_cast<int>(kControlCExit)});
    });
    target.store(loop_.Window());
}

}  // namespace tw
