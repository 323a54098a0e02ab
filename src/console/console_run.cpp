#include "console/console_run.h"

#include "base/text_format.h"
#include "console/console_boxes.h"
#include "console/error_codes.h"

namespace tw {

namespace {

constexpr unsigned kTimerSearchMs = 500;
constexpr std::size_t kBackupPathLimit = 32767;

}  // namespace

ConsoleRun::ConsoleRun(const ConsoleDeps& d)
    : loop_(d.loop),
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
          SessionDeps deps(d.loop, d.serial, d.log);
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
      jobRun_(session_, d.settings, static_cast<JobObserver&>(*this)) {}

ConsoleRun::~ConsoleRun() = default;

Job ConsoleRun::JobOfOptions() const {
    const CommandLineOptions& o = options_;
    Job job;
    job.port = port_;
    job.package = o.package.value_or(L"");
    job.update = o.updateName;
    job.components = o.updateOptions;
    job.customLua = o.luaFile;
    job.standby = o.standbyFile;
    job.keepFolder = o.keepFolder;
    if (o.backupFile) job.backup = BackupPath();
    job.restore = o.restoreFile;
    job.groups = o.groups;
    job.preview = o.preview;
    job.mode = o.mode;
    if (o.password) job.password = ParsePasswordNumber(*o.password);
    return job;
}

std::wstring ConsoleRun::KeepOwner() const {
    std::wstring port = port_;
    if (const std::size_t cut = port.find_last_of(L"/\\");
        cut != std::wstring::npos && cut + 1 < port.size())
        port.erase(0, cut + 1);
    return ExpandBackupPath(kSerialPlaceholder, port,
                            session_.Usb() ? session_.Usb()->serial : L"");
}

std::wstring ConsoleRun::BackupPath() const {
    return backupFile_.value_or(BackupPathFor(options_, port_)).substr(0, kBackupPathLimit);
}

// --- The port -------------------------------------------------------------------------------

void ConsoleRun::Fail(const char* code, const TextRef& message) {
    log_.Write(2, message);
    if (events_) events_->Error(code, message.Resolve());
}

bool ConsoleRun::Start() {
    Job job = JobOfOptions();
    if (!jobRun_.CheckTargets(job)) return false;
    PortOpenError error;
    if (!session_.Connect(device_, &error)) {
        FailPort(error);
        EndRun(ExitCode::Failure);
        return false;
    }
    // The session forgets it when the port closes at the run's end.
    facts_.usb = session_.Usb();
    job.keepOwner = KeepOwner();
    jobRun_.Take(job);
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

bool ConsoleRun::HoldPort() {
    PortOpenError error;
    if (session_.Connect(device_, &error)) return true;
    FailPort(error);
    return false;
}

void ConsoleRun::EndRun(ExitCode code) {
    session_.Disconnect();
    loop_.Quit(static_cast<int>(code));
}

void ConsoleRun::Stop(int code) {
    jobRun_.Cancel();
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
    jobRun_.OnPortBack();
}

void ConsoleRun::OnPortBack() {
    awaitingPort_ = false;
    if (session_.PortOpen()) return;
    Line(2, Said(TextId::PortDidNotComeBack, port_));
    EndRun(ExitCode::Failure);
}

// --- What the session and the job tell ------------------------------------------------------

void ConsoleRun::OnIdentified() {
    identified_ = session_.Known().device;
    if (events_) events_->Identified(session_.Known());
    jobRun_.OnIdentified();
}

void ConsoleRun::OnIdentifyIdle() {
    if (!jobRun_.Continue()) EndRun(ExitCode::Failure);
}

void ConsoleRun::OnProgress(std::uint32_t position, std::uint32_t total) {
    if (position == 0)
        progress_.Start(total);
    else
        progress_.Update(position);
    if (events_) events_->Progress(position, total);
}

void ConsoleRun::OnComponentStarted(int step, const std::wstring& source) {
    if (events_) events_->StepBegin(step, source);
}

void ConsoleRun::OnComponentFinished(int step, TransferResult result) {
    if (events_) events_->StepEnd(step, result);
}

void ConsoleRun::OnPointsCounted(const PointsCount& count) {
    if (!count.restore && count.saved) facts_.backupFile = count.file;
    if (events_) events_->Points(count);
}

void ConsoleRun::OnPreviewed(const std::wstring& file, const RestorePreview& preview) {
    if (events_) events_->Preview(file, preview);
}

void ConsoleRun::OnAlert(const SourceAlert& alert) {
    ShowAlert(boxes_, alert.text, alert.foreground);
}

void ConsoleRun::ShowError(const TextRef& caption, const TextRef& text) {
    boxes_.ShowMessage(caption, text, kBoxError);
}

void ConsoleRun::OnUpdateNotFound(const TextRef& message) {
    Fail(kErrorUpdateNotFound, message);
}

void ConsoleRun::OnRevisions(const DeviceInfo& before, const DeviceInfo& after) {
    if (events_) events_->Revisions(before, after);
}

void ConsoleRun::OnKept(const std::wstring& file, unsigned saved, unsigned restored,
                        unsigned refused, bool complete) {
    if (events_) events_->Kept(file, saved, restored, refused, complete);
}

void ConsoleRun::OnKeptFileDropped(const std::wstring& file) {
    if (facts_.backupFile == file) facts_.backupFile.reset();
}

// --- The end ---------------------------------------------------------------------------------

int ConsoleRun::Conclude(int code) {
    return jobRun_.Conclude(code);
}

ServiceFacts ConsoleRun::Facts() const {
    ServiceFacts facts = facts_;
    facts.port = port_;
    facts.identified = identified_;
    facts.before = jobRun_.Before();
    facts.after = jobRun_.After();
    facts.outcomes = jobRun_.Outcomes();
    if (options_.updateName) facts.updateLabel = jobRun_.UpdateLabel(*options_.updateName);
    return facts;
}

}  // namespace tw
