// One controller's job, sequenced: its targets checked before the controller is read; once
// identified, the application started when an autobootloader waits, the job's package read,
// its update chosen, then the mode, the backup or restore, or the update (after the backup
// that keeps the configuration, or through the autobootloader for a rescue); after the update
// the controller identified again, the kept configuration written back, and at the end the
// components' outcomes, the revisions before and after and the verdict. The operations report
// to the run, which tells its face through a JobObserver.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "base/settings.h"
#include "image/standby_image.h"
#include "package/package.h"
#include "session/controller_session.h"
#include "session/job.h"
#include "session/kept_configuration.h"
#include "session/mode_operation.h"
#include "session/points_operation.h"
#include "session/reporter.h"
#include "session/update_operation.h"

namespace tw {

// What a face is told of its job. Log lines go to its LogOutput side.
class JobObserver : public LogOutput {
  public:
    // The transfer under way has reached `position` of `total` bytes (0 when it starts).
    virtual void OnProgress(std::uint32_t position, std::uint32_t total) = 0;
    // A component's file (`source`: a package member or a path) is about to go.
    virtual void OnComponentStarted(int step, const std::wstring& source) = 0;
    virtual void OnComponentFinished(int step, TransferResult result) = 0;
    // A backup or restore has ended with these counts.
    virtual void OnPointsCounted(const PointsCount& count) = 0;
    // A preview of the restore from `file` has compared the controller with it.
    virtual void OnPreviewed(const std::wstring& file, const RestorePreview& preview) = 0;
    // A failure the technician is shown in a box as well as in the log.
    virtual void OnAlert(const SourceAlert& alert) = 0;
    // A failure shown in an error box under `caption`.
    virtual void ShowError(const TextRef& caption, const TextRef& text) = 0;
    // The job's update is not one the package offers this controller: `message` says so.
    virtual void OnUpdateNotFound(const TextRef& message) = 0;
    // The job's port is open (opened again if it closed); false when it cannot be (said).
    virtual bool HoldPort() = 0;
    // The controller reported `before` the update's first component and `after` the update.
    virtual void OnRevisions(const DeviceInfo& before, const DeviceInfo& after) = 0;
    // What became of the configuration kept across the update.
    virtual void OnKept(const std::wstring& file, unsigned saved, unsigned restored,
                        unsigned refused, bool complete) = 0;
    // The unfinished keep's file was removed: no backup was left there.
    virtual void OnKeptFileDropped(const std::wstring& file) = 0;
    // The job is over with `code`; nothing more will be sent to the controller.
    virtual void OnJobEnded(ExitCode code) = 0;
};

class JobRun : private Reporter, private PackageView {
  public:
    JobRun(ControllerSession& session, Settings& settings, JobObserver& observer);
    ~JobRun() override;
    JobRun(const JobRun&) = delete;
    JobRun& operator=(const JobRun&) = delete;

    // Whether the job's targets may be used; before anything is read from the controller, a
    // target refused is said and the job ended as a failure.
    bool CheckTargets(const Job& job);
    // The job runs once the controller is identified (Continue).
    void Take(const Job& job) { job_ = job; }
    // The controller is identified and nothing else is left to do: the job's next step; false
    // when the job must end as a failure.
    bool Continue();

    // --- What the face hears of the session and passes on.
    void OnIdentified();
    void OnPlatformChanged();
    void OnDisconnected();
    // The port is back after a restart waited for in the background.
    void OnPortBack() { update_.OnPortBack(); }
    // The boot machine gave a component up: nothing would ever resume the job.
    void OnBootGaveUp(bool firmwareProblem);
    // The machines start over with identification; the update's source is closed.
    void ReturnToIdle();
    // The run is stopped from outside: a transfer under way is canceled as a user cancel is.
    void Cancel() { update_.Cancel(); }

    // After the job ended with `code`: what became of each component asked for, the
    // revisions and the kept configuration said; the code to return.
    int Conclude(int code);

    // What the controller reported before the update's first component, and after the update.
    const std::optional<DeviceInfo>& Before() const { return before_; }
    const std::optional<DeviceInfo>& After() const { return after_; }
    const std::map<int, UpdateOperation::Outcome>& Outcomes() const { return update_.Outcomes(); }
    // The label of the update `name` names in the package; the name itself when none matches.
    std::wstring UpdateLabel(const std::wstring& name) const;

  private:
    // Writes the mode; the job ends when its pause is over.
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
    // Every category is backed up before the update; the update starts once it is saved.
    bool KeepConfiguration();
    // Once the controller runs the update: the kept backup is written back.
    bool RestoreKeptConfiguration();
    // Says what became of the kept configuration; false when it was not restored in full.
    bool SayKeptConfiguration();
    // Removes the file of a keep whose backup was not completed.
    void DropUnkeptFile();
    void StartUpdate();
    // Once the update has ended and the controller has been identified again: ends the job
    // (false: as a failure, its application not there).
    bool EndUpdate();
    // The closing lines of an update; false when the controller does not report what the
    // update declares.
    bool SayRevisions();
    PackageWindow PackageContext();
    const UpdateRecord* SelectedUpdate() const;
    // The place of the update with this label in the package (compared as a list does).
    std::optional<std::size_t> FindUpdate(const std::wstring& label) const;
    void End(ExitCode code) { observer_.OnJobEnded(code); }

    // Reporter: the operations' reports.
    void Write(int level, const TextRef& text) override { observer_.Write(level, text); }
    void OnProgress(std::uint32_t position, std::uint32_t total) override {
        observer_.OnProgress(position, total);
    }
    void OnComponentStarted(int step) override {
        observer_.OnComponentStarted(step, update_.SourceName());
    }
    void OnComponentFinished(int step, TransferResult result) override {
        observer_.OnComponentFinished(step, result);
    }
    void OnPointsCounted(const PointsCount& count) override;
    void OnPreviewed(const std::wstring& file, const RestorePreview& preview) override {
        observer_.OnPreviewed(file, preview);
    }
    void OnAlert(const SourceAlert& alert) override { observer_.OnAlert(alert); }
    void OnFinished(ExitCode code) override;

    // PackageView: the updates are kept with the one chosen.
    void ClearUpdates() override;
    void ShowUpdates(const std::vector<UpdateRecord>& updates,
                     const std::optional<std::wstring>& saved) override;
    void ShowPackagePath(const std::wstring&) override {}

    ControllerSession& session_;
    Settings& settings_;
    JobObserver& observer_;
    Job job_;

    Package package_;
    UpdateOperation update_;
    PointsOperation points_;
    ModeOperation mode_;

    int selectedUpdate_ = -1;  // in package_.Updates()
    std::wstring customLuaPath_;
    std::optional<StandbyImage> standby_;
    bool modeJobDone_ = false;
    bool jobStarted_ = false;
    bool applicationStarted_ = false;  // "0" was sent to the autobootloader
    // The application does not start: the named update goes through the autobootloader.
    bool rescue_ = false;
    // The update's result, while the controller is identified again after it.
    std::optional<ExitCode> updateEnd_;
    std::optional<DeviceInfo> before_;
    std::optional<DeviceInfo> after_;
    KeptConfiguration kept_;
};

}  // namespace tw
