// Shows the main window's templates on the dialog framework, without the main window's
// logic: for screenshots and for trying the window driver.
//
//   tarnwick-preview [1|2] [1000|2000|3000] [about]
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <shellapi.h>
// clang-format on

#include <cwchar>

#include "base/memory_settings.h"
#include "base/texts.h"
#include "ui/dialog_controls_win32.h"
#include "ui/dialog_helpers_win32.h"
#include "ui/dialog_layout_win32.h"
#include "ui/dlg_wnd_win32.h"
#include "ui/history_log_win32.h"
#include "ui/language_menu_win32.h"
#include "ui/languages.h"
#include "ui/small_dialogs_win32.h"

namespace tw {
namespace {

// Dialog that fills the main window's templates with fixed sample content and handles only the
// language, clear, about and close commands.
class PreviewWnd : public DlgWnd<PreviewWnd> {
  public:
    // TRUE marks a message as handled for the dialog manager; anything not matched falls through
    // to FALSE.
    INT_PTR HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_INITDIALOG: {
                // Both helpers are bound to the dialog first, because every later step in this
                // case goes through them.
                controls_.SetDialog(hwnd);
                log_.SetDialog(hwnd);
                log_.EchoToConsole(false);
                HINSTANCE module = GetModuleHandleW(nullptr);
                // Loads both layouts, template 2 as portrait and 1 as landscape, so
                // WM_DISPLAYCHANGE can switch between them; the window starts in whichever
                // template wWinMain chose.
                LoadDialogLayout(portrait_, module, hwnd, MAKEINTRESOURCEW(2));
                LoadDialogLayout(landscape_, module, hwnd, MAKEINTRESOURCEW(1));
                // Sample state for screenshots: two checked controls and one selected entry in
                // control 170.
                controls_.SetChecked(400, true);
                controls_.SetChecked(450, true);
                controls_.AddString(170, L"COM3");
                controls_.SetCurSel(170, 0);
                // Applies the language base that wWinMain set through SetLanguageBase, which also
                // ticks its menu entry.
                Apply(LanguageBase());
                log_.Line(0, TextId::LookingForUpdates);
                log_.Line(2, TextId::NothingToUpload);
                log_.Line(0, TextId::TransferSucceeded);
                ShowWindow(hwnd, SW_SHOW);
                return TRUE;
            }
            case WM_COMMAND: {
                unsigned id = LOWORD(wparam);
                // Language commands are checked first; any other id is reported as handled even if
                // nothing acts on it.
                if (auto base = LanguageBaseForCommand(id)) {
                    Apply(*base);
                } else if (id == 580) {
                    log_.Clear();
                } else if (id == 590) {
                    ShowAbout(GetModuleHandleW(nullptr), hwnd);
                } else if (id == 140) {
                    PostMessageW(hwnd, WM_CLOSE, 0, 0);
                }
                return TRUE;
            }
            case WM_DISPLAYCHANGE:
                // lparam carries the screen's new width and height, and ApplyDialogLayout chooses
                // between the two loaded layouts with them.
                ApplyDialogLayout(hwnd, portrait_, landscape_, LOWORD(lparam), HIWORD(lparam));
                return FALSE;
            case WM_CTLCOLORSTATIC:
                // A white brush for static controls, matching the background painted in
                // WM_ERASEBKGND.
                return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
            case WM_ERASEBKGND: {
                RECT rc;
                GetClientRect(hwnd, &rc);
                FillRect(reinterpret_cast<HDC>(wparam), &rc,
                         static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                return TRUE;
            }
            case WM_CLOSE:
                // Ends the message loop in wWinMain, which then destroys the dialog.
                PostQuitMessage(0);
                return TRUE;
        }
        return FALSE;
    }

  private:
    // Switches the controls' texts to the given language base and ticks its menu entry; the other
    // two callbacks are left empty.
    void Apply(unsigned base) {
        HMENU menu = GetMenu(controls_.Dialog());
        SetLanguage(base, controls_, settings_,
                    {[menu](unsigned b) { TickLanguageMenu(menu, b); }, {}, {}});
    }
    Win32Controls controls_;
    HistoryLog log_;
    MemorySettings settings_;
    DialogLayout portrait_, landscape_;
};

}  // namespace
}  // namespace tw

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
    int argc = 0;
    LPWSTR* argv = CommandLineToArgvW(GetCommandLineW(), &argc);
    // Layout 2 picks template 2 and anything else template 1; the second argument is a language
    // base, English when absent, and "about" as the third argument opens the about box.
    int layout = argc > 1 ? _wtoi(argv[1]) : 1;
    unsigned base = argc > 2 ? static_cast<unsigned>(_wtoi(argv[2])) : tw::kLangEnglish;
    bool about = argc > 3 && wcscmp(argv[3], L"about") == 0;
    LocalFree(argv);

    // Loads the rich edit library and registers the progress class, so controls of those classes
    // in the templates can be created.
    LoadLibraryW(L"Riched20.dll");
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    // The main window's class name is registered with DefDlgProcW and the dialog's extra bytes, so
    // a template naming this class gets dialog behaviour.
    WNDCLASSW wc{};
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = instance;
    wc.hIcon = LoadIconW(instance, MAKEINTRESOURCEW(10));
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    wc.lpszClassName = L"Valtorin|Tarnwick|MainWnd";
    RegisterClassW(&wc);

    // Set before creation so WM_INITDIALOG already applies this language.
    tw::SetLanguageBase(base);
    HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(layout == 2 ? 2 : 1), nullptr,
                                     tw::DlgWnd<tw::PreviewWnd>::DialogProc, 0);
    if (!dialog) return 1;
    // Posted rather than sent, so the about box opens from the message loop once creation has
    // finished.
    if (about) PostMessageW(dialog, WM_COMMAND, 590, 0);
    MSG msg;
    while (GetMessageW(&msg, nullptr, 0, 0) > 0) {
        // IsDialogMessageW gives the dialog its keyboard navigation, and any message it takes must
        // not be dispatched again.
        if (IsDialogMessageW(dialog, &msg)) continue;
        TranslateMessage(&msg);
        DispatchMessageW(&msg);
    }
    DestroyWindow(dialog);
    return 0;
}
