// The stable codes of the failures a run can meet, for the event stream: a script tells one
// failure from another by its code, whatever the console's language.
#pragma once

#include <optional>
#include <string>

#include "serial/serial_port.h"
#include "text_ids.h"

namespace tw {

// The code of an error said by this text, if it is one.
std::optional<std::string> ErrorCodeOf(TextId id);

// Errors said outside the texts' tables.
inline constexpr char kErrorPortNotValid[] = "port-not-valid";
inline constexpr char kErrorUpdateNotFound[] = "update-not-found";

// A port that could not be opened, by its reason: "port-not-found", "port-permission-denied",
// "port-busy", "port-not-a-terminal", else "port-not-valid".
const char* PortErrorCode(PortFailure failure);

}  // namespace tw
