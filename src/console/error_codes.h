// The stable codes of the failures a run can meet, for the event stream: a script tells one
// failure from another by its code, whatever the console's language.
#pragma once

#include <optional>
#include <string>

namespace tw {

// The code of an error the log shows with this text (in the current language), if it is one.
std::optional<std::string> ErrorCodeOf(const std::wstring& text);

// Errors said outside the texts' tables.
inline constexpr char kErrorPortNotValid[] = "port-not-valid";
inline constexpr char kErrorUpdateNotFound[] = "update-not-found";

}  // namespace tw
