#include "app/command_line_run.h"
#include "app/win32_loop_win32.h"

namespace tw {

int RunCommandLineJob(const CommandLineOptions& options) {
    Win32Loop loop;
    std::unique_ptr<SerialSystem> serial = MakeSystemSerial();
    std::unique_ptr<Settings> settings = MakeSystemSettings();
    ConsoleLog log;
    return RunCommandLineJob(options, loop, *serial, *settings, log);
}

}  // namespace tw
