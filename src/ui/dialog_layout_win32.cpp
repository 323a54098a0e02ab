/*
 * Loads the main window's layouts from its RT_DIALOG resources and applies one when the display
 * changes. LoadDialogLayout finds and locks the resource, converts dialog units with MapDialogRect
 * against the live main window, and passes the bytes to ParseDialogTemplate. ApplyDialogLayout
 * picks portrait or landscape from the given size, then moves the window and its items.
 */
#include "ui/dialog_layout_win32.h"

namespace tw {

bool LoadDialogLayout(DialogLayout& layout, HINSTANCE module, HWND mainWindow, LPCWSTR name) {
    layout = {};
    HRSRC found = FindResourceW(module, name, MAKEINTRESOURCEW(5) /* RT_DIALOG */);
    if (!found) return false;
    HGLOBAL loaded = LoadResource(module, found);
    // The resource memory is locked in place, not copied, and needs no freeing here.
    const void* data = loaded ? LockResource(loaded) : nullptr;
    if (!data) return false;
    auto toPixels = [mainWindow](const UnitRect& units) {
        RECT rc{units.left, units.top, units.right, units.bottom};
        // MapDialogRect uses the main window's own dialog font, so the window must already exist.
        MapDialogRect(mainWindow, &rc);
        return UnitRect{rc.left, rc.top, rc.right, rc.bottom};
    };
    // The main window has a menu bar, hence the menu height.
    FrameMetrics frame{GetSystemMetrics(SM_CXDLGFRAME), GetSystemMetrics(SM_CXBORDER),
                       GetSystemMetrics(SM_CYCAPTION),  GetSystemMetrics(SM_CYMENUSIZE),
                       GetSystemMetrics(SM_CYDLGFRAME), GetSystemMetrics(SM_CYBORDER)};
    return ParseDialogTemplate(static_cast<const std::uint8_t*>(data),
                               SizeofResource(module, found), toPixels, frame, layout);
}

void ApplyDialogLayout(HWND mainWindow, const DialogLayout& portrait, const DialogLayout& landscape,
                       int width, int height) {
    const DialogLayout& layout = ChooseDialogLayout(portrait, landscape, width, height);
    if (layout.placements.empty()) return;
    RECT rc;
    GetWindowRect(mainWindow, &rc);
    // Keeps the top-left corner. Moves are made without repainting, and one full invalidate
    // follows them all.
    MoveWindow(mainWindow, rc.left, rc.top, layout.width, layout.height, FALSE);
    for (const auto& p : layout.placements)
        if (HWND item = GetDlgItem(mainWindow, p.id))
            MoveWindow(item, p.left, p.top, p.width, p.height, FALSE);
    InvalidateRect(mainWindow, nullptr, TRUE);
}

}  // namespace tw
