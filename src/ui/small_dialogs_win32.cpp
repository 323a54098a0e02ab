/*
 * Builds the small dialogs' texts and runs the dialogs. AskPackagePassword passes a
 * PasswordRequest as the creation parameter. The password handler fills its edit from that request
 * and presses OK itself. The OK branch copies the edit into the request's buffer and ends the
 * dialog with 1, which the caller turns into the returned string. About is modal and takes its
 * title and version line from the two helpers. The Bacnet dialog is created modeless, and its
 * handler answers init, command, close and destroy with TRUE.
 */
#include "ui/small_dialogs_win32.h"

#include <cwchar>

#include "base/text_format.h"
#include "base/texts.h"
#include "base/version.h"

namespace tw {

namespace {

// Texts read into 127-character buffers, terminator included.
std::wstring Text127(TextId id) {
    // The text is capped at 126 characters so that, with its terminator, it fits 127; a
    // 200-character text keeps its first 126.
    std::wstring text = Text(id);
    if (text.size() > 126) text.resize(126);
    return text;
}

}  // namespace

std::wstring AboutTitle() {
    return Format(L"%s %s", Text127(TextId::About), Text127(TextId::ProductName));
}

std::wstring AboutVersionLine() {
    return Format(L"%s: %s", Text(TextId::Version), kVersionText);
}

INT_PTR PasswordWnd::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM lparam) {
    switch (msg) {
        case WM_INITDIALOG: {
            // The request comes as the creation parameter.
            request_ = reinterpret_cast<PasswordRequest*>(lparam);
            SetDlgItemTextW(hwnd, kPasswordEdit, request_ ? request_->proposed.c_str() : L"");
            SetWindowTextW(hwnd, Text(TextId::Password).c_str());
            // The OK click sent from WM_INITDIALOG runs the IDOK branch before the dialog is
            // shown, so it ends at once with the proposed password.
            SendMessageW(hwnd, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED),
                         reinterpret_cast<LPARAM>(GetDlgItem(hwnd, IDOK)));
            return TRUE;
        }
        case WM_COMMAND:
            switch (LOWORD(wparam)) {
                case IDOK: {
                    wchar_t text[127] = {};
                    // The edit text is read as at most 126 characters plus a terminator. wcsncpy
                    // then copies up to 127 characters and pads with zeros, leaving the 128th
                    // element of output zero.
                    GetDlgItemTextW(hwnd, kPasswordEdit, text, 127);
                    if (request_) wcsncpy(request_->output, text, 127);
                    // Only result 1 gives a password: Cancel's 2, or any other result of
                    // DialogBoxParamW, makes AskPackagePassword return nullopt.
                    EndDialog(hwnd, 1);
                    break;
                }
                case IDCANCEL:
                    EndDialog(hwnd, 2);
                    break;
                case kShowPassword:
                    // Only the click is acted on. When checked, the password character and
                    // ES_PASSWORD are removed; when unchecked, '*' and the style come back.
                    if (HIWORD(wparam) == BN_CLICKED) {
                        HWND edit = GetDlgItem(hwnd, kPasswordEdit);
                        bool show = IsDlgButtonChecked(hwnd, kShowPassword) == BST_CHECKED;
                        SendMessageW(edit, EM_SETPASSWORDCHAR, show ? 0 : L'*', 0);
                        LONG style = GetWindowLongW(edit, GWL_STYLE);
                        SetWindowLongW(edit, GWL_STYLE,
                                       show ? (style & ~ES_PASSWORD) : (style | ES_PASSWORD));
                        // The edit is repainted at once so its text shows in the new form.
                        InvalidateRect(edit, nullptr, TRUE);
                        UpdateWindow(edit);
                    }
                    break;
            }
            // Every WM_COMMAND counts as handled, whatever its id.
            return TRUE;
    }
    return FALSE;
}

INT_PTR AboutWnd::HandleMessage(HWND hwnd, UINT msg, WPARAM wparam, LPARAM) {
    switch (msg) {
        case WM_INITDIALOG:
            SetWindowTextW(hwnd, AboutTitle().c_str());
            SetDlgItemTextW(hwnd, kVersionLabel, AboutVersionLine().c_str());
            return TRUE;
        case WM_COMMAND:
            // "Close" and the Escape key both come as id 2.
            if (LOWORD(wparam) == kClose) PostMessageW(hwnd, WM_CLOSE, 0, 0);
            return TRUE;
        case WM_CLOSE:
            EndDialog(hwnd, 0);
            return TRUE;
    }
    return FALSE;
}

INT_PTR BacWnd::HandleMessage(HWND, UINT msg, WPARAM, LPARAM) {
    switch (msg) {
        case WM_DESTROY:
        case WM_CLOSE:
        case WM_INITDIALOG:
        case WM_COMMAND:
            return TRUE;
    }
    return FALSE;
}

std::optional<std::wstring> AskPackagePassword(HINSTANCE module, HWND owner,
                                               const std::wstring& packagePassword) {
    PasswordRequest request;
    request.proposed = packagePassword;
    INT_PTR result = DialogBoxParamW(module, MAKEINTRESOURCEW(PasswordWnd::kTemplate), owner,
                                     PasswordWnd::DialogProc, reinterpret_cast<LPARAM>(&request));
    if (result != 1) return std::nullopt;
    // output starts zero-filled and only OK writes it, so the string ends at its first null.
    return std::wstring(request.output);
}

void ShowAbout(HINSTANCE module, HWND owner) {
    // The dialog's result is ignored.
    DialogBoxParamW(module, MAKEINTRESOURCEW(AboutWnd::kTemplate), owner, AboutWnd::DialogProc, 0);
}

HWND CreateBacnetDialog(HINSTANCE module, HWND owner) {
    // The handle goes back to the caller, or null if creation fails.
    return CreateDialogParamW(module, MAKEINTRESOURCEW(BacWnd::kTemplate), owner,
                              BacWnd::DialogProc, 0);
}

}  // namespace tw
