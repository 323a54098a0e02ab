// The language menu of the Win32 window.
#pragma once

#include <windows.h>

namespace tw {

// Ticks the language menu item of `base` and unticks the others.
void TickLanguageMenu(HMENU menu, unsigned base);

}  // namespace tw
