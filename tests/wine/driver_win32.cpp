// Drives the running main window by control id, as a person would, and prints what it reads.
//
//   tarnwick-driver COMMAND [ARGS] [COMMAND [ARGS]]...
//     wait [MS]           wait for the main window (default 10000 ms)
//     click ID            click a button; refuses a disabled one ("disabled")
//     select ID INDEX     choose a combo or list box item and notify the window
//     text ID             the control's text (0: the window title)
//     check ID            0 unchecked, 1 checked, 2 indeterminate
//     enabled ID          1 or 0
//     visible ID          1 or 0
//     count ID            items of a combo or list box
//     item ID INDEX       an item's text
//     rect ID             left top width height, in the window's client coordinates
//     menu ID             send a menu command
//     menucheck ID        1 when the menu item is ticked
//     display W H         send a display change to W x H
//     box                 caption|text of the message box the window shows (waits up to 10 s)
//     answer ID           end that message box with button ID (6 Yes, 7 No, 1 OK)
//
// One line of output per reading command. Exit code 0, or 1 with a message on stderr.
#include <windows.h>

#include <cstdlib>
#include <cwchar>
#include <cwctype>
#include <string>
#include <vector>

namespace {

constexpr wchar_t kMainClass[] = L"Valtorin|Tarnwick|MainWnd";

void Write(HANDLE h, const std::wstring& text) {
    int n = WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                nullptr, nullptr);
    std::string bytes(static_cast<std::size_t>(n), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), n,
                        nullptr, nullptr);
    DWORD written = 0;
    WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
}
void Out(const std::wstring& line) {
    Write(GetStdHandle(STD_OUTPUT_HANDLE), line + L"\n");
}
int Fail(const std::wstring& message) {
    Write(GetStdHandle(STD_ERROR_HANDLE), L"tarnwick-driver: " + message + L"\n");
    return 1;
}

std::wstring WindowText(HWND hwnd) {
    int length = static_cast<int>(SendMessageW(hwnd, WM_GETTEXTLENGTH, 0, 0));
    std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
    int got = static_cast<int>(
        SendMessageW(hwnd, WM_GETTEXT, text.size(), reinterpret_cast<LPARAM>(text.data())));
    text.resize(got > 0 ? static_cast<std::size_t>(got) : 0);
    return text;
}

bool IsCombo(HWND item) {
    wchar_t name[32] = {};
    GetClassNameW(item, name, 32);
    return _wcsicmp(name, L"ComboBox") == 0;
}

class Driver {
  public:
    explicit Driver(std::vector<std::wstring> args) : args_(std::move(args)) {}

    int Run() {
        while (pos_ < args_.size()) {
            std::wstring command = args_[pos_++];
            if (command == L"wait") {
                int ms = pos_ < args_.size() && iswdigit(args_[pos_][0]) ? Number() : 10000;
                if (!Find(ms)) return Fail(L"main window not found");
                continue;
            }
            if (!dialog_ && !Find(10000)) return Fail(L"main window not found");
            if (int rc = Step(command)) return rc;
        }
        return 0;
    }

  private:
    bool Find(int ms) {
        for (int waited = 0;; waited += 50) {
            dialog_ = FindWindowW(kMainClass, nullptr);
            if (dialog_ || waited >= ms) return dialog_ != nullptr;
            Sleep(50);
        }
    }
    struct BoxSearch {
        HWND owner, found;
    };
    static BOOL CALLBACK FindBox(HWND hwnd, LPARAM param) {
        auto* search = reinterpret_cast<BoxSearch*>(param);
        wchar_t name[16] = {};
        GetClassNameW(hwnd, name, 16);
        if (wcscmp(name, L"#32770") == 0 && IsWindowVisible(hwnd) &&
            GetWindow(hwnd, GW_OWNER) == search->owner) {
            search->found = hwnd;
            return FALSE;
        }
        return TRUE;
    }
    // The message box owned by the main window, waited for up to 10 s.
    HWND Box() {
        BoxSearch search{dialog_, nullptr};
        for (int waited = 0; waited < 10000; waited += 50) {
            EnumWindows(FindBox, reinterpret_cast<LPARAM>(&search));
            if (search.found) break;
            Sleep(50);
        }
        return search.found;
    }

    int Number() { return pos_ < args_.size() ? _wtoi(args_[pos_++].c_str()) : 0; }
    HWND Item(int id) { return id == 0 ? dialog_ : GetDlgItem(dialog_, id); }

    int Step(const std::wstring& command) {
        if (command == L"menu") {
            SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(Number(), 0), 0);
            return 0;
        }
        if (command == L"menucheck") {
            UINT state = GetMenuState(GetMenu(dialog_), static_cast<UINT>(Number()), MF_BYCOMMAND);
            // Wine keeps menus inside their process: there the state can't be read from here.
            if (state == UINT(-1)) return Fail(L"menu state unavailable");
            Out(state & MF_CHECKED ? L"1" : L"0");
            return 0;
        }
        if (command == L"display") {
            int w = Number(), h = Number();
            SendMessageW(dialog_, WM_DISPLAYCHANGE, 32, MAKELPARAM(w, h));
            return 0;
        }
        if (command == L"box" || command == L"answer") {
            HWND box = Box();
            if (!box) return Fail(L"no message box");
            if (command == L"box") {
                // A message box shows its text in a static control with id 0xFFFF.
                Out(WindowText(box) + L"|" + WindowText(GetDlgItem(box, 0xFFFF)));
            } else {
                PostMessageW(box, WM_COMMAND, MAKEWPARAM(Number(), BN_CLICKED), 0);
            }
            return 0;
        }
        int id = Number();
        HWND item = Item(id);
        if (!item) return Fail(L"no control " + std::to_wstring(id));
        if (command == L"click") {
            // A disabled button can't be clicked by a person (Wine would still notify).
            if (!IsWindowEnabled(item)) {
                Out(L"disabled");
                return 0;
            }
            SendMessageW(item, BM_CLICK, 0, 0);
        } else if (command == L"select") {
            int index = Number();
            // CBN_SELCHANGE and LBN_SELCHANGE are the same code.
            SendMessageW(item, IsCombo(item) ? CB_SETCURSEL : LB_SETCURSEL,
                         static_cast<WPARAM>(index), 0);
            SendMessageW(dialog_, WM_COMMAND, MAKEWPARAM(id, CBN_SELCHANGE),
                         reinterpret_cast<LPARAM>(item));
        } else if (command == L"text") {
            Out(WindowText(item));
        } else if (command == L"check") {
            Out(std::to_wstring(SendMessageW(item, BM_GETCHECK, 0, 0)));
        } else if (command == L"enabled") {
            Out(IsWindowEnabled(item) ? L"1" : L"0");
        } else if (command == L"visible") {
            Out((GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE) ? L"1" : L"0");
        } else if (command == L"count") {
            Out(std::to_wstring(
                SendMessageW(item, IsCombo(item) ? CB_GETCOUNT : LB_GETCOUNT, 0, 0)));
        } else if (command == L"item") {
            WPARAM index = static_cast<WPARAM>(Number());
            bool combo = IsCombo(item);
            LRESULT length = SendMessageW(item, combo ? CB_GETLBTEXTLEN : LB_GETTEXTLEN, index, 0);
            if (length < 0) return Fail(L"no such item");
            std::wstring text(static_cast<std::size_t>(length) + 1, L'\0');
            SendMessageW(item, combo ? CB_GETLBTEXT : LB_GETTEXT, index,
                         reinterpret_cast<LPARAM>(text.data()));
            text.resize(static_cast<std::size_t>(length));
            Out(text);
        } else if (command == L"rect") {
            RECT rc{};
            GetWindowRect(item, &rc);
            MapWindowPoints(nullptr, dialog_, reinterpret_cast<POINT*>(&rc), 2);
            Out(std::to_wstring(rc.left) + L" " + std::to_wstring(rc.top) + L" " +
                std::to_wstring(rc.right - rc.left) + L" " + std::to_wstring(rc.bottom - rc.top));
        } else {
            return Fail(L"unknown command " + command);
        }
        return 0;
    }

    std::vector<std::wstring> args_;
    std::size_t pos_ = 0;
    HWND dialog_ = nullptr;
};

}  // namespace

int wmain(int argc, wchar_t** argv) {
    std::vector<std::wstring> args(argv + 1, argv + argc);
    if (args.empty()) return Fail(L"no command");
    return Driver(std::move(args)).Run();
}
