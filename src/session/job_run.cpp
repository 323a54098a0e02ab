#include "session/job_run.h"

#include <algorithm>
#include <ctime>

#include "backup/backup_file.h"
#include "backup/restore_file.h"
#include "base/files.h"
#include "base/settings_keys.h"
#include "base/temp_files.h"
#include "base/text_case.h"
#include "base/text_format.h"
#include "package/package_password.h"
#include "protocol/frame_codec.h"
#include "session/custom_lua.h"
#include "session/update_revisions.h"

namespace tw {

namespace {

constexpr std::size_t kStandbyPathLimit = 32766;
constexpr std::size_t kSelectionTextLimit = 126;
constexpr std::size_t kBackupPathLimit = 32767;

}  // namespace

JobRun::JobRun(ControllerSession& session, Settings& settings, JobObserver& observer)
    : session_(session),
      settings_(settings),
      observer_(observer),
      update_(session, package_, static_cast<Reporter&>(*this)),
      points_(session, static_cast<Reporter&>(*this)),
      mode_(session) {
    session_.SetReporter(this);
}

JobRun::~JobRun() {
    session_.SetReporter(nullptr);
}

PackageWindow JobRun::PackageContext() {
    return PackageWindow{
        static_cast<Reporter&>(*this),
        static_cast<PackageView&>(*this),
        settings_,
        session_.Known().device,
        session_.Known().interpreter,
        [this]() -> std::optional<std::wstring> { return PackagePassword(settings_); },
        rescue_ && !updateEnd_};
}

bool JobRun::CheckTargets(const Job& job) {
    // A backup that cannot be saved is refused before anything is read from the controller.
    if (job.backup) {
        if (const auto refusal = BackupTargetRefusal(*job.backup)) {
            Line(2, *refusal);
            End(ExitCode::Failure);
            return false;
        }
    }
    return true;
}

// --- What the session tells -------------------------------------------------------------------

void JobRun::OnIdentified() {
    // After an update the controller is identified only to say what it reports now; a rescue
    // shows what the mended application is offered.
    if (!package_.Path().empty() && (!updateEnd_ || rescue_))
        package_.OpenPackage(PackageContext(), package_.Path());
}

void JobRun::OnPlatformChanged() {
    // The package's catalog is read again for the new platform.
    if (package_.IsOpen() || !package_.Path().empty())
        package_.OpenPackage(PackageContext(), package_.Path());
}

void JobRun::OnDisconnected() {
    package_.CloseArchive();
    update_.CloseSource();
}

void JobRun::ReturnToIdle() {
    session_.ReturnToIdle();
    update_.CloseSource();
}

void JobRun::OnBootGaveUp(bool firmwareProblem) {
    ReturnToIdle();
    if (firmwareProblem) {
        Line(2, TextId::FirmwareProblem);
        observer_.ShowError(TextId::ProductName, TextId::FirmwareProblem);
    }
    // Nothing would ever resume the job: end it as a failure.
    End(ExitCode::Failure);
}

void JobRun::OnPointsCounted(const PointsCount& count) {
    if (kept_.phase == KeptConfiguration::Phase::Saving) {
        kept_.saved = count.done;
        kept_.selected = count.selected;
    }
    if (kept_.phase == KeptConfiguration::Phase::Restoring) {
        kept_.restored = count.done;
        kept_.failed = count.failed + count.withoutValue;
        kept_.interrupted = count.interrupted;
    } else if (count.restore && count.failed > 0) {
        // The kept configuration says so in its own closing lines.
        Line(2, Said(TextId::RestoreIncomplete, count.failed, count.selected));
    }
    observer_.OnPointsCounted(count);
}

void JobRun::ClearUpdates() {
    selectedUpdate_ = -1;
}

void JobRun::ShowUpdates(const std::vector<UpdateRecord>& updates,
                         const std::optional<std::wstring>& saved) {
    if (saved) {
        const auto found = FindUpdate(*saved);
        selectedUpdate_ = found ? static_cast<int>(*found) : -1;
    } else if (!updates.empty()) {
        selectedUpdate_ = 0;
    }
}

std::optional<std::size_t> JobRun::FindUpdate(const std::wstring& label) const {
    std::vector<std::wstring> labels;
    for (const UpdateRecord& record : package_.Updates()) labels.push_back(record.label);
    return FindItem(labels, label);
}

const UpdateRecord* JobRun::SelectedUpdate() const {
    if (selectedUpdate_ < 0 ||
        static_cast<std::size_t>(selectedUpdate_) >= package_.Updates().size())
        return nullptr;
    return &package_.Updates()[static_cast<std::size_t>(selectedUpdate_)];
}

std::wstring JobRun::UpdateLabel(const std::wstring& name) const {
    const auto found = FindUpdate(name);
    return found ? package_.Updates()[*found].label : name;
}

// --- The job ---------------------------------------------------------------------------------

bool JobRun::Continue() {
    // Only the application reads command frames and tells the platform the job depends on; a
    // bootloader would take a frame's digits as menu keys.
    const Interpreter& interpreter = session_.Known().interpreter;
    const DeviceInfo& device = session_.Known().device;
    if (interpreter == Interpreter::AutoBootloader && device.platform == 0 &&
        !applicationStarted_) {
        // Its "0" starts the application: identify that, then run the job.
        applicationStarted_ = true;
        Line(0, TextId::StartingApplication);
        session_.StartApplication();
        ReturnToIdle();
        session_.RunAgain();
        return true;
    }
    if (updateEnd_) return EndUpdate();
    if (interpreter == Interpreter::MiniBootloader) {
        Line(2, TextId::InMinibootloader);
        return false;
    }
    if (interpreter == Interpreter::AutoBootloader && device.platform == 0 && !rescue_) {
        // Its application does not start. A named update can still be given through the
        // autobootloader (its firmware mends it); otherwise the technician is told what to do.
        if (!job_.update) {
            Line(2, TextId::StaysInAutobootloader);
            Line(2, TextId::FirmwareProblem);
            return false;
        }
        rescue_ = true;
        Line(0, Said(TextId::RescueStarting, *job_.update));
    }
    if (job_.mode) {
        if (modeJobDone_) return true;
        modeJobDone_ = true;
        return SetMode();
    }
    // The job starts once; later events in this state find it running.
    if (jobStarted_) return true;
    jobStarted_ = true;
    TakeCustomLua();
    TakeStandbyPicture();
    if (job_.backup || job_.restore || job_.update) {
        package_.Choose(job_.package);
        if (package_.OpenPackage(PackageContext(), package_.Path()) != OpenResult::Loaded)
            return false;
        if (job_.update && !SelectUpdate(*job_.update)) return false;
        if (job_.backup) return StartPoints(false);
        if (job_.restore) return StartPoints(true);
    }
    // Every component asked for counts as asked for, even one the selected update does not
    // carry.
    for (int step = 0; step < kComponentCount; ++step)
        if (job_.components & ComponentBit(step)) update_.Request(step);
    if (job_.keepFolder) return KeepConfiguration();
    StartUpdate();
    return true;
}

void JobRun::OnFinished(ExitCode code) {
    switch (kept_.phase) {
        case KeptConfiguration::Phase::Saving:
            // A point that could not be read could not be given back either.
            if (code != ExitCode::Success || kept_.saved < kept_.selected) {
                Line(2, TextId::KeepBackupFailed);
                End(ExitCode::Failure);
                return;
            }
            kept_.phase = KeptConfiguration::Phase::Updating;
            StartUpdate();
            return;
        case KeptConfiguration::Phase::Restoring:
            kept_.phase = KeptConfiguration::Phase::Restored;
            End(*updateEnd_);
            return;
        default:
            break;
    }
    // A backup, a restore or a mode ends here; so does an update whose port did not come back.
    if (!before_ || !session_.PortOpen()) {
        End(code);
        return;
    }
    // The controller has restarted after the update: which application came up, and what it
    // reports now, is told.
    updateEnd_ = code;
    session_.ForgetInterpreter();
    ReturnToIdle();
    session_.RunAgain();
}

bool JobRun::EndUpdate() {
    const Controller& c = session_.Known();
    if (c.interpreter == Interpreter::Application && c.device.platform != 0) {
        after_ = c.device;
        if (kept_.phase == KeptConfiguration::Phase::Updating) return RestoreKeptConfiguration();
        End(*updateEnd_);
        return true;
    }
    Line(2, TextId::FirmwareProblem);
    return false;
}

bool JobRun::SetMode() {
    if (!observer_.HoldPort()) return false;
    Write(0, TextRef(TextId::SettingMode) + L"\r\n");
    mode_.Start(static_cast<std::uint16_t>(job_.mode.value_or(0)),
                [this](const ModeResult& result) { OnModeResult(result); });
    return true;
}

void JobRun::OnModeResult(const ModeResult& result) {
    const unsigned mode = job_.mode.value_or(0);
    switch (result.kind) {
        case ModeResult::Kind::Set:
            End(ExitCode::Success);
            return;
        case ModeResult::Kind::NotSent:
            Write(2, Said(TextId::ModeNotSent, mode, job_.port) + L"\r\n");
            break;
        case ModeResult::Kind::Refused:
            Write(2,
                  Said(TextId::ModeRefused, result.status, kPointOperationalMode, mode) + L"\r\n");
            break;
    }
    End(ExitCode::Failure);
}

// The custom Lua file is checked as the window checks it (a refusal is said, and the other
// components still go); the choice is stored as the window stores it.
void JobRun::TakeCustomLua() {
    customLuaPath_.clear();
    if (!job_.customLua) {
        settings_.Write(keys::kSettings, keys::kLua, L"0");
        return;
    }
    std::wstring path = *job_.customLua;
    if (path.size() > kCustomLuaPathLimit) path.resize(kCustomLuaPathLimit);
    if (!path.empty()) {
        if (const auto refusal = CustomLuaRefusal(path)) {
            observer_.ShowError(TextId::CustomLuaFile, *refusal);
        } else {
            customLuaPath_ = path;
            settings_.Write(keys::kSettings, keys::kLuaPath, path);
        }
    }
    settings_.Write(keys::kSettings, keys::kLua, L"1");
    update_.Request(kStepCustomLua, customLuaPath_.empty());
}

// A picture that fails its check is refused; the other components still go. Without one no
// picture is sent, whatever the window last chose.
void JobRun::TakeStandbyPicture() {
    standby_.reset();
    if (!job_.standby) return;
    const StandbyCheck check = ValidateStandbyImageFile(*job_.standby);
    if (check != StandbyCheck::Valid) {
        Line(2, StandbyCheckText(check));
    } else {
        StandbyImage picture;
        picture.name = job_.standby->substr(0, kStandbyPathLimit);
        standby_ = picture;
        settings_.Write(keys::kSettings, keys::kStandbyOptions, L"1");
    }
    update_.Request(kStepStandby, check != StandbyCheck::Valid);
}

bool JobRun::SelectUpdate(const std::wstring& name) {
    const auto found = FindUpdate(name);
    if (!found) {
        observer_.OnUpdateNotFound(Said(TextId::UpdateNotFound, name) + L"\r\n");
        return false;
    }
    selectedUpdate_ = static_cast<int>(*found);
    std::wstring text = package_.Updates()[*found].label;
    if (text.size() > kSelectionTextLimit) text.resize(kSelectionTextLimit);
    settings_.Write(keys::kUpdates, Package::SelectionSettingName(package_.Path()), text);
    return true;
}

bool JobRun::StartPoints(bool restore) {
    // The run would otherwise take whatever selection happens to be stored.
    if (!job_.groups) {
        Line(2, TextId::GroupsRequired);
        return false;
    }
    std::optional<PointsJob> job = PointsJobFor(
        restore, restore ? job_.restore.value_or(std::wstring()) : *job_.backup, *job_.groups);
    if (!job) return false;
    job->preview = restore && job_.preview;
    points_.Start(*job);
    session_.RunAgain();
    return true;
}

std::optional<PointsJob> JobRun::PointsJobFor(bool restore, const std::wstring& path,
                                              const std::wstring& groups, bool keptRestore) {
    // The package was opened for this run: take the selected entry's contract afresh.
    const UpdateRecord* entry = SelectedUpdate();
    if (!entry || entry->contractMember.empty()) {
        Line(2, TextId::NoContract);
        return std::nullopt;
    }
    const DeviceInfo& device = session_.Known().device;
    PointsJob job;
    job.restore = restore;
    std::optional<SourceAlert> alert;
    if (!LoadUpdateContract(package_, *this, *entry, device, job.contract, alert)) {
        if (alert) OnAlert(*alert);
        Line(2, Said(TextId::ContractUnreadable, Printable(entry->contractMember)));
        return std::nullopt;
    }
    // The kept backup was read at the revision before the update: none of its points is
    // dropped as too recent for the controller's revision now, each is weighed against the
    // update's contract instead.
    DeviceInfo fileDevice = device;
    if (keptRestore && before_)
        fileDevice.databaseVersion = std::max(device.databaseVersion, before_->databaseVersion);
    if (restore) {
        const RestoreFileResult loaded =
            LoadRestoreDocument(*this, fileDevice, job_.password, path, job.restoreDocument);
        if (!loaded.opened) {
            Line(2, Said(TextId::FileError, path, loaded.reason));
            return std::nullopt;
        }
        if (!loaded.parsed) return std::nullopt;  // it said where
        // What the update's database revision no longer has is told, never written.
        if (keptRestore) {
            kept_.leftOut = LeaveOutPointsNotIn(job.restoreDocument, job.contract);
            for (const PointRecord& p : kept_.leftOut)
                Line(2, Said(TextId::KeptPointLeftOut, Printable(p.name), p.id,
                             device.databaseVersion));
        }
    }
    const ContractDocument& points = restore ? job.restoreDocument : job.contract;
    const std::vector<CategoryRecord> categories =
        CategoriesInLanguage(points, Text(TextId::LanguageName));
    const std::vector<std::size_t> chosen = CategoriesForOption(categories, groups);
    job.selection = SelectionOf(categories, chosen);
    if (restore && !CheckRestoreTests(job.restoreDocument, fileDevice, job_.password).Passed())
        return std::nullopt;
    // A backup of a controller that gave none of its points restores nothing, and that is
    // all it was asked to do, whatever the categories.
    const bool emptyBackup = restore && job.restoreDocument.pointsInText == 0;
    if (chosen.empty() && !emptyBackup) {
        Line(2, Said(TextId::NoCategoryMatches, groups));
        return std::nullopt;
    }
    if (job.selection.CountIn(points) == 0 && !emptyBackup) {
        Line(2, restore ? TextId::BackupHoldsNoValue : TextId::CategoriesHoldNoPoint);
        return std::nullopt;
    }
    if (!session_.PortOpen() || !session_.Idle()) return std::nullopt;
    job.path = path.substr(0, kBackupPathLimit);
    return job;
}

bool JobRun::KeepConfiguration() {
    // Without its application the controller cannot be read, and nothing may go unkept.
    if (rescue_) {
        Line(2, TextId::KeepBackupFailed);
        return false;
    }
    // The firmware sent next wipes the configuration, and a protected controller refuses the
    // restore that would give it back: nothing is sent that could not be undone.
    const DeviceInfo& device = session_.Known().device;
    if (device.password != 0 && job_.password != device.password) {
        Line(2, TextId::RestorePasswordProtected);
        Line(2, TextId::KeepBackupFailed);
        return false;
    }
    std::wstring reason;
    const std::optional<std::wstring> reserved =
        ReserveKeptBackup(*job_.keepFolder, job_.keepOwner, std::time(nullptr), reason);
    if (!reserved) {
        Line(2, Said(TextId::KeptFileNotMade, *job_.keepFolder, reason));
        Line(2, TextId::KeepBackupFailed);
        return false;
    }
    kept_.file = *reserved;
    Line(0, Said(TextId::KeepingConfiguration, kept_.file));
    const std::optional<PointsJob> job = PointsJobFor(false, kept_.file, L"*");
    if (!job) {
        Line(2, TextId::KeepBackupFailed);
        return false;
    }
    kept_.phase = KeptConfiguration::Phase::Saving;
    points_.Start(*job);
    session_.RunAgain();
    return true;
}

bool JobRun::RestoreKeptConfiguration() {
    kept_.phase = KeptConfiguration::Phase::Restoring;
    Line(0, Said(TextId::RestoringKeptConfiguration, kept_.file));
    const std::optional<PointsJob> job = PointsJobFor(true, kept_.file, L"*", true);
    if (!job) return false;
    points_.Start(*job);
    session_.RunAgain();
    return true;
}

bool JobRun::SayKeptConfiguration() {
    if (!kept_.Kept()) return true;
    // The technician goes back to the file named here when the restore did not take it all.
    const bool there = KindOfFile(kept_.file) == FileKind::Regular;
    if (there)
        Line(0, Said(TextId::KeptConfiguration, kept_.file, kept_.saved, kept_.restored,
                     kept_.Refused()));
    else
        Line(2, Said(TextId::KeptFileGone, kept_.file));
    observer_.OnKept(kept_.file, kept_.saved, kept_.restored, kept_.Refused(),
                     there && kept_.Complete());
    if (!there) return false;
    if (kept_.Complete()) return true;
    Line(2, Said(TextId::KeptRestoreFailed, kept_.file));
    return false;
}

void JobRun::DropUnkeptFile() {
    if (kept_.Kept() || kept_.file.empty()) return;
    RemoveFile(kept_.file);
    observer_.OnKeptFileDropped(kept_.file);
    kept_.file.clear();
}

void JobRun::StartUpdate() {
    const UpdateRecord* selected = job_.update ? SelectedUpdate() : nullptr;
    // A component goes when it was asked for and the update carries it.
    std::array<bool, kComponentCount> wanted{};
    for (int step = 0; selected && step < kComponentCount; ++step)
        wanted[step] = kComponents[step].source == ComponentSource::Package &&
                       !selected->files[step].empty() &&
                       (job_.components & ComponentBit(step)) != 0;
    const std::optional<UpdateJob> job = BuildUpdateJob(selected, wanted, customLuaPath_, standby_);
    if (!package_.IsOpen() && !package_.Path().empty() &&
        package_.OpenPackage(PackageContext(), package_.Path()) != OpenResult::Loaded) {
        End(ExitCode::Failure);
        return;
    }
    if (!job) {
        Line(2, TextId::NothingToUpload);
        End(ExitCode::Failure);
        return;
    }
    before_ = session_.Known().device;
    update_.Start(*job);
}

bool JobRun::SayRevisions() {
    if (!before_ || !after_) return true;
    observer_.OnRevisions(*before_, *after_);
    return tw::SayRevisions(*this, *before_, *after_, SelectedUpdate(), update_.Outcomes());
}

int JobRun::Conclude(int code) {
    // A keep that ended before the update began leaves no file that looks like a backup: an
    // empty one reserved, or one that misses points.
    DropUnkeptFile();
    // A restore cut short says how far it came; its own end says nothing of the kind.
    if (points_.Interrupt() && code == 0) code = static_cast<int>(ExitCode::Failure);
    // However the run ended, say what became of each component it asked for.
    if (update_.AnyRequested()) {
        update_.WriteSummary();
        if (!SayRevisions()) code = static_cast<int>(ExitCode::Failure);
        if (!SayKeptConfiguration()) code = static_cast<int>(ExitCode::Failure);
        // A stopped run keeps the code it was stopped with.
        if (!update_.AllRequestedSent() && code == static_cast<int>(ExitCode::Success))
            code = static_cast<int>(ExitCode::Failure);
    }
    return code;
}

}  // namespace tw
