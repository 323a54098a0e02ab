// The command-line face of one controller: the controller on its port, identified, then the job
// the options describe (an update, a backup, a restore or the operational mode) run as an
// operation on its session, with the console as the reporter.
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
#include "console/kept_configuration.h"
#include "console/run_events.h"
#include "console/service_record.h"
#include "package/package.h"
#include "session/controller_session.h"
#include "session/mode_operation.h"
#include "session/points_operation.h"
#include "session/port_search.h"
#include "session/reporter.h"
#include "session/update_operation.h"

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
                   private Reporter,
                   private PackageView {
  public:
    explicit ConsoleRun(const ConsoleDeps& deps);
    ~ConsoleRun() override;

    // Connects the -c port and starts identification; false when it cannot be opened (the
    // loop has been told to quit with -1).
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
    // The machines start over with identification; the update's source is closed.
    void ReturnToIdle();
    void EndRun(ExitCode code);
    void SearchPorts();
    void ReopenVanishedPort();
    void OnPortBack();
    void Fail(const char* code, const TextRef& message);
    // The -c port could not be opened: the reason, and its code in the event stream.
    void FailPort(const PortOpenError& error);

    // The job, once the controller is identified; false when the run failed and must end.
    bool Continue();
    // Once the update has ended and the controller has been identified again: ends the run
    // (false: as a failure, its application not there).
    bool EndUpdate();
    // The closing lines of an update: the revisions before and after, and whether the
    // controller reports what the update declares; false when it does not.
    bool SayRevisions();
    // Writes the -m mode; the run ends when its pause is over.
    bool SetMode();
    void OnModeResult(const ModeResult& result);
    void TakeCustomLua();
    void TakeStandbyPicture();
    bool SelectUpdate(const std::wstring& name);
    bool StartPoints(bool restore);
    // A backup or a restore of `path` over the categories `groups` names, for the controller
    // as it is now; nothing when it cannot run (said why). `keptRestore`: the points of the
    // file that the update's contract does not have are left out, into `kept_`.
    std::optional<PointsJob> PointsJobFor(bool restore, const std::wstring& path,
                                          const std::wstring& groups, bool keptRestore = false);
    // -k: every category is backed up before the update; the update starts once it is saved.
    bool KeepConfiguration();
    // -k, once the controller runs the update: the kept backup is written back.
    bool RestoreKeptConfiguration();
    // Says what became of the kept configuration; false when it was not restored in full.
    bool SayKeptConfiguration();
    // Removes the -k file of a keep whose backup was not completed.
    void DropUnkeptFile();
    // This controller's -b file.
    std::wstring BackupPath() const;
    void StartUpdate();
    PackageWindow PackageContext();
    const UpdateRecord* SelectedUpdate() const;
    // The place of the update with this label in the package (compared as a list does).
    std::optional<std::size_t> FindUpdate(const std::wstring& label) const;

    // IdentityObserver
    void OnIdentified() override;
    void OnPlatformChanged() override;
    void OnDisconnected(bool operationCut) override;
    // LineObserver
    void OnBusy(bool busy) override;
    void OnBootGaveUp(bool firmwareProblem) override;
    // RunObserver
    void OnIdentifyIdle() override;
    void OnPortUnanswered() override;
    void OnSilent() override;
    void OnIdentityChanged() override;

    // Reporter
    void Write(int level, const TextRef& text) override { log_.Write(level, text); }
    void OnProgress(std::uint32_t position, std::uint32_t total) override;
    void OnComponentStarted(int step) override;
    void OnComponentFinished(int step, TransferResult result) override;
    void OnPointsCounted(const PointsCount& count) override;
    void OnPreviewed(const std::wstring& file, const RestorePreview& preview) override;
    void OnFinished(ExitCode code) override;
    void OnAlert(const SourceAlert& alert) override;

    // PackageView: the updates are kept with the one chosen.
    void ClearUpdates() override;
    void ShowUpdates(const std::vector<UpdateRecord>& updates,
                     const std::optional<std::wstring>& saved) override;
    void ShowPackagePath(const std::wstring&) override {}

    EventLoop& loop_;
    Settings& settings_;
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
    Package package_;
    UpdateOperation update_;
    PointsOperation points_;
    ModeOperation mode_;

    int selectedUpdate_ = -1;  // in package_.updateList
    std::wstring customLuaPath_;
    std::optional<StandbyImage> standby_;
    std::uint32_t enteredPassword_ = 0;
    bool modeJobDone_ = false;
    bool jobStarted_ = false;
    bool applicationStarted_ = false;  // "0" was sent to the autobootloader
    // The application does not start: the named update goes through the autobootloader.
    bool rescue_ = false;
    // The update's result, while the controller is identified again after it.
    std::optional<ExitCode> updateEnd_;
    // What the controller reported before the update's first component, and after the update.
    std::optional<DeviceInfo> before_;
    std::optional<DeviceInfo> after_;
    bool awaitingPort_ = false;  // the port vanished before the job: waiting for it
    KeptConfiguration kept_;
    DeviceInfo identified_;
    // What the service record needs that is known only as the run goes: the port's USB identity
    // while it is open, the backup once it is saved. Facts() adds the rest.
    ServiceFacts facts_;
};

}  // namespace tw
