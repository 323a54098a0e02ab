/*
 * Appends text to the dialog's rich-edit history, bold at level 2, and keeps it scrolled to the
 * end. The clear button is enabled while any text remains. When echo_ is set, each text also goes
 * to the console.
 */
#include "ui/history_log_win32.h"

#include <richedit.h>

namespace tw {

void HistoryLog::CaretToEnd(HWND history) const {
    // Code page 1200 is UTF-16. GTL_PRECISE gives an exact count, so the caret lands at the true
    // end.
    GETTEXTLENGTHEX length{GTL_NUMCHARS | GTL_PRECISE, 1200};
    LRESULT end = SendMessageW(history, EM_GETTEXTLENGTHEX, reinterpret_cast<WPARAM>(&length), 0);
    CHARRANGE range{static_cast<LONG>(end), static_cast<LONG>(end)};
    SendMessageW(history, EM_EXSETSEL, 0, reinterpret_cast<LPARAM>(&range));
}

void HistoryLog::Write(int level, const TextRef& ref) {
    std::wstring text = ref.Resolve();
    HWND history = GetDlgItem(dialog_, kHistoryId);
    if (history) {
        CaretToEnd(history);
        // Levels outside 0 to 2 keep whatever format the insertion point already has.
        if (level >= 0 && level <= 2) {
            CHARFORMAT2W format{};
            format.cbSize = sizeof format;
            format.dwMask = CFM_BOLD;
            format.dwEffects = level == 2 ? CFE_BOLD : 0;
            SendMessageW(history, EM_SETCHARFORMAT, SCF_SELECTION,
                         reinterpret_cast<LPARAM>(&format));
        }
        SendMessageW(history, EM_REPLACESEL, FALSE, reinterpret_cast<LPARAM>(text.c_str()));
        // Moved to the end again after the insert, so the caret scroll and the next write both
        // start there.
        CaretToEnd(history);
        SendMessageW(history, EM_SCROLLCARET, 0, 0);
        SendMessageW(history, WM_VSCROLL, SB_BOTTOM, 0);
        EnableWindow(GetDlgItem(dialog_, kClearId), GetWindowTextLengthW(history) > 0);
    }
    if (echo_) ConsoleWrite(level, text);
}

// Empties the history and disables its clear button, then gives focus to the dialog.
void HistoryLog::Clear() {
    SetDlgItemTextW(dialog_, kHistoryId, L"");
    EnableWindow(GetDlgItem(dialog_, kClearId), FALSE);
    SetFocus(dialog_);
}

}  // namespace tw
