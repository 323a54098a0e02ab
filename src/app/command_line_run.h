// The command-line face on a platform without the window: the same main-window logic driven
// through the in-memory controls, on this platform's event loop and serial ports.
#pragma once

#include "app/command_line.h"

namespace tw {

// Runs the job the options describe; returns the exit code (-1 or 0).
int RunCommandLineJob(const CommandLineOptions& options);

}  // namespace tw
