/*
 * Picks the settings file's folder from XDG_CONFIG_HOME or HOME, falling back to a .config
 * relative to the working directory when neither is set, and keeps the settings there through
 * FileSettings.
 */
#include <cstdlib>

#include "base/file_settings.h"

namespace tw {

// $XDG_CONFIG_HOME/valtorin/tarnwick/settings.json, ~/.config when the variable is unset.
std::unique_ptr<Settings> MakeSystemSettings() {
    std::filesystem::path base;
    if (const char* xdg = std::getenv("XDG_CONFIG_HOME"); xdg && *xdg) {
        base = xdg;
    } else if (const char* home = std::getenv("HOME"); home && *home) {
        base = std::filesystem::path(home) / ".config";
    } else {
        base = ".config";
    }
    return std::make_unique<FileSettings>(base / "valtorin" / "tarnwick" / "settings.json");
}

}  // namespace tw
