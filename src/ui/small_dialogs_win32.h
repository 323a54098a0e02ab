// The three small dialogs: the package password (template 3), About (4) and the hidden
// Bacnet placeholder (5).
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "ui/dlg_wnd_win32.h"

namespace tw {

// What the password dialog is created with: the password it proposes, and the buffer its
// OK button fills.
struct PasswordRequest {
    std::wstring proposed;
    wchar_t output[128] = {};
};

// Puts the proposed package password into its edit and accepts it at once, so the dialog is
// never seen: packages are opened with the program's package password.
class PasswordWnd : public DlgWnd<PasswordWnd> {
  public:
    enum : int { kTemplate = 3, kPasswordEdit = 100, kShowPassword = 110 };
    INT_PTR HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;

  private:
    PasswordRequest* request_ = nullptr;
};

class AboutWnd : public DlgWnd<AboutWnd> {
  public:
    enum : int { kTemplate = 4, kVersionLabel = 100, kClose = 2 };
    INT_PTR HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
};

// Inert: its close box and "Close" button do nothing, and nothing shows it.
class BacWnd : public DlgWnd<BacWnd> {
  public:
    enum : int { kTemplate = 5 };
    INT_PTR HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) override;
};

// Runs the password dialog modally, owned by `owner`. The password, or nullopt when the
// dialog could not run or was cancelled.
std::optional<std::wstring> AskPackagePassword(HINSTANCE module, HWND owner,
                                               const std::wstring& packagePassword);

// Runs the About dialog modally.
void ShowAbout(HINSTANCE module, HWND owner);

// Creates the Bacnet dialog, modeless and hidden; the owner's destruction destroys it.
HWND CreateBacnetDialog(HINSTANCE module, HWND owner);

// The About dialog's title ("%s %s": About, product) and version line ("%s: %s").
std::wstring AboutTitle();
std::wstring AboutVersionLine();

}  // namespace tw
