// Every stored setting's subkey and value name, with the read limits and the typed helpers
// the rest of the program goes through.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

#include "base/settings.h"

namespace tw::keys {

// Subkeys. An update entry's own choices live under a subkey named after the entry.
inline constexpr wchar_t kSettings[] = L"Settings";
inline constexpr wchar_t kUpdates[] = L"Updates";  // value name: the package file's base name

// Values of "Settings".
inline constexpr wchar_t kZpk[] = L"ZPK";
inline constexpr wchar_t kLua[] = L"Lua";  // "0" none, "1" from file
inline constexpr wchar_t kLuaPath[] = L"Lua Path";
inline constexpr wchar_t kStandbyOptions[] = L"Custom Standby Image Options";  // "0", "1", "2"
inline constexpr wchar_t kStandbyPath[] = L"Custom Standby Image Path";
inline constexpr wchar_t kStandbyImage[] = L"Custom Standby Image";
inline constexpr wchar_t kLanguage[] = L"Language";
inline constexpr wchar_t kPackagePassword[] = L"Package Password";  // overrides the built-in one

// Values under an update entry's subkey. Each component's "Use ..." value ("Yes" / "No") is
// named in the window's table of component boxes.
inline constexpr wchar_t kConfigDirection[] =
    L"Config Direction";  // "No change", "Restore", "Save"
inline constexpr wchar_t kConfigFile[] = L"Config File";
inline constexpr wchar_t kCategories[] = L"Categories";  // group keys, each followed by a blank

// Read limits: the size of the buffer a value is read into, in characters, terminator
// included. A longer value reads as missing, as the registry refuses data that does not fit.
// Most were sized in bytes; those are halved.
inline constexpr std::size_t kLimitZpk = 32766 / 2;
inline constexpr std::size_t kLimitLuaPath = 32766 / 2;
inline constexpr std::size_t kLimitStandbyImage = 32766 / 2;
inline constexpr std::size_t kLimitStandbyPath = 32767 / 2;
inline constexpr std::size_t kLimitUpdates = 511 / 2;
inline constexpr std::size_t kLimitLanguage = 127 / 2;
inline constexpr std::size_t kLimitUse = 31 / 2;
inline constexpr std::size_t kLimitNumber = 63 / 2;
inline constexpr std::size_t kLimitConfigDirection = 63;
inline constexpr std::size_t kLimitConfigFile = 32767;
inline constexpr std::size_t kLimitCategories = 1023;

}  // namespace tw::keys

namespace tw {

// The value when it exists and fits in `limit` characters (terminator included); nullopt
// otherwise. Failures are silent: callers treat them as a missing value.
std::optional<std::wstring> ReadRegistryString(const Settings& settings, const std::wstring& subkey,
                                               const std::wstring& name, std::size_t limit);
// A numeric value of "Settings" read as an integer literal with automatic base (decimal,
// leading 0 octal, 0x hexadecimal); 0 when missing or not a number.
std::int32_t ReadRegistryNumber(const Settings& settings, const std::wstring& name);
// False on failure, which nobody reports.
bool WriteRegistryString(Settings& settings, const std::wstring& subkey, const std::wstring& name,
                         const std::wstring& value);

// The typed values. Every value the program reads back goes through one of them, so a value
// too long for its buffer reads as missing wherever it is read.
inline std::optional<std::wstring> ReadZpkPath(const Settings& s) {
    return ReadRegistryString(s, keys::kSettings, keys::kZpk, keys::kLimitZpk);
}
inline std::optional<std::wstring> ReadLuaPath(const Settings& s) {
    return ReadRegistryString(s, keys::kSettings, keys::kLuaPath, keys::kLimitLuaPath);
}
inline std::optional<std::wstring> ReadStandbyPath(const Settings& s) {
    return ReadRegistryString(s, keys::kSettings, keys::kStandbyPath, keys::kLimitStandbyPath);
}
inline std::optional<std::wstring> ReadStandbyImage(const Settings& s) {
    return ReadRegistryString(s, keys::kSettings, keys::kStandbyImage, keys::kLimitStandbyImage);
}
inline std::optional<std::wstring> ReadLanguage(const Settings& s) {
    return ReadRegistryString(s, keys::kSettings, keys::kLanguage, keys::kLimitLanguage);
}
// The site's own package password (the password's own rules cut it to length).
inline std::optional<std::wstring> ReadPackagePassword(const Settings& s) {
    return s.Read(keys::kSettings, keys::kPackagePassword);
}
inline std::int32_t ReadLuaChoice(const Settings& s) {
    return ReadRegistryNumber(s, keys::kLua);
}
inline std::int32_t ReadStandbyOptions(const Settings& s) {
    return ReadRegistryNumber(s, keys::kStandbyOptions);
}
// The update chosen for a package, by the package file's base name.
inline std::optional<std::wstring> ReadChosenUpdate(const Settings& s,
                                                    const std::wstring& packageBaseName) {
    return ReadRegistryString(s, keys::kUpdates, packageBaseName, keys::kLimitUpdates);
}
// A component's "Use ..." value of an update entry.
inline std::optional<std::wstring> ReadUseValue(const Settings& s, const std::wstring& entry,
                                                const wchar_t* name) {
    return ReadRegistryString(s, entry, name, keys::kLimitUse);
}
inline std::optional<std::wstring> ReadConfigDirection(const Settings& s,
                                                       const std::wstring& entry) {
    return ReadRegistryString(s, entry, keys::kConfigDirection, keys::kLimitConfigDirection);
}
inline std::optional<std::wstring> ReadConfigFile(const Settings& s, const std::wstring& entry) {
    return ReadRegistryString(s, entry, keys::kConfigFile, keys::kLimitConfigFile);
}
inline std::optional<std::wstring> ReadCategories(const Settings& s, const std::wstring& entry) {
    return ReadRegistryString(s, entry, keys::kCategories, keys::kLimitCategories);
}

}  // namespace tw
