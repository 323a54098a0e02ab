/*
 * Reads and writes settings values, applying the length limit that each typed reader in the header
 * passes.
 */
#include "base/settings_keys.h"

#include <cwchar>

namespace tw {

std::optional<std::wstring> ReadRegistryString(const Settings& settings, const std::wstring& subkey,
                                               const std::wstring& name, std::size_t limit) {
    auto value = settings.Read(subkey, name);
    // The terminator counts: with a limit of 31, a value of 30 characters is kept and one of 31
    // reads as missing.
    if (!value || value->size() + 1 > limit) return std::nullopt;
    return value;
}

std::int32_t ReadRegistryNumber(const Settings& settings, const std::wstring& name) {
    auto text = ReadRegistryString(settings, keys::kSettings, name, keys::kLimitNumber);
    if (!text) return 0;
    // Base 0 picks decimal, octal or hex from the prefix. Trailing text is ignored, so "12abc"
    // reads as 12 and "abc" as 0.
    long long value = std::wcstoll(text->c_str(), nullptr, 0);
    return static_cast<std::int32_t>(value);
}

bool WriteRegistryString(Settings& settings, const std::wstring& subkey, const std::wstring& name,
                         const std::wstring& value) {
    return settings.Write(subkey, name, value);
}

}  // namespace tw
