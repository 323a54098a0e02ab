// The dialog framework on real windows (run under Wine): binding, controls, the history log,
// the layout switch, languages and the small dialogs.
#include <gtest/gtest.h>
#include <windows.h>
// clang-format off
#include <commctrl.h>
#include <richedit.h>
// clang-format on

#include <stdexcept>

#include "base/memory_settings.h"
#include "base/texts.h"
#include "console/command_line.h"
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

// The process's own module, which also holds the dialog templates the tests load by number.
HINSTANCE Module() {
    return GetModuleHandleW(nullptr);
}

// What the program does at start before any dialog: rich edit, common controls, the class.
void PrepareProcess() {
    // The static flag runs this once per process: several tests call it, and registering the same
    // class a second time would fail.
    static bool done = false;
    if (done) return;
    done = true;
    LoadLibraryW(L"Riched20.dll");
    // Registers the progress bar class, so the template's progress control (550 below) can be
    // created.
    INITCOMMONCONTROLSEX icc{sizeof icc, ICC_PROGRESS_CLASS};
    InitCommonControlsEx(&icc);
    WNDCLASSW wc{};
    // DefDlgProcW together with DLGWINDOWEXTRA lets a dialog template that names this class behave
    // as a normal dialog.
    wc.lpfnWndProc = DefDlgProcW;
    wc.cbWndExtra = DLGWINDOWEXTRA;
    wc.hInstance = Module();
    wc.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));
    // The driver program searches for this same class name with FindWindowW.
    wc.lpszClassName = L"Valtorin|Tarnwick|MainWnd";
    RegisterClassW(&wc);
}

// A stand-in main window: the framework pieces wired the way the main window wires them.
class TestMainWnd : public DlgWnd<TestMainWnd> {
  public:
    // Init binds the controls and the log to the window and loads both layouts. WM_COMMAND clears
    // the log for its Clear id, and a display change applies the matching layout.
    INT_PTR HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_INITDIALOG:
                controls.SetDialog(hwnd);
                log.SetDialog(hwnd);
                // Echo off keeps log lines out of the test's console output.
                log.EchoToConsole(false);
                // Template 2 gives the portrait layout and template 1 the landscape one; the
                // dialog itself is created from template 1.
                LoadDialogLayout(portrait, Module(), hwnd, MAKEINTRESOURCEW(2));
                LoadDialogLayout(landscape, Module(), hwnd, MAKEINTRESOURCEW(1));
                return TRUE;
            case WM_COMMAND:
                if (LOWORD(wparam) == HistoryLog::kClearId) log.Clear();
                // Other commands are also answered TRUE and otherwise ignored.
                return TRUE;
            case WM_DISPLAYCHANGE:
                ApplyDialogLayout(hwnd, portrait, landscape, LOWORD(lparam), HIWORD(lparam));
                return FALSE;
        }
        return FALSE;
    }
    Win32Controls controls;
    HistoryLog log;
    DialogLayout portrait, landscape;
};

class MainDialogTest : public ::testing::Test {
  protected:
    void SetUp() override {
        PrepareProcess();
        dialog =
            CreateDialogParamW(Module(), MAKEINTRESOURCEW(1), nullptr, TestMainWnd::DialogProc, 0);
        ASSERT_NE(dialog, nullptr);
        // FromWindow returns the object DlgWnd bound to this window, or null if none is bound.
        wnd = TestMainWnd::FromWindow(dialog);
        ASSERT_NE(wnd, nullptr);
    }
    void TearDown() override {
        if (dialog) DestroyWindow(dialog);
        // The language test switches languages, and later tests expect English texts.
        SetLanguageBase(kLangEnglish);
    }
    RECT ClientRectOf(int id) const {
        RECT rc{};
        GetWindowRect(GetDlgItem(dialog, id), &rc);
        // Passing two points converts both corners of the rectangle from screen to client
        // coordinates.
        MapWindowPoints(nullptr, dialog, reinterpret_cast<POINT*>(&rc), 2);
        return rc;
    }
    HWND dialog = nullptr;
    TestMainWnd* wnd = nullptr;
};

TEST_F(MainDialogTest, TemplateStartStates) {
    Win32Controls& c = wnd->controls;
    // Disabled at start, hidden file names, the rest enabled.
    for (int id : {280, 290, 310, 330, 350, 370, 420, 430, 480, 490, 500, 510,
                   520, 610, 630, 640, 650, 680, 690, 660, 670, 620, 580})
        EXPECT_FALSE(c.IsEnabled(id)) << id;
    for (int id : {170, 250, 260, 400, 410, 450, 460, 470, 570, 590})
        EXPECT_TRUE(c.IsEnabled(id)) << id;
    for (int id : {300, 320, 340, 360, 380}) EXPECT_FALSE(c.IsVisible(id)) << id;
    EXPECT_TRUE(c.IsVisible(250));
    EXPECT_EQ(c.GetText(470), L"&Suggested");
    EXPECT_NE(GetMenu(dialog), nullptr);
    // The About button sits outside the client area.
    RECT client, about = ClientRectOf(590);
    GetClientRect(dialog, &client);
    // The About button's left edge lies at or beyond the client area's right edge.
    EXPECT_GE(about.left, client.right);
}

TEST_F(MainDialogTest, ControlsReachListsCombosAndTheProgressBar) {
    Win32Controls& c = wnd->controls;
    c.AddString(170, L"COM3");
    c.AddString(170, L"COM12");
    c.SetItemData(170, 1, 12);
    EXPECT_EQ(c.GetCount(170), 2);
    // Matching ignores case ("com12" finds COM12) but needs the whole text, so "COM1" finds
    // nothing.
    EXPECT_EQ(c.FindStringExact(170, L"com12"), 1);
    EXPECT_EQ(c.FindStringExact(170, L"COM1"), -1);
    c.SetCurSel(170, 1);
    EXPECT_EQ(c.GetCurSel(170), 1);
    EXPECT_EQ(c.GetItemText(170, 1), L"COM12");
    EXPECT_EQ(c.GetItemData(170, 1), 12);
    EXPECT_FALSE(c.IsDroppedDown(170));
    c.DeleteString(170, 0);
    // Deleting item 0 moves COM12 down to index 0.
    EXPECT_EQ(c.GetItemText(170, 0), L"COM12");
    c.ResetContent(170);
    EXPECT_EQ(c.GetCount(170), 0);
    // ResetContent also clears the selection back to -1.
    EXPECT_EQ(c.GetCurSel(170), -1);

    // The sorted multiple-selection category list.
    c.AddString(690, L"b");
    // "a" is added second but sorts first, so index 1 holds "b".
    c.AddString(690, L"a");
    EXPECT_EQ(c.GetItemText(690, 0), L"a");
    c.SetSelected(690, 1, true);
    EXPECT_TRUE(c.IsSelected(690, 1));
    EXPECT_FALSE(c.IsSelected(690, 0));
    c.SetSelected(690, 1, false);
    EXPECT_FALSE(c.IsSelected(690, 1));

    c.SetProgressRange(550, 0, 100000);
    c.SetProgressPos(550, 70000);
    // The range goes past 16 bits, and 70000 comes back whole.
    EXPECT_EQ(c.GetProgressPos(550), 70000u);

    c.SetChecked(400, true);
    EXPECT_TRUE(c.IsChecked(400));
    c.Enable(520, true);
    EXPECT_TRUE(c.IsEnabled(520));
    c.Show(300, true);
    EXPECT_TRUE(c.IsVisible(300));
    // Id 0 addresses the dialog itself, so this sets and reads the window title.
    c.SetText(0, L"title");
    EXPECT_EQ(c.GetText(0), L"title");
}

// Selects the range [from, to) and asks for the selection's format. CFM_BOLD stays in the mask
// only when bold is uniform over the range, so this is true only if every character in it is bold.
bool IsBold(HWND history, LONG from, LONG to) {
    CHARRANGE range{from, to};
    SendMessageW(history, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
    CHARFORMAT2W format{};
    format.cbSize = sizeof format;
    SendMessageW(history, EM_GETCHARFORMAT, SCF_SELECTION, reinterpret_cast<LPARAM>(&format));
    return (format.dwMask & CFM_BOLD) && (format.dwEffects & CFE_BOLD);
}

TEST_F(MainDialogTest, HistoryLevelsAndClear) {
    HWND history = GetDlgItem(dialog, 570);
    Win32Controls& c = wnd->controls;
    EXPECT_FALSE(c.IsEnabled(580));
    wnd->log.Line(2, L"Failed");  // chars 0-5, then CR
    wnd->log.Line(0, L"plain");   // chars 7-11
    wnd->log.Write(5, L"same");   // keeps the format at the end: plain
    wnd->log.Write(2, L"B");
    wnd->log.Write(1, L"p");
    EXPECT_TRUE(c.IsEnabled(580));
    EXPECT_TRUE(IsBold(history, 0, 6));
    EXPECT_FALSE(IsBold(history, 7, 12));
    EXPECT_FALSE(IsBold(history, 13, 17));
    // Only level 2 is bold: "B" at 17 is bold, while the level 5 and level 1 texts are plain.
    // Positions count each line break as one character: Failed 0-5, break 6, plain 7-11, break 12,
    // same 13-16, B 17, p 18.
    EXPECT_TRUE(IsBold(history, 17, 18));
    EXPECT_FALSE(IsBold(history, 18, 19));
    // Line ends its text with a break but Write doesn't, so the last three writes run together.
    EXPECT_EQ(c.GetText(570), L"Failed\r\nplain\r\nsameBp");

    SendMessageW(dialog, WM_COMMAND, MAKEWPARAM(580, BN_CLICKED),
                 reinterpret_cast<LPARAM>(GetDlgItem(dialog, 580)));
    EXPECT_EQ(c.GetText(570), L"");
    EXPECT_FALSE(c.IsEnabled(580));
    wnd->log.Write(0, L"");
    // An empty write leaves the Clear button disabled.
    EXPECT_FALSE(c.IsEnabled(580));

    // An id writes its table text.
    wnd->log.Write(0, TextId::NoStandbyFileSelected);
    EXPECT_EQ(c.GetText(570), L"INFO: No Standby Image file was selected.");
    EXPECT_TRUE(c.IsEnabled(580));
}

TEST_F(MainDialogTest, DisplayChangeSwitchesLayouts) {
    // Both templates place 55 controls, and the portrait one is taller than it is wide.
    ASSERT_EQ(wnd->portrait.placements.size(), 55u);
    ASSERT_EQ(wnd->landscape.placements.size(), 55u);
    EXPECT_GT(wnd->portrait.height, wnd->portrait.width);
    // The square 1000x1000 display takes the landscape layout: portrait is chosen only when the
    // height exceeds the width.
    for (auto [w, h, portrait] :
         {std::tuple{1080, 1920, true}, {1920, 1080, false}, {1000, 1000, false}}) {
        SendMessageW(dialog, WM_DISPLAYCHANGE, 32, MAKELPARAM(w, h));
        const DialogLayout& layout = portrait ? wnd->portrait : wnd->landscape;
        RECT window;
        GetWindowRect(dialog, &window);
        EXPECT_EQ(window.right - window.left, layout.width) << w << "x" << h;
        EXPECT_EQ(window.bottom - window.top, layout.height) << w << "x" << h;
        for (const auto& p : layout.placements) {
            RECT rc = ClientRectOf(p.id);
            EXPECT_EQ(rc.left, p.left) << p.id;
            EXPECT_EQ(rc.top, p.top) << p.id;
            EXPECT_EQ(rc.right - rc.left, p.width) << p.id;
            // Combo boxes keep their closed height, list boxes a whole number of items.
            if (p.id != 170 && p.id != 280 && p.id != 500 && p.id != 690) {
                EXPECT_EQ(rc.bottom - rc.top, p.height) << p.id;
            }
        }
    }
    // The portrait template puts the standby list under the Lua group.
    SendMessageW(dialog, WM_DISPLAYCHANGE, 32, MAKELPARAM(600, 800));
    // 600x800 is portrait, and there the standby list starts below the bottom of control 430.
    EXPECT_GT(ClientRectOf(500).top, ClientRectOf(430).bottom);
}

TEST_F(MainDialogTest, LanguageSwitchRecaptionsTheWindow) {
    MemorySettings settings;
    HMENU menu = GetMenu(dialog);
    // Only the menu hook is set, so each switch ticks the language's menu command; the other two
    // hooks stay empty.
    LanguageHooks hooks{[&](unsigned base) { TickLanguageMenu(menu, base); }, {}, {}};
    const struct {
        unsigned base;
        const wchar_t *status, *clear, *lua, *name;
        UINT checkedCommand;
    } cases[] = {
        {kLangFrench, L"Contrôleur non connecté", L"Effa&cer", L"Fichier Lua personnalisé",
         L"Français", 120},
        {kLangSpanish, L"No conectado", L"&Borrar", L"Archivo Lua personalizado", L"Español", 130},
        {kLangEnglish, L"Not Connected", L"&Clear", L"Custom Lua File", L"English", 110}};
    for (const auto& c : cases) {
        // Each switch must recaption the controls, retitle the window, store the language's name
        // and leave exactly one menu command ticked.
        SetLanguage(c.base, wnd->controls, settings, hooks);
        EXPECT_EQ(wnd->controls.GetText(190), c.status);
        EXPECT_EQ(wnd->controls.GetText(580), c.clear);
        EXPECT_EQ(wnd->controls.GetText(390), c.lua);
        // The XCM button keeps the same label in every language.
        EXPECT_EQ(wnd->controls.GetText(370), L"&XCM");
        EXPECT_EQ(wnd->controls.GetText(0), MainWindowTitle());
        EXPECT_EQ(settings.Read(L"Settings", L"Language"), c.name);
        for (UINT command : {110u, 120u, 130u})
            EXPECT_EQ((GetMenuState(menu, command, MF_BYCOMMAND) & MF_CHECKED) != 0,
                      command == c.checkedCommand)
                << command;
    }
}

// Counts objects made and deleted; constructions fail while failuresLeft > 0.
struct Counted : DlgWnd<Counted> {
    // Static counters outlive the objects, so the test can count constructions, deletions and init
    // messages across windows.
    static inline int failuresLeft = 0, made = 0, deleted = 0, inits = 0;
    Counted() {
        if (failuresLeft > 0) {
            --failuresLeft;
            // Throwing here makes the binding fail, which the second half of the test uses to
            // check the retry.
            throw std::runtime_error("not now");
        }
        ++made;
    }
    ~Counted() override { ++deleted; }
    INT_PTR HandleMessage(HWND, UINT msg, WPARAM, LPARAM) override {
        if (msg == WM_INITDIALOG) ++inits;
        // Tests that an exception from a handler doesn't leave the window procedure.
        if (msg == WM_APP) throw std::runtime_error("handler failed");
        return msg == WM_INITDIALOG;
    }
};

TEST(DlgWnd, BindsAtTheFirstMessageRetriesAndDeletesAtTheEnd) {
    PrepareProcess();
    HWND hwnd = CreateDialogParamW(Module(), MAKEINTRESOURCEW(5), nullptr, Counted::DialogProc, 0);
    ASSERT_NE(hwnd, nullptr);
    // One init means the object already existed when WM_INITDIALOG arrived.
    EXPECT_EQ(Counted::inits, 1);  // bound before WM_INITDIALOG
    Counted* self = Counted::FromWindow(hwnd);
    ASSERT_NE(self, nullptr);
    EXPECT_EQ(self->Window(), hwnd);
    EXPECT_EQ(SendMessageW(hwnd, WM_APP, 0, 0), 0);  // the exception stays inside
    DestroyWindow(hwnd);
    EXPECT_EQ(Counted::deleted, 1);

    // A failed creation answers 0, and the next message tries again.
    hwnd = CreateDialogParamW(Module(), MAKEINTRESOURCEW(5), nullptr, Counted::DialogProc, 0);
    ASSERT_NE(hwnd, nullptr);
    Counted* first = Counted::FromWindow(hwnd);
    // The pointer lives in GWLP_USERDATA. Clearing it and deleting the object by hand leaves the
    // window unbound, like a window whose creation failed.
    SetWindowLongPtrW(hwnd, GWLP_USERDATA, 0);
    delete first;
    Counted::failuresLeft = 1;
    int made = Counted::made;
    // With one failure queued, this construction throws. The message is answered 0, made stays the
    // same and nothing is bound.
    EXPECT_EQ(SendMessageW(hwnd, WM_INITDIALOG, 0, 0), 0);
    EXPECT_EQ(Counted::made, made);
    EXPECT_EQ(Counted::FromWindow(hwnd), nullptr);
    // The next message constructs the object and handles init, answering 1.
    EXPECT_EQ(SendMessageW(hwnd, WM_INITDIALOG, 0, 0), 1);
    EXPECT_EQ(Counted::made, made + 1);
    EXPECT_NE(Counted::FromWindow(hwnd), nullptr);
    DestroyWindow(hwnd);
    // Three deletions: the first window's object, the one deleted by hand and the rebound one.
    EXPECT_EQ(Counted::deleted, 3);
}

TEST(SmallDialogs, PasswordIsAcceptedWithoutWaiting) {
    PrepareProcess();
    // A given password comes back at once, without anyone pressing OK. An empty one comes back
    // empty.
    EXPECT_EQ(AskPackagePassword(Module(), nullptr, L"pkg-secret"), L"pkg-secret");
    EXPECT_EQ(AskPackagePassword(Module(), nullptr, L""), L"");
}

struct AboutProbe {
    // Filled by the timer callback while the modal About dialog runs, and read after ShowAbout
    // returns.
    static inline std::wstring title, version;
    static inline int ticks = 0;
    static void CALLBACK Tick(HWND, UINT, UINT_PTR, DWORD) {
        // "#32770" is the standard dialog class; the window is found by its translated title.
        HWND about = FindWindowW(L"#32770", AboutTitle().c_str());
        // Never hang the run: a dialog that doesn't show its title is closed after 5 s.
        if (++ticks > 100 && !about) PostMessageW(FindWindowW(L"#32770", nullptr), WM_CLOSE, 0, 0);
        if (!about) return;
        wchar_t text[256] = {};
        GetWindowTextW(about, text, 256);
        title = text;
        GetDlgItemTextW(about, AboutWnd::kVersionLabel, text, 256);
        version = text;
        // What a person pressing Escape sends.
        PostMessageW(GetDlgItem(about, AboutWnd::kClose), WM_KEYDOWN, VK_ESCAPE, 0);
    }
};

TEST(SmallDialogs, AboutShowsTheVersionInTheLanguageAndEscapeClosesIt) {
    PrepareProcess();
    SetLanguageBase(kLangFrench);
    // A thread timer with no window: its callback runs inside ShowAbout's modal message loop,
    // which is what lets it read and close the dialog.
    UINT_PTR timer = SetTimer(nullptr, 0, 50, AboutProbe::Tick);
    ShowAbout(Module(), nullptr);
    KillTimer(nullptr, timer);
    // English is restored before the checks, so a failed expectation doesn't leave French in place
    // for later tests.
    SetLanguageBase(kLangEnglish);
    EXPECT_EQ(AboutProbe::title, L"À propos Contrôleur d'ambiance Tarnwick");
    EXPECT_EQ(AboutProbe::version, std::wstring(L"Version: ") + kVersionText);
}

TEST(SmallDialogs, BacnetIgnoresCloseAndGoesWithItsOwner) {
    PrepareProcess();
    // A window made from template 4 with AboutWnd's procedure serves only as the owner.
    HWND owner =
        CreateDialogParamW(Module(), MAKEINTRESOURCEW(4), nullptr, AboutWnd::DialogProc, 0);
    ASSERT_NE(owner, nullptr);
    HWND bacnet = CreateBacnetDialog(Module(), owner);
    ASSERT_NE(bacnet, nullptr);
    SendMessageW(bacnet, WM_CLOSE, 0, 0);
    SendMessageW(bacnet, WM_COMMAND, 2, 0);
    // Neither the close message nor command id 2 destroys the dialog; they only hide it.
    EXPECT_TRUE(IsWindow(bacnet));
    EXPECT_FALSE(IsWindowVisible(bacnet));
    DestroyWindow(owner);
    // An owned window is destroyed with its owner.
    EXPECT_FALSE(IsWindow(bacnet));
}

}  // namespace
}  // namespace tw
