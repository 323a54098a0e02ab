#include "ui/main_window_win32.h"

#include "app/command_line_run.h"
#include "app/win32_loop_win32.h"

namespace tw {

namespace {

INT_PTR CALLBACK MainDialogProc(HWND hwnd, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_CLOSE:
            PostQuitMessage(0);
            return TRUE;
        case WM_DESTROY:
            return TRUE;
    }
    (void)hwnd;
    return FALSE;
}

}  // namespace

int RunMainWindow(HINSTANCE instance, const CommandLineOptions& options) {
    if (IsCommandLineMode(options)) return RunCommandLineJob(options);
    bool portrait = GetSystemMetrics(SM_CYSCREEN) > GetSystemMetrics(SM_CXSCREEN);
    HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(portrait ? 2 : 1), nullptr, MainDialogProc, 0);
    if (!dialog) return -1;
    ShowWindow(dialog, SW_SHOW);
    Win32Loop loop;
    loop.SetDialog(dialog);
    int code = loop.Run();
    DestroyWindow(dialog);
    return code;
}

}  // namespace tw
