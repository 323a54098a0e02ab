#include "app/command_line_run.h"

#include "base/exit_code.h"
#include "console/controller_runs.h"
#include "console/json_events.h"
#include "console/package_inspection.h"
#include "ui/languages.h"

namespace tw {

bool ParseOptions(const std::vector<std::wstring>& args, CommandLineOptions& options) {
    // The console text leaves standard output to the event stream as soon as -j is seen, so
    // that even a refused command line keeps standard output parseable.
    bool json = false;
    for (const std::wstring& a : args) json = json || a == L"-j";
    if (json) ConsoleTextToStandardError();
    std::wstring said;
    auto out = [&said](const std::wstring& text) {
        ConsoleWrite(text);
        said += text;
    };
    if (ParseCommandLine(args, options, out)) {
        if (options.json) ConsoleTextToStandardError();
        return true;
    }
    // An error is bold; -h and -v print their texts only.
    if ((json || options.json) && said.rfind(L"\x1b[1m", 0) == 0) {
        JsonEvents events;
        events.Emit("error", std::nullopt,
                    {{"code", "options"}, {"message", JsonString(PlainMessage(said))}});
        events.Emit("summary", std::nullopt,
                    {{"exit", -1}, {"controllers", nlohmann::ordered_json::array()}});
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
                      Settings& settings, LogOutput& log, bool periodicPortSearch) {
    // The console speaks the language the window was last set to.
    const unsigned previousLanguage = LanguageBase();
    UseStoredLanguage(settings);
    TellSettingsNotices(settings, log);
    std::optional<JsonEvents> json;
    if (options.json) json.emplace();
    int code = static_cast<int>(ExitCode::Failure);
    if (options.inspect) {
        code = InspectPackage(options, settings, log, json ? &*json : nullptr);
    } else {
        code = RunControllers(options, loop, serial, settings, log, json ? &*json : nullptr,
                              periodicPortSearch);
    }
    TellSettingsNotices(settings, log);
    SetLanguageBase(previousLanguage);
    return code;
}

}  // namespace tw
