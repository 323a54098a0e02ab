// The command-line face on a platform without the window: the same main-window logic driven
// through the in-memory controls, on this platform's event loop and serial ports.
#pragma once

#include "base/event_loop.h"
#include "base/log_output.h"
#include "base/settings.h"
#include "console/command_line.h"
#include "serial/serial_port.h"

namespace tw {

// Runs the job the options describe with this platform's loop, ports and settings; returns
// the exit code (-1 or 0).
int RunCommandLineJob(const CommandLineOptions& options);

// The same on given services (tests run it in virtual time against the simulator).
// `periodicPortSearch`: whether the 500 ms port search runs, as in the window (Windows).
int RunCommandLineJob(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                      Settings& settings, LogOutput& log, bool periodicPortSearch = false);

}  // namespace tw
