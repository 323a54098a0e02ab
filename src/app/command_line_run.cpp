#include "app/command_line_run.h"

#include "console/console_boxes.h"
#include "console/console_progress.h"
#include "console/console_run.h"
#include "ui/languages.h"

namespace tw {

int RunCommandLineJob(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                      Settings& settings, LogOutput& log, bool periodicPortSearch) {
    // The console speaks the language the window was last set to.
    const unsigned previousLanguage = LanguageBase();
    SetLanguageBase(StoredLanguageBase(settings));
    ConsoleProgress progress([&loop] { return loop.NowMs(); }, ConsoleIsTerminal());
    ProgressAwareLog progressLog(log, progress);
    ConsoleBoxes console(progressLog);
    ConsoleDeps deps{loop, serial, settings, console, console, progress, options};
    deps.periodicPortSearch = periodicPortSearch;
    int code = static_cast<int>(ExitCode::Failure);
    {
        ConsoleRun run(deps);
        loop.SetSink(&run);
        if (run.Start()) code = run.Conclude(loop.Run());
        loop.SetSink(nullptr);
    }
    SetLanguageBase(previousLanguage);
    return code;
}

}  // namespace tw
