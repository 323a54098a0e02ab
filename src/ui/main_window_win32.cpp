/*
 * Runs the Win32 main dialog, hosts the platform-neutral MainWnd on its real controls and serves
 * as its WindowServices for boxes, file dialogs, cursor and title. RunMainWindow creates the event
 * loop, serial system and settings, then creates the dialog with a MainWindowStart in its lParam.
 * WM_INITDIALOG builds the logic, applies the stored language and restored choices, starts the
 * port search and only then sets ready_. Dialog commands pass through OnCommand, which diverts
 * language items to kMsgLanguage and counts nesting in commandDepth_ around each call into the
 * logic. Release, run on WM_DESTROY and again by the destructor, stops timers and the logic before
 * deleting the GDI objects the window made.
 */
#include "ui/main_window_win32.h"

#include <memory>

#include "base/files.h"
#include "base/settings_keys.h"
#include "base/win32_loop_win32.h"
#include "base/window_services.h"
#include "driver/driver_installer_win32.h"
#include "protocol/identify_machine.h"
#include "ui/config_panel.h"
#include "ui/control_ids.h"
#include "ui/dialog_controls_win32.h"
#include "ui/dialog_helpers_win32.h"
#include "ui/dialog_layout_win32.h"
#include "ui/dlg_wnd_win32.h"
#include "ui/driver_question.h"
#include "ui/history_log_win32.h"
#include "ui/language_menu_win32.h"
#include "ui/languages.h"
#include "ui/main_wnd.h"
#include "ui/small_dialogs_win32.h"
#include "ui/standby_group.h"

namespace tw {

namespace {

using namespace ctl;

constexpr unsigned kPortSearchPeriodMs = 500;
constexpr int kStatusPoints = 12;
constexpr COLORREF kTransmitColour = RGB(0, 255, 0);
constexpr COLORREF kReceiveColour = RGB(255, 255, 0);

// What the dialog is created with (the lParam of WM_INITDIALOG).
struct MainWindowStart {
    // References to objects RunMainWindow owns; they outlive the dialog because it is destroyed
    // before RunMainWindow returns.
    EventLoop& loop;
    SerialSystem& serial;
    Settings& settings;
};

HINSTANCE Module() {
    return GetModuleHandleW(nullptr);
}

// The main dialog: hosts the window's logic (MainWnd) on the real controls and gives it the
// windowing system's boxes, file dialogs and painting.
class MainWindow : public DlgWnd<MainWindow>, public WindowServices {
  public:
    // Release nulls each handle it frees, so running it here after WM_DESTROY already did deletes
    // nothing twice.
    ~MainWindow() override { Release(); }

    INT_PTR HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override {
        switch (msg) {
            case WM_INITDIALOG:
                // The lParam is the address of RunMainWindow's MainWindowStart, passed through
                // CreateDialogParamW.
                Initialise(hwnd, *reinterpret_cast<const MainWindowStart*>(lparam));
                return TRUE;
            case WM_COMMAND:
                // Low word is the item or menu id, high word the notification code.
                OnCommand(hwnd, LOWORD(wparam), HIWORD(wparam));
                return TRUE;
            // Sent synchronously from Initialise and for language menu commands; wparam carries
            // the language base.
            case kMsgLanguage:
                ApplyLanguage(hwnd, static_cast<unsigned>(wparam));
                return TRUE;
            case WM_CTLCOLORSTATIC:
                // Static controls draw on white, and the returned stock brush fills their
                // background.
                SetBkColor(reinterpret_cast<HDC>(wparam), RGB(255, 255, 255));
                return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
            case WM_ERASEBKGND: {
                RECT rc;
                GetClientRect(hwnd, &rc);
                FillRect(reinterpret_cast<HDC>(wparam), &rc,
                         static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
                // A dialog procedure reports a message result through DWLP_MSGRESULT; TRUE here
                // tells the system the background is already erased.
                SetWindowLongPtrW(hwnd, DWLP_MSGRESULT, TRUE);
                return TRUE;
            }
            case WM_DRAWITEM:
                // Owner-drawn items; DrawLight ignores any id other than the two lights.
                DrawLight(*reinterpret_cast<const DRAWITEMSTRUCT*>(lparam));
                return TRUE;
            case WM_DELETEITEM:
                return TRUE;
            case WM_GETICON:
                // The icon is returned through DWLP_MSGRESULT, the way a dialog procedure answers
                // WM_GETICON.
                SetWindowLongPtrW(
                    hwnd, DWLP_MSGRESULT,
                    reinterpret_cast<LONG_PTR>(LoadIconW(Module(), MAKEINTRESOURCEW(10))));
                return TRUE;
            case WM_DISPLAYCHANGE:
                // The new screen width and height arrive in lParam's low and high words and choose
                // between the two loaded layouts; FALSE lets default processing continue.
                ApplyDialogLayout(hwnd, portrait_, landscape_, LOWORD(lparam), HIWORD(lparam));
                return FALSE;
            case WM_CLOSE:
                // Handled entirely here: OnClose either leaves the loop running or ends it, and
                // RunMainWindow destroys the dialog afterwards.
                OnClose(hwnd);
                return TRUE;
            case WM_DESTROY:
                // Frees the logic and GDI objects while the dialog and its child controls still
                // exist.
                Release();
                return TRUE;
        }
        return FALSE;
    }

    // --- What the logic asks of the windowing system.
    int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) override {
        // The logic writes its own history lines: the box does not log.
        return tw::ShowMessage(Window(), caption, text, flags, nullptr);
    }

    // Only the title picks the dialog; the filter and initial path arguments are ignored, and an
    // unknown title gets no dialog and nullopt.
    std::optional<std::wstring> AskFileName(FileDialogKind kind, TextId titleId, TextId,
                                            const std::wstring&) override {
        // Callers name their dialog by its title.
        switch (titleId) {
            case TextId::ZpkFile:
                return tw::AskFileName(Window(), FileChoice::Package);
            case TextId::CustomLuaFile:
                return tw::AskFileName(Window(), FileChoice::CustomLua);
            case TextId::CustomStandbyImage:
                return tw::AskFileName(Window(), FileChoice::StandbyImage);
            case TextId::BackupFile:
                // The backup file is the one title shared by saving and restoring, so kind decides
                // between the two choices.
                return tw::AskFileName(Window(), kind == FileDialogKind::Save
                                                     ? FileChoice::BackupSave
                                                     : FileChoice::BackupRestore);
            default:
                return std::nullopt;
        }
    }

    void SetWaitCursor(bool wait) override {
        SetCursor(LoadCursorW(nullptr, wait ? IDC_WAIT : IDC_ARROW));
    }

    void RedrawControl(int id) override {
        if (HWND item = GetDlgItem(Window(), id)) {
            // Invalidating and then calling UpdateWindow paints the control immediately rather
            // than when the queue next reaches WM_PAINT; a missing id does nothing.
            InvalidateRect(item, nullptr, TRUE);
            UpdateWindow(item);
        }
    }

    void SetTitle(const std::wstring& title) override { SetWindowTextW(Window(), title.c_str()); }

  private:
    void Initialise(HWND hwnd, const MainWindowStart& start) {
        loop_ = &start.loop;
        settings_ = &start.settings;
        // Both must point at the dialog before MainWnd is built, since it receives them as its
        // controls and log.
        controls_.SetDialog(hwnd);
        log_.SetDialog(hwnd);
        MainWndDeps deps{start.loop, start.serial, controls_, start.settings, log_, *this};
        wnd_ = std::make_unique<MainWnd>(deps);
        // Hooks are set right after construction, before the port search below can call
        // offerDriver.
        wnd_->hooks.showPreview = [this](const std::shared_ptr<const StandbyPicture>& picture) {
            ShowPreview(picture);
        };
        wnd_->hooks.offerDriver = [this] {
            Win32DriverInstallerHost host;
            OfferDriverInstall(*this, host);
        };

        MakeStatusFont(hwnd);
        greenBrush_ = CreateSolidBrush(kTransmitColour);
        yellowBrush_ = CreateSolidBrush(kReceiveColour);
        // Default radio choices; RestoreSettings may switch the Lua pair afterwards.
        controls_.SetChecked(kLuaNone, true);
        controls_.SetChecked(kStandbyNone, true);
        wnd_->Standby().FillList();
        // Both templates' layouts are loaded so WM_DISPLAYCHANGE can switch between them without
        // recreating the dialog.
        LoadDialogLayout(portrait_, Module(), hwnd, MAKEINTRESOURCEW(2));
        LoadDialogLayout(landscape_, Module(), hwnd, MAKEINTRESOURCEW(1));
        // SendMessageW runs ApplyLanguage now, so every caption is in the stored language before
        // the settings and the first search write anything.
        SendMessageW(hwnd, kMsgLanguage, StoredLanguageBase(start.settings), 0);
        RestoreSettings();
        // An empty Wine version outside Wine lets the first search offer the driver installer.
        wnd_->StartPortSearch(WineVersion());
        ShowWindow(hwnd, SW_SHOW);
        CreateBacnetDialog(Module(), hwnd);
        // Set last: until now OnCommand drops every notification, including those raised by the
        // texts set above.
        ready_ = true;
    }

    // The status text in a 12-point bold version of the dialog's font.
    void MakeStatusFont(HWND hwnd) {
        LOGFONTW font{};
        auto dialogFont = reinterpret_cast<HFONT>(SendMessageW(hwnd, WM_GETFONT, 0, 0));
        // Without a dialog font, or when it cannot be read, the status text keeps its font and
        // boldFont_ stays null.
        if (!dialogFont || !GetObjectW(dialogFont, sizeof font, &font)) return;
        HDC dc = GetDC(hwnd);
        // A negative height asks for the character height in pixels: at 96 dots per inch
        // MulDiv(12, 96, 72) gives 16, so lfHeight is -16; at 120 it is -20.
        font.lfHeight = -MulDiv(kStatusPoints, GetDeviceCaps(dc, LOGPIXELSY), 72);
        ReleaseDC(hwnd, dc);
        font.lfWeight = FW_BOLD;
        boldFont_ = CreateFontIndirectW(&font);
        SendDlgItemMessageW(hwnd, kStatusText, WM_SETFONT, reinterpret_cast<WPARAM>(boldFont_),
                            FALSE);
    }

    // The stored package, custom Lua and standby choices. Paths count only while their files
    // can be read; the package itself opens when a controller is identified.
    void RestoreSettings() {
        // A stored path that is empty or no longer readable is skipped and the field keeps its
        // text.
        if (auto zpk = ReadZpkPath(*settings_); zpk && !zpk->empty() && CanReadFile(*zpk)) {
            controls_.SetText(kZpkPathEdit, *zpk);
            wnd_->Updates().Held().Choose(*zpk);
        }
        if (auto lua = ReadLuaPath(*settings_); lua && !lua->empty() && CanReadFile(*lua)) {
            controls_.SetText(kLuaPath, *lua);
            wnd_->Updates().SetCustomLuaPath(*lua);
        }
        // Any non-zero stored choice means from file.
        const bool luaFromFile = ReadLuaChoice(*settings_) != 0;
        controls_.SetChecked(kLuaFromFile, luaFromFile);
        controls_.SetChecked(kLuaNone, !luaFromFile);
        // The simulated click lets the logic act on the restored radio state as if the user had
        // chosen it; RunCommand is called directly because ready_ is still false and OnCommand
        // would drop it.
        RunCommand(luaFromFile ? kLuaFromFile : kLuaNone, BN_CLICKED);
        wnd_->Standby().RestoreSettings();
    }

    void OnCommand(HWND hwnd, int id, int code) {
        // Commands are dropped before WM_INITDIALOG finishes and after Release starts.
        if (!wnd_ || !ready_) return;
        // Language items are handled by the window, not the logic, through the same kMsgLanguage
        // path as at start-up.
        if (auto base = LanguageBaseForCommand(static_cast<unsigned>(id))) {
            SendMessageW(hwnd, kMsgLanguage, *base, 0);
            return;
        }
        switch (id) {
            case kMenuExit:
                // Posting WM_CLOSE sends Exit through OnClose, so the same confirmation applies.
                PostMessageW(hwnd, WM_CLOSE, 0, 0);
                return;
            case kClear:
                // The log is emptied here, then the command still reaches the logic below.
                log_.Clear();
                break;
            case kAbout:
                ShowAbout(Module(), hwnd);
                break;
            default:
                // A path the logic puts into a field is checked by the logic right away; the
                // field's change notice would only repeat the check and its message box.
                if (code == EN_CHANGE && commandDepth_ > 0) return;
                break;
        }
        RunCommand(id, code);
    }

    void RunCommand(int id, int code) {
        // A counter rather than a flag, so a nested call does not clear the mark before the
        // outermost call returns.
        ++commandDepth_;
        wnd_->OnCommand(id, code);
        --commandDepth_;
    }

    void ApplyLanguage(HWND hwnd, unsigned base) {
        if (!wnd_) return;
        HMENU menu = GetMenu(hwnd);
        LanguageHooks hooks;
        // The menu handle is captured now; the lambdas run inside SetLanguage, while this window
        // and wnd_ exist.
        hooks.tickMenu = [menu](unsigned b) { TickLanguageMenu(menu, b); };
        hooks.refreshLabels = [this] { wnd_->ShowController(); };
        hooks.refillCategories = [this] { wnd_->Config().RefillCategories(); };
        SetLanguage(base, controls_, *settings_, hooks);
        // Redraws the menu bar once the check marks have moved.
        DrawMenuBar(hwnd);
    }

    // Closing asks first while anything but an identified, idle controller is on the line.
    void OnClose(HWND hwnd) {
        const ControllerSession* session = wnd_ ? &wnd_->Session() : nullptr;
        // Example: port open, idle and identified ends the loop without a box; port open while an
        // operation runs or before identification is done asks first; a closed port never asks.
        if (session && session->PortOpen() &&
            (!session->Idle() || session->Identify().State() != IdentifyMachine::IdDone)) {
            int answer = tw::ShowMessage(hwnd, TextId::ProductName, TextId::Exit,
                                         MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND, nullptr);
            // Any answer but Yes keeps the window open and the loop running.
            if (answer != IDYES) return;
        }
        // Ending the loop returns from Run in RunMainWindow, which then destroys the dialog.
        if (loop_) loop_->Quit(0);
    }

    // The activity lights: a filled circle while on, white while off.
    void DrawLight(const DRAWITEMSTRUCT& item) {
        const int id = static_cast<int>(item.CtlID);
        if (id != kReceiveLight && id != kTransmitLight) return;
        HBRUSH white = static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        // The whole item is painted white first, so an off light shows a white circle inside its
        // outline.
        FillRect(item.hDC, &item.rcItem, white);
        const bool on = wnd_ && wnd_->Ports().LightOn(id);
        // Receive lights yellow, transmit green; a brush that failed to create falls back to
        // white.
        HBRUSH brush = !on ? white : id == kReceiveLight ? yellowBrush_ : greenBrush_;
        HGDIOBJ old = SelectObject(item.hDC, brush ? brush : white);
        Ellipse(item.hDC, item.rcItem.left, item.rcItem.top, item.rcItem.right, item.rcItem.bottom);
        // The previous brush goes back into the DC before the DC is handed back to the system.
        SelectObject(item.hDC, old);
    }

    // The standby preview: the picture scaled into the control, keeping its proportions.
    void ShowPreview(const std::shared_ptr<const StandbyPicture>& picture) {
        HWND item = GetDlgItem(Window(), kStandbyPreview);
        if (!item) return;
        RECT rc;
        GetClientRect(item, &rc);
        const int width = rc.right, height = rc.bottom;
        HBITMAP bitmap = nullptr;
        // Drawn only for a non-empty picture whose pixel count is exactly width times height and
        // for a non-empty control; otherwise bitmap stays null and the preview is cleared.
        if (picture && picture->width > 0 && picture->height > 0 && width > 0 && height > 0 &&
            picture->pixels.size() == static_cast<std::size_t>(picture->width) *
                                          static_cast<std::size_t>(picture->height)) {
            HDC screen = GetDC(item);
            HDC memory = CreateCompatibleDC(screen);
            bitmap = CreateCompatibleBitmap(screen, width, height);
            HGDIOBJ old = SelectObject(memory, bitmap);
            FillRect(memory, &rc, static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH)));
            // Fit to the width first, then to the height if too tall: a 400 by 300 picture in a
            // 200 by 100 control gives h 150, so h becomes 100 and w 133, centred at x 33, y 0.
            int w = width, h = MulDiv(width, picture->height, picture->width);
            if (h > height) h = height, w = MulDiv(height, picture->width, picture->height);
            BITMAPINFO info{};
            info.bmiHeader.biSize = sizeof info.bmiHeader;
            info.bmiHeader.biWidth = picture->width;
            info.bmiHeader.biHeight = -picture->height;  // rows top to bottom
            info.bmiHeader.biPlanes = 1;
            info.bmiHeader.biBitCount = 32;
            info.bmiHeader.biCompression = BI_RGB;
            SetStretchBltMode(memory, HALFTONE);
            // HALFTONE stretching needs the brush origin set after the mode is chosen.
            SetBrushOrgEx(memory, 0, 0, nullptr);
            StretchDIBits(memory, (width - w) / 2, (height - h) / 2, w, h, 0, 0, picture->width,
                          picture->height, picture->pixels.data(), &info, DIB_RGB_COLORS, SRCCOPY);
            // The bitmap is deselected before the memory DC is deleted so it can be handed to the
            // control.
            SelectObject(memory, old);
            DeleteDC(memory);
            ReleaseDC(item, screen);
        }
        // The control gets the new bitmap, or none, before the previous one is deleted, so it
        // never shows a deleted bitmap.
        SendMessageW(item, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(bitmap));
        if (preview_) DeleteObject(preview_);
        preview_ = bitmap;
        InvalidateRect(item, nullptr, TRUE);
    }

    // The window goes: the logic first (it closes the port and frees the pictures), then what
    // the window made for itself.
    void Release() {
        // Stops OnCommand before anything below goes away.
        ready_ = false;
        if (loop_) {
            // The sink and the three timers go before wnd_, so no event or timer reaches a
            // destroyed MainWnd.
            loop_->SetSink(nullptr);
            for (unsigned timer : {kTimerPortSearch, kTimerPortPoll, kTimerProtocol})
                loop_->KillTimer(timer);
        }
        wnd_.reset();
        // The control lets go of the preview before its bitmap is deleted below.
        if (HWND item = GetDlgItem(Window(), kStandbyPreview))
            SendMessageW(item, STM_SETIMAGE, IMAGE_BITMAP, 0);
        for (HGDIOBJ* object :
             {reinterpret_cast<HGDIOBJ*>(&preview_), reinterpret_cast<HGDIOBJ*>(&greenBrush_),
              reinterpret_cast<HGDIOBJ*>(&yellowBrush_), reinterpret_cast<HGDIOBJ*>(&boldFont_)}) {
            // Each handle is set null after deletion, which keeps a second Release from deleting
            // it again.
            if (*object) DeleteObject(*object);
            *object = nullptr;
        }
    }

    Win32Controls controls_;
    HistoryLog log_;
    std::unique_ptr<MainWnd> wnd_;
    EventLoop* loop_ = nullptr;
    Settings* settings_ = nullptr;
    DialogLayout portrait_, landscape_;
    HFONT boldFont_ = nullptr;
    HBRUSH greenBrush_ = nullptr;
    HBRUSH yellowBrush_ = nullptr;
    HBITMAP preview_ = nullptr;
    // Commands reach the logic once the window is set up.
    bool ready_ = false;
    // Number of RunCommand calls currently on the stack; while above zero, EN_CHANGE notices are
    // dropped.
    int commandDepth_ = 0;
};

}  // namespace

int RunMainWindow(HINSTANCE instance) {
    Win32Loop loop;
    std::unique_ptr<SerialSystem> serial = MakeSystemSerial();
    std::unique_ptr<Settings> settings = MakeSystemSettings();
    MainWindowStart start{loop, *serial, *settings};
    // Portrait when the screen is taller than wide: 1080 by 1920 picks template 2, 1920 by 1080
    // template 1.
    const bool portrait = GetSystemMetrics(SM_CYSCREEN) > GetSystemMetrics(SM_CXSCREEN);
    HWND dialog = CreateDialogParamW(instance, MAKEINTRESOURCEW(portrait ? 2 : 1), nullptr,
                                     MainWindow::DialogProc, reinterpret_cast<LPARAM>(&start));
    // The dialog could not be created; -1 becomes the exit code.
    if (!dialog) return -1;
    loop.SetDialog(dialog);
    const int code = loop.Run();
    // Destroying before returning runs Release while loop, serial and settings, which MainWnd
    // references, still exist.
    DestroyWindow(dialog);
    return code;
}

}  // namespace tw
