#include "console/console_run.h"

#include <algorithm>
#include <ctime>

#include "backup/backup_file.h"
#include "backup/restore_file.h"
#include "base/files.h"
#include "base/settings_keys.h"
#include "base/temp_files.h"
#include "base/text_case.h"
#include "base/text_format.h"
#include "console/console_boxes.h"
#include "console/error_codes.h"
#include "image/standby_image.h"
#include "package/package_password.h"
#include "session/custom_lua.h"
#include "session/update_revisions.h"

namespace tw {

namespace {

constexpr unsigned kTimerSearchMs = 500;
constexpr std::size_t kStandbyPathLimit = 32766;
constexpr std::size_t kSelectionTextLimit = 126;
constexpr std::size_t kBackupPathLimit = 32767;

}  // namespace

ConsoleRun::ConsoleRun(const ConsoleDeps& d)
    : loop_(d.loop),
      settings_(d.settings),
      log_(d.log),
      boxes_(d.boxes),
      progress_(d.progress),
      options_(d.options),
      port_(d.port),
      device_(d.device.empty() ? d.port : d.device),
      backupFile_(d.backupFile),
      events_(d.events),
      periodicPortSearch_(d.periodicPortSearch),
      session_([&] {
          SessionDeps deps(d.loop, d.serial, static_cast<Reporter&>(*this));
          deps.identity = this;
          deps.line = this;
          deps.run = this;
          deps.otherTimer = [this](unsigned id) {
              if (id == kTimerPortSearch && periodicPortSearch_) SearchPorts();
          };
          // A restart's wait leaves the loop to the other controllers of the run.
          deps.reopenInBackground = true;
          // The machines wait without limit for a controller that stops answering, which
          // would leave a script waiting for ever.
          deps.silenceLimitMs = kSilenceMs;
          return deps;
      }()),
      search_(d.serial),
      update_(session_, package_, static_cast<Reporter&>(*this)),
      points_(session_, static_cast<Reporter&>(*this)),
      mode_(session_) {
    session_.SetReporter(this);
}

ConsoleRun::~ConsoleRun() = default;

PackageWindow ConsoleRun::PackageContext() {
    return PackageWindow{
        static_cast<Reporter&>(*this),
        static_cast<PackageView&>(*this),
        settings_,
        session_.Known().device,
        session_.Known().interpreter,
        [this]() -> std::optional<std::wstring> { return PackagePassword(settings_); },
        rescue_ && !updateEnd_};
}

// --- The port -------------------------------------------------------------------------------

void ConsoleRun::Fail(const char* code, const TextRef& message) {
    log_.Write(2, message);
    if (events_) events_->Error(code, message.Resolve());
}

bool ConsoleRun::Start() {
    // A backup that cannot be saved is refused before anything is read from the controller.
    if (options_.backupFile) {
        if (const auto refusal = BackupTargetRefusal(BackupPath())) {
            Line(2, *refusal);
            EndRun(ExitCode::Failure);
            return false;
        }
    }
    PortOpenError error;
    if (!session_.Connect(device_, &error)) {
        FailPort(error);
        EndRun(ExitCode::Failure);
        return false;
    }
    // The session forgets it when the port closes at the run's end.
    facts_.usb = session_.Usb();
    loop_.SetTimer(kTimerPortSearch, kTimerSearchMs);
    return true;
}

void ConsoleRun::FailPort(const PortOpenError& error) {
    // The technician acts on the reason: plug in, fix the permission, close the other program.
    const TextRef said = Said(TextId::PortNotValid, port_);
    const std::wstring heading = said.Resolve();
    log_.Write(2, said + (L"\r\n" + (error.detail.empty() ? L"" : error.detail + L"\r\n")));
    if (events_)
        events_->Error(PortErrorCode(error.failure),
                       error.detail.empty() ? heading : heading + L": " + error.detail);
}

void ConsoleRun::OnDisconnected(bool) {
    package_.CloseArchive();
    update_.CloseSource();
}

void ConsoleRun::ReturnToIdle() {
    session_.ReturnToIdle();
    update_.CloseSource();
}

void ConsoleRun::EndRun(ExitCode code) {
    session_.Disconnect();
    loop_.Quit(static_cast<int>(code));
}

void ConsoleRun::Stop(int code) {
    update_.Cancel();
    session_.Disconnect();
    loop_.Quit(code);
}

// On Windows the run connects the controller's port, as the window does, when none is open.
void ConsoleRun::SearchPorts() {
    // The open port, or one being waited for, is judged by the poll and the wait (a port that
    // stops answering is lost, waited for, then said), never by the list: closing it here left
    // the run with no port to wait for or time out on, and a port that still answers is no loss
    // because the list lacks it (under Wine it does).
    if (session_.Reopening() || session_.PortOpen()) return;
    bool noneKnown = false;
    if (const auto found = search_.FindController(&noneKnown)) session_.Connect(*found);
}

void ConsoleRun::OnIdentityChanged() {
    const DeviceInfo& now = session_.Known().device;
    Line(2, Said(TextId::IdentityChanged, port_, identified_.platform, identified_.model,
                 now.platform, now.model));
    EndRun(ExitCode::Failure);
}

void ConsoleRun::OnSilent() {
    Line(2, Said(TextId::ControllerSilent, port_, kSilenceMs / 1000));
    EndRun(ExitCode::Failure);
}

void ConsoleRun::OnPortUnanswered() {
    if (!session_.RestartAsked()) ReopenVanishedPort();
}

void ConsoleRun::ReopenVanishedPort() {
    // The controller restarted on its own (a bootloader it was found in took a key, the device
    // reset, a cable was pulled): the run waits for its one named port to come back as after a
    // restart it asked for, the machines held. Identification carries on; an operation carries
    // on as far as the controller still follows it (the silence rule ends it otherwise). A port
    // that does not come back ends the run.
    awaitingPort_ = true;
    session_.AwaitVanishedPort();
}

void ConsoleRun::OnBusy(bool busy) {
    if (busy) return;
    if (awaitingPort_) OnPortBack();
    update_.OnPortBack();
}

void ConsoleRun::OnPortBack() {
    awaitingPort_ = false;
    if (session_.PortOpen()) return;
    Line(2, Said(TextId::PortDidNotComeBack, port_));
    EndRun(ExitCode::Failure);
}

// --- What the session tells -----------------------------------------------------------------

void ConsoleRun::OnPlatformChanged() {
    // The package's catalog is read again for the new platform.
    if (package_.IsOpen() || !package_.packagePath.empty())
        package_.OpenPackage(PackageContext(), package_.packagePath);
}

void ConsoleRun::OnIdentified() {
    identified_ = session_.Known().device;
    if (events_) events_->Identified(session_.Known());
    // After an update the controller is identified only to say what it reports now; a rescue
    // shows what the mended application is offered.
    if (!package_.packagePath.empty() && (!updateEnd_ || rescue_))
        package_.OpenPackage(PackageContext(), package_.packagePath);
}

void ConsoleRun::OnIdentifyIdle() {
    if (!Continue()) EndRun(ExitCode::Failure);
}

void ConsoleRun::OnBootGaveUp(bool firmwareProblem) {
    ReturnToIdle();
    if (firmwareProblem) {
        Line(2, TextId::FirmwareProblem);
        boxes_.ShowMessage(TextId::ProductName, TextId::FirmwareProblem, kBoxError);
    }
    // Nothing would ever resume the job: end it as a failure.
    EndRun(ExitCode::Failure);
}

void ConsoleRun::OnProgress(std::uint32_t position, std::uint32_t total) {
    if (position == 0)
        progress_.Start(total);
    else
        progress_.Update(position);
    if (events_) events_->Progress(position, total);
}

void ConsoleRun::OnComponentStarted(int step) {
    if (events_) events_->StepBegin(step, update_.SourceName());
}

void ConsoleRun::OnComponentFinished(int step, TransferResult result) {
    if (events_) events_->StepEnd(step, result);
}

void ConsoleRun::OnPointsCounted(const PointsCount& count) {
    if (!count.restore && count.saved) facts_.backupFile = count.file;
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
    if (events_) events_->Points(count);
}

void ConsoleRun::OnPreviewed(const std::wstring& file, const RestorePreview& preview) {
    if (events_) events_->Preview(file, preview);
}

void ConsoleRun::ClearUpdates() {
    selectedUpdate_ = -1;
}

void ConsoleRun::ShowUpdates(const std::vector<UpdateRecord>& updates,
                             const std::optional<std::wstring>& saved) {
    if (saved) {
        const auto found = FindUpdate(*saved);
        selectedUpdate_ = found ? static_cast<int>(*found) : -1;
    } else if (!updates.empty()) {
        selectedUpdate_ = 0;
    }
}

std::optional<std::size_t> ConsoleRun::FindUpdate(const std::wstring& label) const {
    std::vector<std::wstring> labels;
    for (const UpdateRecord& record : package_.updateList) labels.push_back(record.label);
    return FindItem(labels, label);
}

const UpdateRecord* ConsoleRun::SelectedUpdate() const {
    if (selectedUpdate_ < 0 ||
        static_cast<std::size_t>(selectedUpdate_) >= package_.updateList.size())
        return nullptr;
    return &package_.updateList[static_cast<std::size_t>(selectedUpdate_)];
}

// --- The job ---------------------------------------------------------------------------------

bool ConsoleRun::Continue() {
    const CommandLineOptions& o = options_;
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
        if (!o.updateName) {
            Line(2, TextId::StaysInAutobootloader);
            Line(2, TextId::FirmwareProblem);
            return false;
        }
        rescue_ = true;
        Line(0, Said(TextId::RescueStarting, *o.updateName));
    }
    if (o.mode) {
        if (modeJobDone_) return true;
        modeJobDone_ = true;
        return SetMode();
    }
    // The job starts once; later events in this state find it running.
    if (jobStarted_) return true;
    jobStarted_ = true;
    TakeCustomLua();
    TakeStandbyPicture();
    if (o.password) enteredPassword_ = ParsePasswordNumber(*o.password);
    if (o.backupFile || o.restoreFile || o.updateName) {
        package_.packagePath = o.package.value_or(L"");
        if (package_.OpenPackage(PackageContext(), package_.packagePath) != OpenResult::Loaded)
            return false;
        if (o.updateName && !SelectUpdate(*o.updateName)) return false;
        if (o.backupFile) return StartPoints(false);
        if (o.restoreFile) return StartPoints(true);
    }
    // Every -o letter counts as asked for, even one the selected update does not carry.
    for (int step = 0; step < kComponentCount; ++step)
        if (o.updateOptions & ComponentBit(step)) update_.Request(step);
    if (o.keepFolder) return KeepConfiguration();
    StartUpdate();
    return true;
}

void ConsoleRun::OnAlert(const SourceAlert& alert) {
    ShowAlert(boxes_, alert.text, alert.foreground);
}

void ConsoleRun::OnFinished(ExitCode code) {
    switch (kept_.phase) {
        case KeptConfiguration::Phase::Saving:
            // A point that could not be read could not be given back either.
            if (code != ExitCode::Success || kept_.saved < kept_.selected) {
                Line(2, TextId::KeepBackupFailed);
                EndRun(ExitCode::Failure);
                return;
            }
            kept_.phase = KeptConfiguration::Phase::Updating;
            StartUpdate();
            return;
        case KeptConfiguration::Phase::Restoring:
            kept_.phase = KeptConfiguration::Phase::Restored;
            EndRun(*updateEnd_);
            return;
        default:
            break;
    }
    // A backup, a restore or a mode ends here; so does an update whose port did not come back.
    if (!before_ || !session_.PortOpen()) {
        EndRun(code);
        return;
    }
    // The controller has restarted after the update: which application came up, and what it
    // reports now, is told.
    updateEnd_ = code;
    session_.ForgetInterpreter();
    ReturnToIdle();
    session_.RunAgain();
}

bool ConsoleRun::EndUpdate() {
    const Controller& c = session_.Known();
    if (c.interpreter == Interpreter::Application && c.device.platform != 0) {
        after_ = c.device;
        if (kept_.phase == KeptConfiguration::Phase::Updating) return RestoreKeptConfiguration();
        EndRun(*updateEnd_);
        return true;
    }
    Line(2, TextId::FirmwareProblem);
    return false;
}

bool ConsoleRun::SetMode() {
    PortOpenError error;
    if (!session_.Connect(device_, &error)) {
        FailPort(error);
        return false;
    }
    log_.Write(0, TextRef(TextId::SettingMode) + L"\r\n");
    mode_.Start(static_cast<std::uint16_t>(options_.mode.value_or(0)),
                [this](const ModeResult& result) { OnModeResult(result); });
    return true;
}

void ConsoleRun::OnModeResult(const ModeResult& result) {
    const unsigned mode = options_.mode.value_or(0);
    switch (result.kind) {
        case ModeResult::Kind::Set:
            EndRun(ExitCode::Success);
            return;
        case ModeResult::Kind::NotSent:
            log_.Write(2, Said(TextId::ModeNotSent, mode, port_) + L"\r\n");
            break;
        case ModeResult::Kind::Refused:
            log_.Write(
                2, Said(TextId::ModeRefused, result.status, kPointOperationalMode, mode) + L"\r\n");
            break;
    }
    EndRun(ExitCode::Failure);
}

// -l: the file is checked as the window checks it (a refusal is said, and the other
// components still go); the choice is stored as the window stores it.
void ConsoleRun::TakeCustomLua() {
    customLuaPath_.clear();
    if (!options_.luaFile) {
        settings_.Write(keys::kSettings, keys::kLua, L"0");
        return;
    }
    std::wstring path = *options_.luaFile;
    if (path.size() > kCustomLuaPathLimit) path.resize(kCustomLuaPathLimit);
    if (!path.empty()) {
        if (const auto refusal = CustomLuaRefusal(path)) {
            boxes_.ShowMessage(TextId::CustomLuaFile, *refusal, kBoxError);
        } else {
            customLuaPath_ = path;
            settings_.Write(keys::kSettings, keys::kLuaPath, path);
        }
    }
    settings_.Write(keys::kSettings, keys::kLua, L"1");
    update_.Request(kStepCustomLua, customLuaPath_.empty());
}

// -s: a picture that fails its check is refused; the other components still go. Without -s
// no picture is sent, whatever the window last chose.
void ConsoleRun::TakeStandbyPicture() {
    standby_.reset();
    if (!options_.standbyFile) return;
    const StandbyCheck check = ValidateStandbyImageFile(*options_.standbyFile);
    if (check != StandbyCheck::Valid) {
        Line(2, StandbyCheckText(check));
    } else {
        StandbyImage picture;
        picture.name = options_.standbyFile->substr(0, kStandbyPathLimit);
        standby_ = picture;
        settings_.Write(keys::kSettings, keys::kStandbyOptions, L"1");
    }
    update_.Request(kStepStandby, check != StandbyCheck::Valid);
}

bool ConsoleRun::SelectUpdate(const std::wstring& name) {
    const auto found = FindUpdate(name);
    if (!found) {
        Fail(kErrorUpdateNotFound, Said(TextId::UpdateNotFound, name) + L"\r\n");
        return false;
    }
    selectedUpdate_ = static_cast<int>(*found);
    std::wstring text = package_.updateList[*found].label;
    if (text.size() > kSelectionTextLimit) text.resize(kSelectionTextLimit);
    settings_.Write(keys::kUpdates, Package::SelectionSettingName(package_.packagePath), text);
    return true;
}

bool ConsoleRun::StartPoints(bool restore) {
    const CommandLineOptions& o = options_;
    // The run would otherwise take whatever selection happens to be stored.
    if (!o.groups) {
        Line(2, TextId::GroupsRequired);
        return false;
    }
    std::optional<PointsJob> job = PointsJobFor(
        restore, restore ? o.restoreFile.value_or(std::wstring()) : BackupPath(), *o.groups);
    if (!job) return false;
    job->preview = restore && o.preview;
    points_.Start(*job);
    session_.RunAgain();
    return true;
}

std::optional<PointsJob> ConsoleRun::PointsJobFor(bool restore, const std::wstring& path,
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
            LoadRestoreDocument(*this, fileDevice, enteredPassword_, path, job.restoreDocument);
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
    if (restore && !CheckRestoreTests(job.restoreDocument, fileDevice, enteredPassword_).Passed())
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

bool ConsoleRun::KeepConfiguration() {
    // Without its application the controller cannot be read, and nothing may go unkept.
    if (rescue_) {
        Line(2, TextId::KeepBackupFailed);
        return false;
    }
    // Named after the controller: its USB serial number, else its port's own name ("ttyACM0",
    // "COM5"), not the folders before it.
    std::wstring port = port_;
    if (const std::size_t cut = port.find_last_of(L"/\\");
        cut != std::wstring::npos && cut + 1 < port.size())
        port.erase(0, cut + 1);
    const std::wstring who =
        ExpandBackupPath(kSerialPlaceholder, port, session_.Usb() ? session_.Usb()->serial : L"");
    // The firmware sent next wipes the configuration, and a protected controller refuses the
    // restore that would give it back: nothing is sent that could not be undone.
    const DeviceInfo& device = session_.Known().device;
    if (device.password != 0 && enteredPassword_ != device.password) {
        Line(2, TextId::RestorePasswordProtected);
        Line(2, TextId::KeepBackupFailed);
        return false;
    }
    std::wstring reason;
    const std::optional<std::wstring> reserved =
        ReserveKeptBackup(*options_.keepFolder, who, std::time(nullptr), reason);
    if (!reserved) {
        Line(2, Said(TextId::KeptFileNotMade, *options_.keepFolder, reason));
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

bool ConsoleRun::RestoreKeptConfiguration() {
    kept_.phase = KeptConfiguration::Phase::Restoring;
    Line(0, Said(TextId::RestoringKeptConfiguration, kept_.file));
    const std::optional<PointsJob> job = PointsJobFor(true, kept_.file, L"*", true);
    if (!job) return false;
    points_.Start(*job);
    session_.RunAgain();
    return true;
}

bool ConsoleRun::SayKeptConfiguration() {
    if (!kept_.Kept()) return true;
    // The technician goes back to the file named here when the restore did not take it all.
    const bool there = KindOfFile(kept_.file) == FileKind::Regular;
    if (there)
        Line(0, Said(TextId::KeptConfiguration, kept_.file, kept_.saved, kept_.restored,
                     kept_.Refused()));
    else
        Line(2, Said(TextId::KeptFileGone, kept_.file));
    if (events_)
        events_->Kept(kept_.file, kept_.saved, kept_.restored, kept_.Refused(),
                      there && kept_.Complete());
    if (!there) return false;
    if (kept_.Complete()) return true;
    Line(2, Said(TextId::KeptRestoreFailed, kept_.file));
    return false;
}

void ConsoleRun::DropUnkeptFile() {
    if (kept_.Kept() || kept_.file.empty()) return;
    RemoveFile(kept_.file);
    if (facts_.backupFile == kept_.file) facts_.backupFile.reset();
    kept_.file.clear();
}

std::wstring ConsoleRun::BackupPath() const {
    return backupFile_.value_or(BackupPathFor(options_, port_)).substr(0, kBackupPathLimit);
}

void ConsoleRun::StartUpdate() {
    const UpdateRecord* selected = options_.updateName ? SelectedUpdate() : nullptr;
    // A component goes when its letter was given and the update carries it.
    std::array<bool, kComponentCount> wanted{};
    for (int step = 0; selected && step < kComponentCount; ++step)
        wanted[step] = kComponents[step].checkBox != 0 && !selected->files[step].empty() &&
                       (options_.updateOptions & ComponentBit(step)) != 0;
    const std::optional<UpdateJob> job = BuildUpdateJob(selected, wanted, customLuaPath_, standby_);
    if (!package_.IsOpen() && !package_.packagePath.empty() &&
        package_.OpenPackage(PackageContext(), package_.packagePath) != OpenResult::Loaded) {
        EndRun(ExitCode::Failure);
        return;
    }
    if (!job) {
        Line(2, TextId::NothingToUpload);
        EndRun(ExitCode::Failure);
        return;
    }
    before_ = session_.Known().device;
    update_.Start(*job);
}

bool ConsoleRun::SayRevisions() {
    if (!before_ || !after_) return true;
    if (events_) events_->Revisions(*before_, *after_);
    return tw::SayRevisions(*this, *before_, *after_, SelectedUpdate(), update_.Outcomes());
}

int ConsoleRun::Conclude(int code) {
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

ServiceFacts ConsoleRun::Facts() const {
    ServiceFacts facts = facts_;
    facts.port = port_;
    facts.identified = identified_;
    facts.before = before_;
    facts.after = after_;
    facts.outcomes = update_.Outcomes();
    if (options_.updateName) {
        const auto found = FindUpdate(*options_.updateName);
        facts.updateLabel = found ? package_.updateList[*found].label : *options_.updateName;
    }
    return facts;
}

}  // namespace tw
