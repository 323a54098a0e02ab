#include "app/command_line_run.h"
#include "base/poll_loop_posix.h"
#include "base/stop_requests_posix.h"

namespace tw {

int RunCommandLineJob(const CommandLineOptions& options) {
    PollLoop loop;
    SignalStops stops(loop);
    std::unique_ptr<SerialSystem> serial = MakeSystemSerial();
    std::unique_ptr<Settings> settings = MakeSystemSettings();
    ConsoleLog log;
    // Device names need not be listed here: the port was named with -c.
    return RunCommandLineJob(options, loop, *serial, *settings, log, false, &stops);
}

}  // namespace tw
