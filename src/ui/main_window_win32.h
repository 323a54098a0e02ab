// The main dialog on Windows: created from template 1 (landscape) or 2 (portrait), shown in
// window mode, hidden while a command-line job runs.
#pragma once

#include <windows.h>

namespace tw {

// Creates the main dialog and runs the message loop; returns the exit code.
int RunMainWindow(HINSTANCE instance);

}  // namespace tw
