/*
 * Wraps each controller's ConsoleRun in a lane that has its own log, its loop slot, its optional
 * JSON events and its optional service record; then reports every lane's result as a table or a
 * JSON summary. Start, Stop and Conclude pass through to the run, with the record begun before
 * Start and written in Conclude.
 */
#include "console/controller_lanes.h"

#include <algorithm>

#include "base/text_format.h"
#include "protocol/model_names.h"

namespace tw {

Lane::Lane(const std::wstring& port, bool prefixed, LogOutput& log, JsonEvents* json,
           SharedLoop::Slot& loop, const ServiceRecorder* record)
    : portLog(log, prefixed ? port + L": " : std::wstring()), slot(loop), record(record) {
    if (json) {
        events.emplace(*json, port, [&loop] { return loop.NowMs(); });
        tap.emplace(portLog, json, port);
    }
    boxes = std::make_unique<ConsoleBoxes>(Log());
}

ConsoleDeps Lane::Deps(SerialSystem& serial, Settings& settings, ConsoleProgress& progress,
                       const CommandLineOptions& options, const std::wstring& port,
                       const std::wstring& device) {
    // The boxes object serves as both the log and the boxes, so an error already logged is not
    // printed again as a box; the periodic port search is off and the -b file comes from the
    // options.
    return ConsoleDeps{slot,    serial, settings,
                       *boxes,  *boxes, progress,
                       options, port,   events ? &*events : nullptr,
                       false,   device, std::nullopt};
}

void Lane::Start() {
    if (record) started = record->Begin();
    run->Start();
}

void Lane::Stop(int code) {
    // A run that had ended already keeps the code it ended with.
    if (!slot.ExitCode()) stoppedWith = code;
    run->Stop(code);
}

int Lane::Conclude(int code) {
    code = run->Conclude(code);
    // What a stopped run left undone (a kept configuration not restored yet) is said by its
    // conclusion; its code stays the one the process ends with.
    if (stoppedWith) code = *stoppedWith;
    const ServiceFacts facts = run->Facts();
    // Writing the record may change the code, and the summary comes after it so it carries the
    // final code.
    if (record) code = record->Write(facts, started, code, Log());
    if (events) events->Summary(code, facts.outcomes);
    return code;
}

std::wstring ModelText(unsigned model) {
    if (model == 0) return L"-";
    const auto name = ModelName(model);
    return Format(L"%s (%u)", name ? *name : std::wstring(L"unknown"), model);
}

void WriteControllerTable(LogOutput& log, const std::vector<ControllerRow>& rows) {
    // The port column is as wide as the longest port, and at least as wide as "Port"; e.g. ports
    // "COM5" and "ttyACM0" make it 7 plus 2 spaces.
    std::size_t width = 4;
    for (const ControllerRow& row : rows) width = std::max(width, row.port.size());
    auto line = [&](const std::wstring& port, const std::wstring& platform,
                    const std::wstring& model, const std::wstring& result, int level) {
        std::wstring text = port + std::wstring(width + 2 - port.size(), L' ') + platform;
        // Platform pads to 10 and model to 18 characters; a longer value still gets one space.
        text += std::wstring(platform.size() < 10 ? 10 - platform.size() : 1, L' ') + model;
        text += std::wstring(model.size() < 18 ? 18 - model.size() : 1, L' ');
        log.Write(0, text);
        log.Line(level, result);
    };
    log.Write(0, L"\r\n");
    line(L"Port", L"Platform", L"Model", L"Result", 0);
    for (const ControllerRow& row : rows) {
        const bool ok = row.code == 0;
        line(row.port, row.device.platform ? Format(L"%u", row.device.platform) : L"-",
             ModelText(row.device.model), ok ? L"OK" : L"FAILED", ok ? 0 : 2);
    }
}

void EmitControllersSummary(JsonEvents& json, const std::optional<std::wstring>& port, int code,
                            const std::vector<ControllerRow>& rows) {
    nlohmann::ordered_json controllers = nlohmann::ordered_json::array();
    for (const ControllerRow& row : rows)
        controllers.push_back({{"port", JsonString(row.port)},
                               {"platform", row.device.platform},
                               {"model", row.device.model},
                               {"exit", row.code}});
    json.Emit("summary", port, {{"exit", code}, {"controllers", controllers}});
}

}  // namespace tw
