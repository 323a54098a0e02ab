// Which options go together: the rules a scanned command line must keep before any job starts,
// checked in order, so the technician hears of the first one broken.
#pragma once

#include <optional>
#include <string>

#include "console/command_line.h"

namespace tw {

// What the first rule the options break says (without its line end); nullopt when they keep
// them all. `portKey` tells when two names are one port.
std::optional<std::wstring> BrokenOptionRule(const CommandLineOptions& o, const PortKey& portKey);

}  // namespace tw
