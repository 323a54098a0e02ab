// Persisted settings: (subkey, value name) -> string. The registry on Windows
// (HKCU "Software\Valtorin\Tarnwick"); on Linux a JSON file under
// $XDG_CONFIG_HOME/valtorin/tarnwick/, written atomically.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace tw {

class Settings {
  public:
    virtual ~Settings() = default;
    // Empty subkey: the program's own key. nullopt when the value does not exist.
    virtual std::optional<std::wstring> Read(const std::wstring& subkey,
                                             const std::wstring& name) const = 0;
    virtual bool Write(const std::wstring& subkey, const std::wstring& name,
                       const std::wstring& value) = 0;
    // What the store had to do that the user must hear of (a damaged store set aside), each
    // told once: the texts not taken before.
    virtual std::vector<std::wstring> TakeNotices() { return {}; }
};

// The platform's settings store.
std::unique_ptr<Settings> MakeSystemSettings();

// Settings held in memory only (tests, and the fallback when no store can be opened).
class MemorySettings;

}  // namespace tw
