// The command-line face of one controller: the controller on its port, identified, then the job
// the options describe (an update, a backup, a restore or the operational mode) run by its
// JobRun, with the console as the observer that prints it.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "base/event_loop.h"
#include "base/log_output.h"
#include "base/settings.h"
#include "base/window_services.h"
#include "console/command_line.h"
#include "console/console_progress.h"
#include "console/run_events.h"
#include "console/service_record.h"
#include "session/controller_session.h"
#include "session/job.h"
#include "session/job_run.h"
#include "session/port_search.h"

namespace tw {

struct ConsoleDeps {
    EventLoop& loop;
    SerialSystem& serial;
    Settings& settings;
    // The console's log, and what would be boxes.
    LogOutput& log;
    WindowServices& boxes;
    ConsoleProgress& progress;
    const CommandLineOptions& options;
    // This run's port (one of those -c names).
    std::wstring port;
    // The event stream's part of this controller (-j), if any.
    RunEvents* events = nullptr;
    // Whether the 500 ms port search runs (Windows, as in the window) and connects by itself.
    bool periodicPortSearch = false;
    // The port to open when -c named this one by its USB identity; empty: `port` itself.
    std::wstring device;
    // This controller's -b file when the run chose it (a station); none: from the options.
    std::optional<std::wstring> backupFile;
};

class ConsoleRun : private IdentityObserver,
                   private LineObserver,
                   private RunObserver,
                   private JobObserver {
  public:
    explicit ConsoleRun(const ConsoleDeps& deps);
    ~ConsoleRun() override;

    // Connects the -c port and starts identification; false when it cannot be opened, or the
    // job is refused before (the loop has been told to quit with -1).
    bool Start();
    // The run is stopped from outside (a signal, lack of memory): a transfer under way is
    // canceled as a user cancel is, the port closed, the temporary copies removed, and the
    // run's part of the loop quits with `code`.
    void Stop(int code);
    // After the loop ended with `code`: what became of each component the run asked for, and
    // the exit code to return. The stream's summary is the caller's to tell, once nothing more
    // can change the code (a service record that cannot be written).
    int Conclude(int code);
    // What the run's service record tells (-R).
    ServiceFacts Facts() const;

    const std::wstring& Port() const { return port_; }
    // What the controller reported when it was identified (kept after the port closes).
    const DeviceInfo& Identified() const { return identified_; }

    // A run ends when the controller has sent nothing for this long.
    static constexpr unsigned kSilenceMs = 60000;

  private:
    // The job the options describe, for this controller.
    Job JobOfOptions() const;
    // The name of this controller's -k file: its USB serial number, else its port's own name
    // ("ttyACM0", "COM5"), not the folders before it.
    std::wstring KeepOwner() const;
    void EndRun(ExitCode code);
    void SearchPorts();
    void ReopenVanishedPort();
    void OnPortBack();
    void Fail(const char* code, const TextRef& message);
    // The -c port could not be opened: the reason, and its code in the event stream.
    void FailPort(const PortOpenError& error);
    // This controller's -b file.
    std::wstring BackupPath() const;

    // IdentityObserver
    void OnIdentified() override;
    void OnPlatformChanged() override { jobRun_.OnPlatformChanged(); }
    void OnDisconnected(bool) override { jobRun_.OnDisconnected(); }
    // LineObserver
    void OnBusy(bool busy) override;
    void OnBootGaveUp(bool firmwareProblem) override { jobRun_.OnBootGaveUp(firmwareProblem); }
    // RunObserver
    void OnIdentifyIdle() override;
    void OnPortUnanswered() override;
    void OnSilent() override;
    void OnIdentityChanged() override;

    // JobObserver
    void Write(int level, const TextRef& text) override { log_.Write(level, text); }
    void OnProgress(std::uint32_t position, std::uint32_t total) override;
    void OnComponentStarted(int step, const std::wstring& source) override;
    void OnComponentFinished(int step, TransferResult result) override;
    void OnPointsCounted(const PointsCount& count) override;
    void OnPreviewed(const std::wstring& file, const RestorePreview& preview) override;
    void OnAlert(const SourceAlert& alert) override;
    void ShowError(const TextRef& caption, const TextRef& text) override;
    void OnUpdateNotFound(const TextRef& message) override;
    bool HoldPort() override;
    void OnRevisions(const DeviceInfo& before, const DeviceInfo& after) override;
    void OnKept(const std::wstring& file, unsigned saved, unsigned restored, unsigned refused,
                bool complete) override;
    void OnKeptFileDropped(const std::wstring& file) override;
    void OnJobEnded(ExitCode code) override { EndRun(code); }

    EventLoop& loop_;
    LogOutput& log_;
    WindowServices& boxes_;
    ConsoleProgress& progress_;
    const CommandLineOptions& options_;
    const std::wstring port_;
    const std::wstring device_;
    const std::optional<std::wstring> backupFile_;
    RunEvents* events_;
    bool periodicPortSearch_;

    ControllerSession session_;
    PortSearch search_;
    JobRun jobRun_;

    bool awaitingPort_ = false;  // the port vanished before the job: waiting for it
    DeviceInfo identified_;
    // What the service record needs that is known only as the run goes: the port's USB identity
    // while it is open, the backup once it is saved. Facts() adds the rest.
    ServiceFacts facts_;
};

}  // namespace tw
