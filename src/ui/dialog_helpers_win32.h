// Message boxes, the file dialogs and the language menu's ticks.
#pragma once

#include <windows.h>

#include <optional>
#include <string>

#include "base/log_output.h"

namespace tw {

// A message box. Caption and text are string ids or strings; a caption id of 0 means none.
// The owner is used only while it is still a window (the helper also serves the console face
// before any window exists). A text given as a string is also written to `log` with its line
// end, at level 0; a text id is never logged. Returns the button pressed.
int ShowMessage(HWND owner, const TextRef& caption, const TextRef& text, UINT flags,
                LogOutput* log);

// The system's open-file dialog. `path` (of `size` characters) is zero-filled by the caller;
// on true it holds the chosen file's full path. `filter` is an id or a filter string with a
// NUL between description and pattern; `defaultExt` may be null.
bool AskOpenFileName(HWND owner, TextId titleId, const TextRef& filter, wchar_t* path,
                     const wchar_t* defaultExt, DWORD size, DWORD flags);

// The files the window asks for, each with its title, filter, default extension and flags.
enum class FileChoice {
    Package,        // "&ZPK Path..."
    CustomLua,      // custom Lua "&Browse "
    StandbyImage,   // standby "&Browse "
    BackupRestore,  // configuration "&Browse ", restore direction: the file must exist
    BackupSave,     // configuration "&Browse ", save direction: a save dialog
};
// The chosen path, or nullopt when the user cancelled.
std::optional<std::wstring> AskFileName(HWND owner, FileChoice choice);

}  // namespace tw
