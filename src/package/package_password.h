// The package password: one text for all packages, built at run time from a scrambled table so
// it never appears in the program in plain form. A setting or the environment can replace it.
#pragma once

#include <string>

namespace tw {

class Settings;

inline constexpr std::size_t kPackagePasswordLength = 39;
// The password edit accepts this many characters.
inline constexpr std::size_t kPackagePasswordMaxInput = 126;

// The built-in password.
std::wstring BuiltInPackagePassword();

// The password in force: the environment variable TARNWICK_PACKAGE_PASSWORD, else the value
// "Package Password" in the subkey "Settings", else the built-in one. Never log it.
std::wstring PackagePassword(const Settings& settings);

}  // namespace tw
