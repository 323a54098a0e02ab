/*
 * Stores settings as string values in the current user's registry under the program's root key,
 * with one registry key per subkey. Each Read and Write opens its key through Key, which closes it
 * on leaving scope, and builds the key's path with KeyPath.
 */
#include <windows.h>

#include <vector>

#include "base/settings.h"

namespace tw {

namespace {

constexpr wchar_t kRoot[] = L"Software\\Valtorin\\Tarnwick";
constexpr std::size_t kMaxKeyPath = 1023;

// Example: subkey "Updates" gives the root, a backslash and "Updates", while an empty subkey gives
// the root alone. A path over 1023 characters is cut to that length.
std::wstring KeyPath(const std::wstring& subkey) {
    std::wstring path = kRoot;
    if (!subkey.empty()) path += L"\\" + subkey;
    if (path.size() > kMaxKeyPath) path.resize(kMaxKeyPath);
    return path;
}

class Key {
  public:
    explicit Key(HKEY key = nullptr) : key_(key) {}
    ~Key() {
        if (key_) RegCloseKey(key_);
    }
    Key(const Key&) = delete;
    Key& operator=(const Key&) = delete;
    // Lets the Reg*Ex calls write the opened key into this object, so the destructor closes it
    // even when a later step fails.
    HKEY* Out() { return &key_; }
    HKEY Get() const { return key_; }

  private:
    HKEY key_;
};

// Every value is a string, numbers included: HKCU "Software\Valtorin\Tarnwick[\subkey]".
class RegistrySettings : public Settings {
  public:
    std::optional<std::wstring> Read(const std::wstring& subkey,
                                     const std::wstring& name) const override {
        Key key;
        if (RegOpenKeyExW(HKEY_CURRENT_USER, KeyPath(subkey).c_str(), 0, KEY_READ, key.Out()) !=
            ERROR_SUCCESS)
            return std::nullopt;
        // The first query asks only for the size in bytes; the second fills a buffer of that size.
        DWORD size = 0;
        if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr, nullptr, &size) !=
            ERROR_SUCCESS)
            return std::nullopt;
        // The value's type is not checked; a zero-filled buffer keeps odd or unterminated
        // data terminated.
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 2, 0);
        // If the value grew between the two queries, this query fails and the value reads as
        // missing.
        if (RegQueryValueExW(key.Get(), name.c_str(), nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buffer.data()), &size) != ERROR_SUCCESS)
            return std::nullopt;
        // The string stops at the first NUL, so only the text before an embedded zero is returned.
        return std::wstring(buffer.data());
    }

    bool Write(const std::wstring& subkey, const std::wstring& name,
               const std::wstring& value) override {
        Key key;
        // Creates the key and any missing parent keys first, so a write into a new update entry's
        // subkey succeeds.
        if (RegCreateKeyExW(HKEY_CURRENT_USER, KeyPath(subkey).c_str(), 0, nullptr, 0, KEY_WRITE,
                            nullptr, key.Out(), nullptr) != ERROR_SUCCESS)
            return false;
        // Characters only, without the terminator.
        DWORD bytes = static_cast<DWORD>(value.size() * sizeof(wchar_t));
        return RegSetValueExW(key.Get(), name.c_str(), 0, REG_SZ,
                              reinterpret_cast<const BYTE*>(value.c_str()), bytes) == ERROR_SUCCESS;
    }
};

}  // namespace

std::unique_ptr<Settings> MakeSystemSettings() {
    return std::make_unique<RegistrySettings>();
}

}  // namespace tw
