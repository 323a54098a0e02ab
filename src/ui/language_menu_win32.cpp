/*
 * Checks the language menu item whose base matches `base` and unchecks the rest; a null menu is
 * skipped.
 */
#include "ui/language_menu_win32.h"

#include "ui/languages.h"

namespace tw {

void TickLanguageMenu(HMENU menu, unsigned base) {
    if (!menu) return;
    for (const auto& entry : kLanguageCommands)
        CheckMenuItem(menu, entry.command,
                      MF_BYCOMMAND | (entry.base == base ? MF_CHECKED : MF_UNCHECKED));
}

}  // namespace tw
