/*
 * Supplies the password for encrypted packages: the built-in one is rebuilt on each call by XORing
 * a byte table with a mask, and a non-empty environment variable or setting replaces it, cut to
 * what the password edit accepts.
 */
#include "package/package_password.h"

#include <cstdint>
#include <cstdlib>

#include "base/settings.h"
#include "base/settings_keys.h"
#include "base/text_format.h"

namespace tw {

namespace {

const std::uint8_t kScrambled[kPackagePasswordLength] = {
    0xE9, 0xCE, 0xCA, 0xD5, 0xC6, 0x88, 0xFD, 0xF7, 0xEC, 0x8A, 0xF1, 0xD3, 0x90,
    0x84, 0xD6, 0x95, 0xEB, 0xD0, 0x9E, 0x86, 0xF5, 0xCC, 0x93, 0x83, 0xEF, 0xD4,
    0x9F, 0xE7, 0xEA, 0xC1, 0x94, 0x81, 0xE3, 0xD7, 0x91, 0x8D, 0xFF, 0xC4, 0x96,
};
// Volatile, so the optimiser cannot fold the plain text back into the program.
volatile std::uint8_t g_mask = 0xA7;

// Text longer than kPackagePasswordMaxInput is cut to it, so 200 characters become 126; shorter
// text is returned as it is.
std::wstring Limit(std::wstring text) {
    if (text.size() > kPackagePasswordMaxInput) text.resize(kPackagePasswordMaxInput);
    return text;
}

}  // namespace

std::wstring BuiltInPackagePassword() {
    std::wstring password(kPackagePasswordLength, L'\0');
    for (std::size_t i = 0; i < kPackagePasswordLength; ++i)
        password[i] = static_cast<wchar_t>(kScrambled[i] ^ g_mask);
    return password;
}

std::wstring PackagePassword(const Settings& settings) {
    // An empty variable counts as unset and falls through to the setting.
    if (const char* env = std::getenv("TARNWICK_PACKAGE_PASSWORD"); env && *env)
        return Limit(Widen(env));
    if (auto value = ReadPackagePassword(settings); value && !value->empty()) return Limit(*value);
    return BuiltInPackagePassword();
}

}  // namespace tw
