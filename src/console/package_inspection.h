// -f PACKAGE -i: what a package offers, read without a controller.
#pragma once

#include "base/log_output.h"
#include "base/settings.h"
#include "console/command_line.h"
#include "console/json_events.h"

namespace tw {

// Opens the -f package with the password in force and lists its updates (or its folders),
// as console text, or as events when `json` is given. Returns the exit code: 0, or -1 when
// the package cannot be read.
int InspectPackage(const CommandLineOptions& options, Settings& settings, LogOutput& log,
                   JsonEvents* json);

}  // namespace tw
