// The three languages: the language menu's commands, the start-up choice, and switching the
// main window's texts over to another language.
#pragma once

#include <functional>
#include <optional>
#include <string>

#include "base/settings.h"
#include "ui/controls.h"

namespace tw {

// Language menu commands and their string bases, in command order.
struct LanguageCommand {
    unsigned command;
    unsigned base;
};
inline constexpr LanguageCommand kLanguageCommands[] = {{110, 1000}, {120, 2000}, {130, 3000}};

// The base of a language menu command; nullopt for any other command.
std::optional<unsigned> LanguageBaseForCommand(unsigned command);

// The language stored as "Language": the base whose own name (offset 0) equals the stored
// text exactly; English when there is none or nothing matches.
unsigned StoredLanguageBase(const Settings& settings);

// "Room Controller Tarnwick 3.2.0-..." in the current language.
std::wstring MainWindowTitle();

// The parts of a language switch that depend on the main window's own state.
struct LanguageHooks {
    std::function<void(unsigned base)> tickMenu;  // tick the item of `base`, untick the others
    std::function<void()> refreshLabels;          // model, device information and status
    std::function<void()> refillCategories;       // category list, then the stored selection
};

// Makes `base` current and re-captions the main window (control 0 is the window itself):
// title, the translated controls, menu, labels; stores the language's name as "Language" and
// refills the categories. Returns the language's name (empty when it does not load).
std::wstring SetLanguage(unsigned base, Controls& controls, Settings& settings,
                         const LanguageHooks& hooks = {});

}  // namespace tw
