// A service station (-w): waits for controllers to be plugged in and runs the job of the
// options on each one as soon as it appears, several at once on one loop. Each controller is
// known by its USB identity: its run follows it through its restarts, and a controller served
// with success is not served again when it is plugged in again. One verdict per controller,
// then a closing table as with several ports.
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

// Returns the exit code: 0 when every controller served succeeded (none served counts as
// success). The first request of `stops` takes no new controller and lets those in progress
// finish; the second cancels them, and the code is then the request's. `record`: each
// controller's service record is appended with it (-R).
int RunStation(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
               Settings& settings, LogOutput& log, JsonEvents* json, StopRequests* stops,
               const ServiceRecorder* record = nullptr);

}  // namespace tw
