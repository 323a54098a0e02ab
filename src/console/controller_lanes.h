// What several controllers' runs on one loop share: each run's lane (its log, prefixed with its
// port, its part of the event stream and its slot of the loop) and the closing table and
// summary that list every controller with its result.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "base/log_output.h"
#include "base/shared_loop.h"
#include "console/console_boxes.h"
#include "console/console_run.h"
#include "console/json_events.h"
#include "console/port_log.h"
#include "console/run_events.h"
#include "console/service_record.h"
#include "protocol/types.h"

namespace tw {

struct Lane {
    // `record`: the service record's writer (-R), if any.
    Lane(const std::wstring& port, bool prefixed, LogOutput& log, JsonEvents* json,
         SharedLoop::Slot& loop, const ServiceRecorder* record);
    LogOutput& Log() { return tap ? static_cast<LogOutput&>(*tap) : portLog; }
    // The run's dependencies on this lane (the run's port, and the device that carries it when
    // they differ).
    ConsoleDeps Deps(SerialSystem& serial, Settings& settings, ConsoleProgress& progress,
                     const CommandLineOptions& options, const std::wstring& port,
                     const std::wstring& device);
    // Starts the run (see ConsoleRun::Start), its record from now.
    void Start();
    // Stops the run from outside (a signal, lack of memory) with the code the process ends with.
    void Stop(int code);
    // Once the run's part of the loop has ended with `code`: the run's conclusion, its record,
    // then its summary in the stream, which tells the code the run ends with (a stopped run's,
    // the stop's).
    int Conclude(int code);

    PortLog portLog;
    std::optional<RunEvents> events;
    std::optional<ErrorTap> tap;
    SharedLoop::Slot& slot;
    std::unique_ptr<ConsoleBoxes> boxes;
    std::unique_ptr<ConsoleRun> run;
    const ServiceRecorder* record;
    ServiceStart started;
    std::optional<int> stoppedWith;  // the stop that ended the run, if one did
};

// One line of the closing table: a controller, what it reported and its run's exit code.
struct ControllerRow {
    std::wstring port;
    DeviceInfo device;
    int code = 0;
};

std::wstring ModelText(unsigned model);
void WriteControllerTable(LogOutput& log, const std::vector<ControllerRow>& rows);
// The stream's last line: the exit code and each controller's row.
void EmitControllersSummary(JsonEvents& json, const std::optional<std::wstring>& port, int code,
                            const std::vector<ControllerRow>& rows);

}  // namespace tw
