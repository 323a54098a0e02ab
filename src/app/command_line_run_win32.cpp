#include <cstdlib>
#include <cstring>

#include "app/command_line_run.h"
#include "base/stop_requests_win32.h"
#include "base/win32_loop_win32.h"
#include "driver/driver_installer_win32.h"

namespace tw {

namespace {

// Windows keeps the window's 500 ms port search; under Wine, which lists and opens its COM
// ports differently, the window skips it and so does the console. TARNWICK_PORT_SEARCH=1 (or 0)
// decides instead, so that the search can be tried under Wine too.
bool PeriodicPortSearch() {
    if (const char* wanted = std::getenv("TARNWICK_PORT_SEARCH"))
        return std::strcmp(wanted, "0") != 0;
    return WineVersion().empty();
}

}  // namespace

int RunCommandLineJob(const CommandLineOptions& options) {
    Win32Loop loop;
    ConsoleStops stops(loop);
    std::unique_ptr<SerialSystem> serial = MakeSystemSerial();
    std::unique_ptr<Settings> settings = MakeSystemSettings();
    ConsoleLog log;
    return RunCommandLineJob(options, loop, *serial, *settings, log, PeriodicPortSearch(), &stops);
}

}  // namespace tw
