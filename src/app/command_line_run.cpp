#include "app/command_line_run.h"
#include "app/log_output.h"

namespace tw {

int RunCommandLineJob(const CommandLineOptions& options) {
    ConsoleWrite(2, L"Requested communications port not valid: " + options.port.value_or(L"") + L"\r\n");
    return -1;
}

}  // namespace tw
