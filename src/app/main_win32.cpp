// Entry point of tarnwick.exe: process start, the option checks, the main dialog (shown only
// in window mode) and the message loop.
// clang-format off
#include <winsock2.h>
#include <windows.h>
// clang-format on
#include <commctrl.h>
#include <io.h>
#include <shellapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line_run.h"
#include "base/log_output.h"
#include "base/stop_requests.h"
#include "console/command_line.h"
#include "protocol/model_names.h"
#include "ui/main_window_win32.h"

namespace {

constexpr wchar_t kFatalCaption[] = L"Tarnwick - FATAL ERROR";
constexpr wchar_t kMainClass[] = L"Valtorin|Tarnwick|MainWnd";

void Fatal(const wchar_t* text) {
    MessageBoxW(nullptr, text, kFatalCaption, MB_ICONERROR | MB_OK);
}

bool Missing(DWORD which) {
    HANDLE h = GetStdHandle(which);
    return h == nullptr || h == INVALID_HANDLE_VALUE || GetFileType(h) == FILE_TYPE_UNKNOWN;
}

// Standard output and error for the console face. An inherited file or pipe already works;
// only when there is none is the parent's console attached and reopened (reopening
// unconditionally loses output under Wine when no terminal is attached).
void AttachParentConsole() {
    const bool noOutput = Missing(STD_OUTPUT_HANDLE);
    const bool noError = Missing(STD_ERROR_HANDLE);
    if (!(noOutput || noError) || !AttachConsole(ATTACH_PARENT_PROCESS)) return;
    if (noOutput) {
        FILE* f = nullptr;
        _wfreopen_s(&f, L"CONOUT$", L"w", stdout);
    }
    HANDLE con =
        CreateFileW(L"CONOUT$", GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE,
                    nullptr, OPEN_EXISTING, 0, nullptr);
    if (con == INVALID_HANDLE_VALUE) return;
    if (noOutput) SetStdHandle(STD_OUTPUT_HANDLE, con);
    if (noError) SetStdHandle(STD_ERROR_HANDLE, con);
}

std::vector<std::wstring> Arguments(const wchar_t* commandLine) {
    std::vector<std::wstring> args;
    // The program name is not part of the scanned vector.
    if (commandLine == nullptr || *commandLine == 0) return args;
    int count = 0;
    LPWSTR* argv = CommandLineToArgvW(commandLine, &count);
    if (!argv) return args;
    for (int i = 0; i < count; ++i) args.emplace_back(argv[i]);
    LocalFree(argv);
    return args;
}

int Start(HINSTANCE instance, const wchar_t* commandLine) {
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    HICON icon = LoadIconW(instance, MAKEINTRESOURCEW(10));
    if (!icon) {
        Fatal(L"LOAD MAIN ICON FAILED - RESOURCES MISSING");
        return -1;
    }
    WNDCLASSW wc{};
    wc.style = CS_HREDRAW | CS_VREDRAW;
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hIcon = icon;
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = kMainClass;
    if (!RegisterClassW(&wc)) {
        DestroyIcon(icon);
        Fatal(L"REGISTERING MAIN WINDOW CLASS FAILED");
        return -1;
    }
    tw::ModelNames();

    AttachParentConsole();
    tw::CommandLineOptions& options = tw::Options();
    return tw::RunGuarded(options, [&] {
        // -h prints its service options in the console's language.
        tw::UseStoredLanguage(*tw::MakeSystemSettings());
        if (!tw::ParseOptions(Arguments(commandLine), options)) return -1;
        if (!tw::IsCommandLineMode(options)) return tw::RunMainWindow(instance);
        tw::CatchStopRequests();
        return tw::RunCommandLineJob(options);
    });
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR commandLine, int) {
    WSADATA wsa;
    if (WSAStartup(MAKEWORD(1, 1), &wsa) != 0) {
        Fatal(L"WINSOCK INIT FAILED");
        return -1;
    }
    // The rich edit library: the first of these that loads stays loaded until exit.
    HMODULE richEdit = nullptr;
    for (const wchar_t* name : {L"Riched32.dll", L"Riched20.dll", L"Msftedit.dll"})
        if ((richEdit = LoadLibraryW(name)) != nullptr) break;
    // The dialog templates name the class "RichEdit20W", which only Riched20 registers.
    HMODULE richEdit20 = richEdit ? LoadLibraryW(L"Riched20.dll") : nullptr;
    int code;
    if (!richEdit) {
        Fatal(L"RICH EDIT CONTROL CLASS NOT FOUND");
        code = -1;
    } else {
        code = Start(instance, commandLine);
    }
    if (richEdit20) FreeLibrary(richEdit20);
    if (richEdit) FreeLibrary(richEdit);
    return code;
}
