#include "console/controller_runs.h"

#include <memory>
#include <new>
#include <optional>
#include <vector>

#include "base/shared_loop.h"
#include "base/text_format.h"
#include "console/console_boxes.h"
#include "console/console_progress.h"
#include "console/console_run.h"
#include "console/port_listing.h"
#include "console/port_log.h"
#include "console/run_events.h"
#include "protocol/model_names.h"

namespace tw {

namespace {

// One controller's run with its own log (prefixed with its port when there are several),
// its part of the event stream and its slot of the loop.
struct Lane {
    Lane(const std::wstring& port, bool prefixed, LogOutput& log, JsonEvents* json,
         SharedLoop::Slot& loop)
        : portLog(log, prefixed ? port + L": " : std::wstring()), slot(loop) {
        if (json) {
            events.emplace(*json, port, [&loop] { return loop.NowMs(); });
            tap.emplace(portLog, json, port);
        }
    }
    LogOutput& Log() { return tap ? static_cast<LogOutput&>(*tap) : portLog; }

    PortLog portLog;
    std::optional<RunEvents> events;
    std::optional<ErrorTap> tap;
    SharedLoop::Slot& slot;
    std::unique_ptr<ConsoleBoxes> boxes;
    std::unique_ptr<ConsoleRun> run;
};

std::wstring ModelText(unsigned model) {
    if (model == 0) return L"-";
    const auto name = ModelName(model);
    return Format(L"%s (%u)", name ? *name : std::wstring(L"unknown"), model);
}

void WriteTable(LogOutput& log, const std::vector<std::unique_ptr<Lane>>& lanes,
                const std::vector<int>& codes) {
    std::size_t width = 4;
    for (const auto& lane : lanes) width = std::max(width, lane->run->Port().size());
    auto row = [&](const std::wstring& port, const std::wstring& platform,
                   const std::wstring& model, const std::wstring& result, int level) {
        std::wstring line = port + std::wstring(width + 2 - port.size(), L' ') + platform;
        line += std::wstring(platform.size() < 10 ? 10 - platform.size() : 1, L' ') + model;
        line += std::wstring(model.size() < 18 ? 18 - model.size() : 1, L' ');
        log.Write(0, line);
        log.Line(level, result);
    };
    log.Write(0, L"\r\n");
    row(L"Port", L"Platform", L"Model", L"Result", 0);
    for (std::size_t i = 0; i < lanes.size(); ++i) {
        const DeviceInfo& device = lanes[i]->run->Identified();
        const bool ok = codes[i] == 0;
        row(lanes[i]->run->Port(), device.platform ? Format(L"%u", device.platform) : L"-",
            ModelText(device.model), ok ? L"OK" : L"FAILED", ok ? 0 : 2);
    }
}

}  // namespace

int RunControllers(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                   Settings& settings, LogOutput& log, JsonEvents* json, bool periodicPortSearch,
                   StopRequests* stops) {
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
        auto lane = std::make_unique<Lane>(port, several, progressLog, json, shared.AddSlot());
        lane->boxes = std::make_unique<ConsoleBoxes>(lane->Log());
        // Several controllers never follow a port of their own choosing.
        const ConsoleDeps deps{lane->slot,
                               serial,
                               settings,
                               *lane->boxes,
                               *lane->boxes,
                               progress,
                               options,
                               port,
                               lane->events ? &*lane->events : nullptr,
                               periodicPortSearch && !several,
                               (*devices)[i]};
        lane->run = std::make_unique<ConsoleRun>(deps);
        lanes.push_back(std::move(lane));
    }
    for (const auto& lane : lanes) lane->run->Start();

    // A stop concerns the whole run: said once, under the -c text.
    ErrorTap runLog(progressLog, json, options.port);
    std::optional<int> stopCode;
    auto stopAll = [&](const TextRef& message, int code) {
        if (stopCode) return;
        stopCode = code;
        runLog.Line(2, message);
        for (const auto& lane : lanes) lane->run->Stop(code);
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

    std::vector<int> codes;
    bool allSucceeded = true;
    for (const auto& lane : lanes) {
        codes.push_back(lane->run->Conclude(lane->slot.ExitCode().value_or(loopEnd)));
        allSucceeded = allSucceeded && codes.back() == 0;
    }
    if (!several) return stopCode.value_or(codes.front());
    WriteTable(progressLog, lanes, codes);
    const int code =
        stopCode.value_or(static_cast<int>(allSucceeded ? ExitCode::Success : ExitCode::Failure));
    if (json) {
        nlohmann::ordered_json controllers = nlohmann::ordered_json::array();
        for (std::size_t i = 0; i < lanes.size(); ++i) {
            const DeviceInfo& device = lanes[i]->run->Identified();
            controllers.push_back({{"port", JsonString(lanes[i]->run->Port())},
                                   {"platform", device.platform},
                                   {"model", device.model},
                                   {"exit", codes[i]}});
        }
        json->Emit("summary", options.port, {{"exit", code}, {"controllers", controllers}});
    }
    return code;
}

}  // namespace tw
