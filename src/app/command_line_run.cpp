#include "app/command_line_run.h"

#include "app/console_progress.h"
#include "base/window_services.h"
#include "ui/languages.h"
#include "ui/main_wnd.h"

namespace tw {

namespace {
// The window's message boxes on the console: the box's text as an error line. The window logs
// some failures and then shows them in a box as well; such a text is not printed twice.
class ConsoleBoxes : public QuietWindowServices, public LogOutput {
  public:
    explicit ConsoleBoxes(LogOutput& log) : log_(log) {}
    void Write(int level, const TextRef& text) override {
        std::wstring resolved = text.Resolve();
        if (resolved != L"\r\n") lastError_ = level == 2 ? resolved : std::wstring();
        log_.Write(level, resolved);
    }
    int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) override {
        std::wstring resolved = text.Resolve();
        if (resolved != lastError_) Line(2, resolved);
        return QuietWindowServices::ShowMessage(caption, text, flags);
    }

  private:
    LogOutput& log_;
    std::wstring lastError_;
};
}  // namespace

int RunCommandLineJob(const CommandLineOptions& options, EventLoop& loop, SerialSystem& serial,
                      Settings& settings, LogOutput& log, bool periodicPortSearch) {
    // The console speaks the language the window was last set to.
    const unsigned previousLanguage = LanguageBase();
    SetLanguageBase(StoredLanguageBase(settings));
    ConsoleProgress progress([&loop] { return loop.NowMs(); }, ConsoleIsTerminal());
    CommandLineControls controls(progress);
    ProgressAwareLog progressLog(log, progress);
    ConsoleBoxes console(progressLog);
    MainWndDeps deps{loop, serial, controls, settings, console, console, &options};
    deps.periodicPortSearch = periodicPortSearch;
    int code = static_cast<int>(ExitCode::Failure);
    {
        MainWnd wnd(deps);
        loop.SetSink(&wnd);
        if (wnd.StartCommandLine()) {
            code = loop.Run();
            // However the run ended, say what became of each component it asked for.
            if (wnd.update->AnyRequested()) {
                wnd.update->WriteSummary();
                if (!wnd.update->AllRequestedSent()) code = static_cast<int>(ExitCode::Failure);
            }
        }
        loop.SetSink(nullptr);
    }
    SetLanguageBase(previousLanguage);
    return code;
}

}  // namespace tw
