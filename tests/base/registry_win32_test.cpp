// The registry store, in the test prefix's HKCU.
#include <gtest/gtest.h>
#include <windows.h>

#include "base/settings.h"
#include "base/settings_keys.h"

namespace tw {
namespace {

// Writes go through the helper and reads through the store, so both must agree on where a value
// lives. An empty subkey addresses the store's root, and a missing value and a missing subkey both
// read as an empty optional rather than as an error.
TEST(RegistrySettings, WritesStringValuesAndReadsThemBack) {
    auto settings = MakeSystemSettings();
    const std::wstring subkey = L"Test Entry";
    EXPECT_TRUE(WriteRegistryString(*settings, subkey, L"Use Lua", L"Yes"));
    EXPECT_TRUE(WriteRegistryString(*settings, L"", L"Top", L"Français"));
    EXPECT_EQ(settings->Read(subkey, L"Use Lua"), L"Yes");
    EXPECT_EQ(settings->Read(L"", L"Top"), L"Français");
    EXPECT_FALSE(settings->Read(subkey, L"Missing").has_value());
    EXPECT_FALSE(settings->Read(L"No Such Key", L"Use Lua").has_value());

    // The key is opened here with the system's own call, to check that the value is stored as
    // REG_SZ and not only that it comes back through the store.
    HKEY key;
    ASSERT_EQ(RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Valtorin\\Tarnwick\\Test Entry", 0,
                            KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    EXPECT_EQ(RegQueryValueExW(key, L"Use Lua", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_EQ(type, static_cast<DWORD>(REG_SZ));
    RegCloseKey(key);
    // Removing the subkey and the root value leaves the next run starting empty. RegDeleteKeyW
    // only removes a key that has no subkeys, which holds for this one.
    RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\Valtorin\\Tarnwick\\Test Entry");
    RegDeleteKeyValueW(HKEY_CURRENT_USER, L"Software\\Valtorin\\Tarnwick", L"Top");
}

}  // namespace
}  // namespace tw
