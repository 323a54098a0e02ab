/*
 * Runs the program on the Windows message queue. A message-only window receives timers and posted
 * or sent messages, and its procedure hands them to the sink, or hands kMsgStop to the stop
 * handler. An exception from a handler is caught in the procedure, stored, and rethrown from Run
 * or SendMsg. While an input watch is set, Run polls it between waits of at most a millisecond.
 */
#include "base/win32_loop_win32.h"

#include <mmsystem.h>

#include <utility>

namespace tw {

namespace {
constexpr wchar_t kClassName[] = L"Valtorin|Tarnwick|Loop";
}

Win32Loop::Win32Loop() {
    WNDCLASSW wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleW(nullptr);
    wc.lpszClassName = kClassName;
    RegisterClassW(&wc);  // fails harmlessly when already registered
    hwnd_ =
        CreateWindowW(kClassName, L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
    // This pointer lets the static Proc find the object; any message that arrives before it is set
    // goes to the default procedure.
    SetWindowLongPtrW(hwnd_, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(this));
}

Win32Loop::~Win32Loop() {
    // Clearing the watch gives back the fine timer period if it is held.
    WatchInput(-1, nullptr);
    if (hwnd_) DestroyWindow(hwnd_);
}

void Win32Loop::WatchInput(std::intptr_t, std::function<void()> onReadable) {
    onInput_ = std::move(onReadable);
    // Waits of a millisecond need the fine system timer; give it back when nothing is watched.
    const bool want = static_cast<bool>(onInput_);
    // timeBeginPeriod and timeEndPeriod must pair, so the flag records whether the period was
    // actually obtained.
    if (want && !fineTimer_) fineTimer_ = timeBeginPeriod(1) == TIMERR_NOERROR;
    if (!want && fineTimer_) {
        timeEndPeriod(1);
        fineTimer_ = false;
    }
}

void Win32Loop::SetTimer(unsigned id, unsigned periodMs) {
    ::SetTimer(hwnd_, id, periodMs, nullptr);
}
void Win32Loop::KillTimer(unsigned id) {
    ::KillTimer(hwnd_, id);
}

void Win32Loop::PostMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    ::PostMessageW(hwnd_, msg, wparam, lparam);
}

void Win32Loop::SendMsg(unsigned msg, std::uintptr_t wparam, std::intptr_t lparam) {
    ::SendMessageW(hwnd_, msg, wparam, lparam);
    // SendMessageW returns only after the procedure has run, so a handler's failure reaches the
    // caller here.
    if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
}

void Win32Loop::Quit(int exitCode) {
    PostQuitMessage(exitCode);
}

int Win32Loop::Run() {
    MSG msg;
    for (;;) {
        while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
            if (msg.message == WM_QUIT) return static_cast<int>(msg.wParam);
            // Keys meant for the dialog, such as Tab, are handled by IsDialogMessageW and not
            // dispatched again.
            if (dialog_ && IsDialogMessageW(dialog_, &msg)) continue;
            TranslateMessage(&msg);
            DispatchMessageW(&msg);
            if (failure_) std::rethrow_exception(std::exchange(failure_, nullptr));
        }
        if (onInput_) {
            // With no handles this waits up to 1 ms or until a message arrives, then polls the
            // input either way.
            MsgWaitForMultipleObjects(0, nullptr, FALSE, 1, QS_ALLINPUT);
            auto cb = onInput_;  // the callback may change the watch
            cb();
        } else {
            WaitMessage();
        }
    }
}

LRESULT CALLBACK Win32Loop::Proc(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    auto* self = reinterpret_cast<Win32Loop*>(GetWindowLongPtrW(hwnd, GWLP_USERDATA));
    if (!self) return DefWindowProcW(hwnd, msg, wparam, lparam);
    try {
        if (msg == kMsgStop) {
            if (self->onStop_) self->onStop_(static_cast<unsigned>(wparam));
            return 0;
        }
        if (self->sink_ && msg == WM_TIMER) {
            self->sink_->OnTimer(static_cast<unsigned>(wparam));
            return 0;
        }
        if (self->sink_ && (msg == kMsgCommNotify || msg >= WM_USER)) {
            self->sink_->OnMessage(msg, wparam, lparam);
            return 0;
        }
    } catch (...) {
        // Only the first failure is kept until Run or SendMsg throws it.
        if (!self->failure_) self->failure_ = std::current_exception();
        return 0;
    }
    return DefWindowProcW(hwnd, msg, wparam, lparam);
}

}  // namespace tw
