#include "app/command_line_run.h"
#include "base/stop_requests_win32.h"
#include "base/win32_loop_win32.h"
#include "driver/driver_installer_win32.h"

namespace tw {

int RunCommandLineJob(const CommandLineOptions& options) {
    Win32Loop loop;
    ConsoleStops stops(loop);
    std::unique_ptr<SerialSystem> serial = MakeSystemSerial();
    std::unique_ptr<Settings> settings = MakeSystemSettings();
    ConsoleLog log;
    // Windows keeps the window's 500 ms port search; under Wine the window skips it too.
    return RunCommandLineJob(options, loop, *serial, *settings, log, WineVersion().empty(), &stops);
}

}  // namespace tw
