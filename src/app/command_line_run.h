// The command-line face on a platform without the window: the same main-window logic driven
// through the in-memory controls, on this platform's event loop and serial ports.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "base/settings.h"
#include "base/stop_requests.h"
#include "base/wall_clock.h"
#include "console/command_line.h"
#include "serial/serial_port.h"

namespace tw {

// Scans and checks the command line (see ParseCommandLine). With -j the console text goes to
// standard error, and a refused command line still gives its stream an error and a summary.
bool ParseOptions(const std::vector<std::wstring>& args, CommandLineOptions& options);

// Says on the console what the settings store had to do (a damaged file set aside).
void TellSettingsNotices(Settings& settings, LogOutput& log);

// Makes the language the window was last set to current.
void UseStoredLanguage(const Settings& settings);

// Runs the job the options describe with this platform's loop, ports and settings; returns
// the exit code (-1 or 0).
int RunCommandLineJob(const CommandLineOptions& options);

// The same on given services (tests run it in virtual time against the simulator).
// `periodicPortSearch`: whether the 500 ms port search runs, as in the window (Windows).
// `stops`: the system's requests to stop, which end the run in order. `clock`: the time of day
// the service records give (-R); null: the system's.
int RunCommandLineJob(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                      Settings& settings, LogOutput& log, bool periodicPortSearch = false,
                      StopRequests* stops = nullptr, const WallClock& clock = nullptr);

// Runs `job` (a process's work from its command line) to an end that is said: an exception it
// lets out (lack of memory above all) becomes an error on the console and, with -j, an error
// event and a summary, and the exit code -1. The temporary files are removed either way.
int RunGuarded(const CommandLineOptions& options, const std::function<int()>& job);

}  // namespace tw
