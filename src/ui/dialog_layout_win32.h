// Reading the main window's layouts from its templates and switching between them.
#pragma once

#include <windows.h>

#include "ui/dialog_layout.h"

namespace tw {

// Reads template `name` (RT_DIALOG) of `module`, converting dialog units with the live main
// window's conversion. False, with `layout` left empty, when the template can't be read.
bool LoadDialogLayout(DialogLayout& layout, HINSTANCE module, HWND mainWindow, LPCWSTR name);

// For WM_DISPLAYCHANGE: resizes the window in place and moves each control to the chosen
// layout's placement, then repaints. An empty layout changes nothing.
void ApplyDialogLayout(HWND mainWindow, const DialogLayout& portrait, const DialogLayout& landscape,
                       int width, int height);

}  // namespace tw
