#include "console/controller_runs.h"

#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/shared_loop.h"
#include "base/text_format.h"
#include "console/console_progress.h"
#include "console/controller_lanes.h"
#include "console/port_listing.h"

namespace tw {

int RunControllers(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                   Settings& settings, LogOutput& log, JsonEvents* json, bool periodicPortSearch,
                   StopRequests* stops, const ServiceRecorder* record) {
    const std::vector<std::wstring> ports = PortList(options);
    const bool several = ports.size() > 1;
    // Identities are turned into ports before any run starts: none is refused halfway.
    const std::optional<std::vector<std::wstring>> devices =
        ResolvePortList(ports, serial, log, json);
    if (!devices) {
        if (json) EmitFailedSummary(*json, options.port);
        return static_cast<int>(ExitCode::Failure);
    }
    // One transfer line on a terminal; several controllers' would overwrite each other.
    ConsoleProgress progress([&loop] { return loop.NowMs(); }, !several && ConsoleIsTerminal());
    ProgressAwareLog progressLog(log, progress);
    SharedLoop shared(loop);
    std::vector<std::unique_ptr<Lane>> lanes;
    for (std::size_t i = 0; i < ports.size(); ++i) {
        const std::wstring& port = ports[i];
        auto lane =
            std::make_unique<Lane>(port, several, progressLog, json, shared.AddSlot(), record);
        ConsoleDeps deps = lane->Deps(serial, settings, progress, options, port, (*devices)[i]);
        // Several controllers never follow a port of their own choosing.
        deps.periodicPortSearch = periodicPortSearch && !several;
        lane->run = std::make_unique<ConsoleRun>(deps);
        lanes.push_back(std::move(lane));
    }
    for (const auto& lane : lanes) lane->Start();

    // A stop concerns the whole run: said once, under the -c text.
    ErrorTap runLog(progressLog, json, options.port);
    std::optional<int> stopCode;
    auto stopAll = [&](const TextRef& message, int code) {
        if (stopCode) return;
        stopCode = code;
        runLog.Line(2, message);
        for (const auto& lane : lanes) lane->Stop(code);
    };
    // Until the end of the run's report; meanwhile a request waits unread.
    struct Listening {
        StopRequests* stops;
        ~Listening() {
            if (stops) stops->Listen(nullptr);
        }
    } listening{stops};
    if (stops)
        stops->Listen([&](const StopRequest& request) {
            stopAll(Said(TextId::Interrupted, request.name), request.exitCode);
        });
    int loopEnd = static_cast<int>(ExitCode::Failure);
    try {
        loopEnd = shared.Run();
    } catch (const std::bad_alloc&) {
        // What the failed allocation would have held is not held: there is room to end well.
        stopAll(TextId::OutOfMemory, static_cast<int>(ExitCode::Failure));
    }

    std::vector<ControllerRow> rows;
    bool allSucceeded = true;
    for (const auto& lane : lanes) {
        rows.push_back({lane->run->Port(), lane->run->Identified(),
                        lane->Conclude(lane->slot.ExitCode().value_or(loopEnd))});
        allSucceeded = allSucceeded && rows.back().code == 0;
    }
    if (!several) return stopCode.value_or(rows.front().code);
    WriteControllerTable(progressLog, rows);
    const int code =
        stopCode.value_or(static_cast<int>(allSucceeded ? ExitCode::Success : ExitCode::Failure));
    if (json) EmitControllersSummary(*json, options.port, code, rows);
    return code;
}

}  // namespace tw
