#include "app/command_line_run.h"

#include <new>

#include "base/exit_code.h"
#include "base/temp_files.h"
#include "base/text_format.h"
#include "console/controller_runs.h"
#include "console/json_events.h"
#include "console/package_inspection.h"
#include "console/port_listing.h"
#include "console/service_record.h"
#include "console/station.h"
#include "serial/platform_serial.h"
#include "serial/port_names.h"
#include "ui/languages.h"

namespace tw {

namespace {

// Says why the process ends: on the console and, with -j, as an error and the summary.
void TellFailure(const CommandLineOptions& options, const TextRef& message) {
    std::optional<JsonEvents> json;
    if (options.json) json.emplace();
    ConsoleLog console;
    ErrorTap tap(console, json ? &*json : nullptr, std::nullopt);
    tap.Line(2, message);
    if (json) EmitFailedSummary(*json, std::nullopt);
}

// Why no record can go to the -R file: what the path names, or another use the run has for it.
std::optional<TextRef> RecordRefusal(const CommandLineOptions& options) {
    if (auto refusal = RecordTargetRefusal(*options.recordFile)) return refusal;
    return RecordTargetClash(options);
}

}  // namespace

bool ParseOptions(const std::vector<std::wstring>& args, CommandLineOptions& options) {
    // The console text leaves standard output to the event stream as soon as -j is seen, so
    // that even a refused command line keeps standard output parseable.
    bool json = false;
    for (const std::wstring& a : args) json = json || a == L"-j";
    if (json) ConsoleTextToStandardError();
    std::wstring error;
    auto out = [&error](int level, const std::wstring& text) {
        ConsoleWrite(level, text);
        if (level == 2) error += text;
    };
    // Two spellings of one port ("ttyACM0", "/dev/ttyACM0", a link to it) are one controller.
    const std::unique_ptr<SerialSystem> serial = MakePlatformSerial();
    auto portKey = [&serial](const std::wstring& name) {
        return SamePortKey(serial->DevicePath(name));
    };
    if (ParseCommandLine(args, options, out, portKey)) {
        if (options.json) ConsoleTextToStandardError();
        return true;
    }
    // -h and -v print their texts only.
    if ((json || options.json) && !error.empty()) {
        JsonEvents events;
        events.Emit("error", std::nullopt,
                    {{"code", "options"}, {"message", JsonString(PlainMessage(error))}});
        EmitFailedSummary(events, std::nullopt);
    }
    return false;
}

void TellSettingsNotices(Settings& settings, LogOutput& log) {
    for (const std::wstring& notice : settings.TakeNotices()) log.Line(2, notice);
}

void UseStoredLanguage(const Settings& settings) {
    SetLanguageBase(StoredLanguageBase(settings));
}

int RunCommandLineJob(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                      Settings& settings, LogOutput& log, bool periodicPortSearch,
                      StopRequests* stops, const WallClock& clock) {
    // The console speaks the language the window was last set to.
    const unsigned previousLanguage = LanguageBase();
    UseStoredLanguage(settings);
    TellSettingsNotices(settings, log);
    std::optional<JsonEvents> json;
    if (options.json) json.emplace();
    JsonEvents* events = json ? &*json : nullptr;
    std::optional<ServiceRecorder> record;
    if (options.recordFile) record.emplace(options, clock ? clock : SystemWallClockMs);
    int code = static_cast<int>(ExitCode::Failure);
    if (options.listPorts) {
        code = ListSerialPorts(serial, log, events);
    } else if (options.inspect) {
        code = InspectPackage(options, settings, log, events);
    } else if (const auto refusal = options.recordFile ? RecordRefusal(options) : std::nullopt) {
        // A site relies on the record: no controller is served without one.
        ErrorTap(log, events, options.port).Line(2, *refusal);
        if (json) EmitFailedSummary(*json, options.port);
    } else if (options.station) {
        code = RunStation(options, loop, serial, settings, log, events, stops,
                          record ? &*record : nullptr);
    } else {
        code = RunControllers(options, loop, serial, settings, log, events, periodicPortSearch,
                              stops, record ? &*record : nullptr);
    }
    TellSettingsNotices(settings, log);
    SetLanguageBase(previousLanguage);
    return code;
}

int RunGuarded(const CommandLineOptions& options, const std::function<int()>& job) {
    int code = static_cast<int>(ExitCode::Failure);
    try {
        code = job();
    } catch (const std::exception& e) {
        RemoveTempFiles();
        try {
            TellFailure(options, dynamic_cast<const std::bad_alloc*>(&e)
                                     ? TextRef(TextId::OutOfMemory)
                                     : Said(TextId::UnexpectedFailure, FromUtf8(e.what())));
        } catch (const std::exception&) {
            // Not even that could be said: the exit code still tells.
        }
    }
    RemoveTempFiles();
    return code;
}

}  // namespace tw
