/*
 * Implements the Controls interface over a live dialog: each call finds the item with Item(id) and
 * turns the request into a window message or API call. A request on an id that names no item does
 * nothing, and a read then gives an empty string, false, 0 or -1. Combo box and list box requests
 * go through List, which checks the item's window class on every call, so one method serves both
 * kinds. Only icon ids are kept in the object; all other state is read back from the controls each
 * time.
 */
#include "ui/dialog_controls_win32.h"

#include <commctrl.h>

#include <cwchar>
#include <vector>

namespace tw {

// Compares the window class name without regard to case. Any other class, a list box included,
// counts as not a combo, so it gets the LB_ message.
bool Win32Controls::IsCombo(HWND item) const {
    wchar_t name[32] = {};
    GetClassNameW(item, name, 32);
    return _wcsicmp(name, L"ComboBox") == 0;
}

// Sends the combo or list form of the same request. When the id names no item it returns -1, the
// same value as CB_ERR and LB_ERR, so callers handle both cases alike.
LRESULT Win32Controls::List(int id, UINT comboMsg, UINT listMsg, WPARAM w, LPARAM l) const {
    HWND item = Item(id);
    if (!item) return -1;
    return SendMessageW(item, IsCombo(item) ? comboMsg : listMsg, w, l);
}

std::wstring Win32Controls::GetText(int id) const {
    HWND item = Item(id);
    if (!item) return {};
    int length = GetWindowTextLengthW(item);
    // A zero or failed length query returns at once, so no buffer is made for empty text.
    if (length <= 0) return {};
    // One extra character holds the NUL that GetWindowTextW writes. The string is cut at the count
    // actually copied, which can be shorter than the length asked for first.
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, 0);
    int got = GetWindowTextW(item, buffer.data(), length + 1);
    return std::wstring(buffer.data(), got > 0 ? static_cast<std::size_t>(got) : 0);
}

void Win32Controls::SetText(int id, const std::wstring& text) {
    if (HWND item = Item(id))
        SendMessageW(item, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

bool Win32Controls::IsChecked(int id) const {
    HWND item = Item(id);
    // A three-state box in its indeterminate state reads as unchecked; only BST_CHECKED counts.
    return item && SendMessageW(item, BM_GETCHECK, 0, 0) == BST_CHECKED;
}

void Win32Controls::SetChecked(int id, bool checked) {
    if (HWND item = Item(id))
        SendMessageW(item, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
}

bool Win32Controls::IsEnabled(int id) const {
    HWND item = Item(id);
    return item && IsWindowEnabled(item);
}

void Win32Controls::Enable(int id, bool enabled) {
    if (HWND item = Item(id)) EnableWindow(item, enabled);
}

// The control's own flag: a hidden dialog still has visible controls.
bool Win32Controls::IsVisible(int id) const {
    HWND item = Item(id);
    return item && (GetWindowLongW(item, GWL_STYLE) & WS_VISIBLE) != 0;
}

void Win32Controls::Show(int id, bool visible) {
    if (HWND item = Item(id)) ShowWindow(item, visible ? SW_SHOW : SW_HIDE);
}

void Win32Controls::ResetContent(int id) {
    List(id, CB_RESETCONTENT, LB_RESETCONTENT, 0, 0);
}

int Win32Controls::AddString(int id, const std::wstring& text) {
    return static_cast<int>(
        List(id, CB_ADDSTRING, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text.c_str())));
}

int Win32Controls::InsertString(int id, int index, const std::wstring& text) {
    return static_cast<int>(List(id, CB_INSERTSTRING, LB_INSERTSTRING, static_cast<WPARAM>(index),
                                 reinterpret_cast<LPARAM>(text.c_str())));
}

void Win32Controls::DeleteString(int id, int index) {
    List(id, CB_DELETESTRING, LB_DELETESTRING, static_cast<WPARAM>(index), 0);
}

int Win32Controls::GetCount(int id) const {
    LRESULT n = List(id, CB_GETCOUNT, LB_GETCOUNT, 0, 0);
    // A missing item's -1 becomes a count of 0, so loops over the items run no times.
    return n < 0 ? 0 : static_cast<int>(n);
}

std::wstring Win32Controls::GetItemText(int id, int index) const {
    LRESULT length = List(id, CB_GETLBTEXTLEN, LB_GETTEXTLEN, static_cast<WPARAM>(index), 0);
    // An id that names no item, an index out of range and an empty item all end here as an empty
    // string.
    if (length <= 0) return {};
    std::vector<wchar_t> buffer(static_cast<std::size_t>(length) + 1, 0);
    LRESULT got = List(id, CB_GETLBTEXT, LB_GETTEXT, static_cast<WPARAM>(index),
                       reinterpret_cast<LPARAM>(buffer.data()));
    if (got <= 0) return {};
    return std::wstring(buffer.data(), static_cast<std::size_t>(got));
}

void Win32Controls::SetItemData(int id, int index, std::intptr_t data) {
    List(id, CB_SETITEMDATA, LB_SETITEMDATA, static_cast<WPARAM>(index), static_cast<LPARAM>(data));
}

std::intptr_t Win32Controls::GetItemData(int id, int index) const {
    return static_cast<std::intptr_t>(
        List(id, CB_GETITEMDATA, LB_GETITEMDATA, static_cast<WPARAM>(index), 0));
}

int Win32Controls::GetCurSel(int id) const {
    LRESULT sel = List(id, CB_GETCURSEL, LB_GETCURSEL, 0, 0);
    // Any negative answer, whether the item is missing or nothing is selected, is made -1.
    return sel < 0 ? -1 : static_cast<int>(sel);
}

void Win32Controls::SetCurSel(int id, int index) {
    List(id, CB_SETCURSEL, LB_SETCURSEL, static_cast<WPARAM>(index), 0);
}

int Win32Controls::FindStringExact(int id, const std::wstring& text) const {
    // A start index of -1 searches the whole list from the first item.
    LRESULT found = List(id, CB_FINDSTRINGEXACT, LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                         reinterpret_cast<LPARAM>(text.c_str()));
    return found < 0 ? -1 : static_cast<int>(found);
}

bool Win32Controls::IsSelected(int id, int index) const {
    HWND item = Item(id);
    // LB_GETSEL gives a positive value when selected, 0 when not, and LB_ERR for a bad index, so
    // only a result above 0 counts.
    return item && SendMessageW(item, LB_GETSEL, static_cast<WPARAM>(index), 0) > 0;
}

void Win32Controls::SetSelected(int id, int index, bool selected) {
    if (HWND item = Item(id))
        SendMessageW(item, LB_SETSEL, selected ? TRUE : FALSE, static_cast<LPARAM>(index));
}

bool Win32Controls::IsDroppedDown(int id) const {
    HWND item = Item(id);
    return item && SendMessageW(item, CB_GETDROPPEDSTATE, 0, 0) != 0;
}

void Win32Controls::SetIcon(int id, int iconId) {
    HWND item = Item(id);
    if (!item) return;
    // Icons loaded by LoadIcon are shared by the system and never destroyed.
    HICON icon = LoadIconW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(iconId));
    if (!icon) return;
    // The id is recorded only after the icon loaded and was sent, so GetIcon reports the icon
    // actually shown. A failed load keeps the earlier record.
    SendMessageW(item, STM_SETICON, reinterpret_cast<WPARAM>(icon), 0);
    icons_[id] = iconId;
}

int Win32Controls::GetIcon(int id) const {
    auto found = icons_.find(id);
    // 0 when no icon was ever set for this id.
    return found == icons_.end() ? 0 : found->second;
}

void Win32Controls::SetProgressRange(int id, std::uint32_t low, std::uint32_t high) {
    // PBM_SETRANGE32 takes full 32-bit bounds, unlike PBM_SETRANGE, whose bounds are 16-bit words
    // packed into one lparam.
    if (HWND item = Item(id)) SendMessageW(item, PBM_SETRANGE32, low, static_cast<LPARAM>(high));
}

void Win32Controls::SetProgressPos(int id, std::uint32_t pos) {
    if (HWND item = Item(id)) SendMessageW(item, PBM_SETPOS, pos, 0);
}

std::uint32_t Win32Controls::GetProgressPos(int id) const {
    HWND item = Item(id);
    // 0 when the id names no item.
    return item ? static_cast<std::uint32_t>(SendMessageW(item, PBM_GETPOS, 0, 0)) : 0;
}

}  // namespace tw
