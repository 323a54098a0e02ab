// A command-line job on every port -c names: one run per controller, all at once on one event
// loop. One controller's failure does not stop the others; with several, a closing table
// lists each port with its platform, model and result.
#pragma once

#include "base/event_loop.h"
#include "base/log_output.h"
#include "base/settings.h"
#include "base/stop_requests.h"
#include "console/command_line.h"
#include "console/json_events.h"
#include "console/service_record.h"
#include "serial/serial_port.h"

namespace tw {

// Returns the exit code: 0 only when every controller's job succeeded. `periodicPortSearch`
// (the window's 500 ms search, Windows) applies to a run on a single port only. A request of
// `stops` (if any), or lack of memory, stops every controller's run: said on the console and
// in the stream, then each one's summary as usual; the code is then the request's (-1 when
// memory ran out). `record`: each controller's service record is appended with it (-R).
int RunControllers(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                   Settings& settings, LogOutput& log, JsonEvents* json, bool periodicPortSearch,
                   StopRequests* stops = nullptr, const ServiceRecorder* record = nullptr);

}  // namespace tw
