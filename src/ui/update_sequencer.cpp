/*
 * Drives an update as a chain of steps posted through the window's event loop. Upload builds the
 * job, reopens the package if needed and posts the first step. Each RunNextStep picks the current
 * component's source, opens it, wraps it for the YMODEM sender and starts the boot and sender
 * machines. The transfer result comes back as a posted message to OnTransferResult, which records
 * the outcome, closes the source, resets both machines and posts the next step. When no step is
 * left, Finish gives the window back and either ends a command-line run or starts a new
 * identification.
 */
#include "ui/update_sequencer.h"

#include "base/text_format.h"
#include "package/package_files.h"
#include "protocol/boot_machine.h"
#include "protocol/identify_machine.h"
#include "protocol/ymodem_sender.h"
#include "ui/control_ids.h"
#include "ui/main_wnd.h"
#include "ui/standby_group.h"
#include "ui/update_list.h"

namespace tw {

using namespace ctl;

// What the YMODEM sender reads: the open transfer source under the name the controller sees.
class UpdateSequencer::Source : public YmodemSource {
  public:
    // Holds only a reference to the sequencer's own source_; CloseSource destroys this adapter
    // before closing that source, so the reference is never used on a closed source.
    Source(TransferSource& s, std::wstring name) : s_(s), name_(std::move(name)) {}
    std::string TransferName() const override { return LowBytes(name_); }
    std::uint32_t Size() const override { return static_cast<std::uint32_t>(s_.Size()); }
    bool Seek(std::uint32_t offset) override { return s_.Seek(offset); }
    bool Read(std::uint8_t* buffer, std::size_t count, std::size_t* got) override {
        return s_.Read(buffer, count, got);
    }

  private:
    TransferSource& s_;
    std::wstring name_;
};

namespace {

// Summary texts.
enum : unsigned {
    // One summary text per Outcome value; WriteSummary formats each with the component's fixed
    // name.
    kTextSent = 1122,
    kTextCanceled = 1123,
    kTextCanceledByDevice = 1124,
    kTextNotSent = 1125,
    kTextRefused = 1126,
    kTextNotInUpdate = 1127,
    kTextNoRadio = 1128,
};

// Sent, or a radio component the controller cannot take: nothing the run asked for is missing.
bool Fulfilled(UpdateSequencer::Outcome outcome) {
    // Used both for the exit code (AllRequestedSent) and for each summary line's level (0 when
    // fulfilled, 2 otherwise).
    return outcome == UpdateSequencer::Outcome::Sent ||
           outcome == UpdateSequencer::Outcome::NoRadio;
}

}  // namespace

UpdateSequencer::UpdateSequencer(MainWnd& w) : w_(w) {}
UpdateSequencer::~UpdateSequencer() {
    // Closing here detaches the sender from the adapter and removes any converted picture still on
    // disk.
    CloseSource();
}

// Starts from a copy of the selected update and adds the custom Lua file, then lets the standby
// check decide. Send returns the job even with nothing else in it, Failed refuses everything, and
// None leaves it to whether anything else was found. Example: no update selected and Lua unchecked
// gives none when the check says None, but an empty UpdateRecord when it says Send.
std::optional<UpdateRecord> UpdateSequencer::BuildUploadJob() {
    UpdateRecord job;
    bool hasWork = false;
    if (const UpdateRecord* selected = SelectedUpdate(w_.Ctl(), w_.package)) {
        job = *selected;
        hasWork = true;
    }
    // Both a remembered path and a checked box are needed; either alone adds nothing.
    if (!w_.customLuaPath.empty() && w_.Ctl().IsChecked(kLuaFromFile)) {
        job.files[kStepCustomLua] = w_.customLuaPath;
        hasWork = true;
    }
    switch (w_.standby->CheckForUpload()) {
        case StandbyGroup::UploadCheck::Send:
            return job;
        case StandbyGroup::UploadCheck::Failed:
            return std::nullopt;
        case StandbyGroup::UploadCheck::None:
            break;
    }
    if (!hasWork) return std::nullopt;
    return job;
}

void UpdateSequencer::EndWithoutSequence(unsigned textId) {
    // Nothing runs: give the controls back at once, and end a command-line run, which would
    // otherwise wait for ever.
    w_.RestoreAfterOperation();
    if (w_.CommandLineMode()) {
        // A zero textId writes no line; Upload passes zero when the package failed to open.
        if (textId) w_.Line(2, textId);
        w_.EndCommandLineRun(ExitCode::Failure);
    }
}

void UpdateSequencer::Upload() {
    std::optional<UpdateRecord> job = BuildUploadJob();
    // The controls are disabled before any exit path. Each early exit gives them back through
    // EndWithoutSequence, and a started chain gives them back in Finish.
    w_.DisableForOperation();
    // A package that is closed but still has a path is opened again. If that fails, the update
    // group is reset and nothing runs.
    if (!w_.package.IsOpen() && !w_.package.packagePath.empty()) {
        if (w_.package.OpenPackage(w_.PackageContext(), true) != kOpenLoaded) {
            w_.ResetUpdateGroup();
            EndWithoutSequence(0);
            return;
        }
    }
    if (!job) {
        EndWithoutSequence(1049);
        return;
    }
    // Step 0 starts the chain. The step runs when the posted message is handled, not inside
    // Upload.
    updateStep = 0;
    w_.ClearProgress();
    w_.Loop().PostMsg(kMsgNextStep);
}

std::wstring UpdateSequencer::StepName(int step, const UpdateRecord& job) const {
    const ComponentDef& c = kComponents[step];
    // Package components take the update's label; the other components keep their fixed text name.
    return c.source == ComponentSource::Package ? job.label : Text(c.nameText);
}

// Returns what RunNextStep opens, or empty to skip the step. A package component counts only when
// its check box is checked. The standby picture is converted now, and a failed conversion still
// returns its path with *failed set. The custom Lua path comes from the job. A step without a
// component definition is skipped.
std::wstring UpdateSequencer::StepSource(int step, const UpdateRecord& job, bool* failed) {
    *failed = false;
    const ComponentDef* c = ComponentAt(step);
    if (!c) return {};
    switch (c->source) {
        case ComponentSource::Package:
            return w_.Ctl().IsChecked(c->checkBox) ? job.files[step] : std::wstring();
        case ComponentSource::StandbyPicture: {
            StandbyGroup::UploadFile file = w_.standby->ConvertForUpload();
            if (file.path.empty()) return {};
            // Remembered so that CloseSource deletes the converted file once the step is over.
            convertedPicture_ = file.path;
            // A failed conversion is never sent as a picture.
            if (!file.converted) *failed = true;
            return file.path;
        }
        case ComponentSource::CustomLuaFile:
            return job.files[step];
    }
    return {};
}

// Handles exactly one step per call. Each call ends in one of three ways: it posts the next step
// (skip), it posts a Skipped result (failed conversion or open), or it starts the machines, whose
// result the transfer listener posts back. The job is rebuilt from the current controls on each
// step.
void UpdateSequencer::RunNextStep() {
    if (updateStep >= kStepCount) {
        Finish();
        return;
    }
    // A missing job here means the standby picture now fails its check.
    std::optional<UpdateRecord> job = BuildUploadJob();
    if (!job) {
        // The job went away in the middle (a picture that fails its check now): the controller
        // is in a bootloader, so end properly.
        Finish();
        return;
    }
    // Worked for the last step: NextStep(kStepCount - 1) gives kStepCount, so the following call
    // goes to Finish.
    const int next = NextStep(updateStep);
    // The boot machine is told the component even for a step that is then skipped.
    w_.Session().Boot().SetComponent(updateStep, kComponents[updateStep].boot);
    bool conversionFailed = false;
    std::wstring name = StepSource(updateStep, *job, &conversionFailed);
    if (name.empty()) {
        // A requested package component with no source is reported as NotInUpdate rather than
        // NotSent. A Refused outcome stays as it was.
        if (auto it = outcomes_.find(updateStep);
            it != outcomes_.end() && it->second == Outcome::NotSent &&
            kComponents[updateStep].source == ComponentSource::Package)
            it->second = Outcome::NotInUpdate;
        updateStep = next;
        w_.Loop().PostMsg(kMsgNextStep);
        return;
    }
    sourceName_ = name;
    // Cleared so that a Skipped result posted before the source opens is not taken for the boot
    // machine's own radio skip.
    sourceOpened_ = false;
    w_.Line(0, Format(L"%s: %s - %s", Text(1019), StepName(updateStep, *job), name));
    // A failed conversion goes through the same result message as a transfer. That way logging,
    // closing and advancing happen in one place.
    if (conversionFailed) {
        w_.Line(2, 1047);
        w_.Loop().PostMsg(kMsgTransferResult, static_cast<std::uintptr_t>(TransferResult::Skipped));
        return;
    }
    const bool fromPackage = kComponents[updateStep].source == ComponentSource::Package;
    const std::wstring password = w_.package.packagePassword;
    // Only package components are read from the archive; the standby picture and the Lua file are
    // opened as plain files.
    if (!source_.Open(w_.Services(), fromPackage ? w_.package.Archive() : nullptr, name, &password,
                      false, w_)) {
        w_.Loop().PostMsg(kMsgTransferResult, static_cast<std::uintptr_t>(TransferResult::Skipped));
        return;
    }
    sourceOpened_ = true;
    // The adapter is created and handed to the sender before the machines run. The sender is reset
    // first, then the boot machine is started.
    adapter_ = std::make_unique<Source>(source_, name);
    w_.Session().Sender().SetSource(adapter_.get());
    w_.Session().activeMachine = kBootMachine;
    w_.Session().Sender().Run(MachineEvent::Reset);
    w_.Session().Boot().Run(MachineEvent::DataAvailable);
}

void UpdateSequencer::OnTransferResult(TransferResult result) {
    // Indexed by the numeric result. Example: result 3 logs text 1075 at level 0, and results from
    // 4 up log no line.
    static const struct {
        unsigned text;
        int level;
    } lines[] = {{1022, 2}, {1023, 2}, {1024, 2}, {1075, 0}};
    const unsigned r = static_cast<unsigned>(result);
    if (r < 4) w_.Line(lines[r].level, Format(L"%s : '%s'", Text(lines[r].text), sourceName_));
    // Only components a command-line run requested have an outcome to update.
    if (auto it = outcomes_.find(updateStep); it != outcomes_.end()) {
        switch (result) {
            case TransferResult::Succeeded:
                it->second = Outcome::Sent;
                break;
            case TransferResult::CanceledByUser:
                it->second = Outcome::Canceled;
                break;
            case TransferResult::CanceledByDevice:
                it->second = Outcome::CanceledByDevice;
                break;
            default:
                // The boot machine skips a radio component when the autobootloader reported no
                // radio module.
                if (kComponents[updateStep].boot.needsRadio && sourceOpened_ &&
                    w_.Session().controller.interpreter == Interpreter::AutoBootloader &&
                    !w_.Session().controller.HasRadio())
                    it->second = Outcome::NoRadio;
                break;
        }
    }
    // Cleanup comes before advancing: the progress bar is cleared, the source closed, and both
    // machines reset so that the next step starts them from their initial state.
    sourceOpened_ = false;
    w_.ClearProgress();
    CloseSource();
    w_.Session().Sender().Run(MachineEvent::Reset);
    w_.Session().Boot().Run(MachineEvent::Reset);
    updateStep = NextStep(updateStep);
    w_.Loop().PostMsg(kMsgNextStep);
    // Set after the post, but still before the posted next step is handled.
    w_.Session().activeMachine = kBootMachine;
}

// The sender is detached before the adapter it points to is destroyed, and the adapter before the
// source it references is closed. The picture path is cleared, so a second call removes no file.
void UpdateSequencer::CloseSource() {
    w_.Session().Sender().SetSource(nullptr);
    adapter_.reset();
    source_.Close();
    if (!convertedPicture_.empty()) {
        RemoveFile(convertedPicture_);
        convertedPicture_.clear();
    }
}

// Logs the end, gives the controls back, writes a fixed text to the controller, reopens the port
// and resets every machine. A command-line run ends here: success when every requested component
// was fulfilled, and also when none was requested. In the window, the interpreter is forgotten and
// identification starts again.
void UpdateSequencer::Finish() {
    w_.Line(2, 1018);
    w_.RestoreAfterOperation();
    w_.Session().Write("0");
    w_.Session().Reopen();
    w_.Session().ResetMachines();
    if (w_.CommandLineMode()) {
        w_.EndCommandLineRun(AllRequestedSent() ? ExitCode::Success : ExitCode::Failure);
        return;
    }
    w_.Session().controller.interpreter = Interpreter::Undetermined;
    w_.Session().activeMachine = kIdentifyMachine;
    w_.Session().Identify().Run(MachineEvent::DataAvailable);
}

void UpdateSequencer::Request(int step, bool refused) {
    // A later call for the same step replaces the earlier outcome.
    outcomes_[step] = refused ? Outcome::Refused : Outcome::NotSent;
}

bool UpdateSequencer::AllRequestedSent() const {
    for (const auto& [step, outcome] : outcomes_)
        if (!Fulfilled(outcome)) return false;
    return true;
}

void UpdateSequencer::WriteSummary() {
    // The map is ordered by step, so the lines come out in component-table order.
    for (const auto& [step, outcome] : outcomes_) {
        static const std::map<Outcome, unsigned> texts = {
            {Outcome::NotSent, kTextNotSent},   {Outcome::Sent, kTextSent},
            {Outcome::Canceled, kTextCanceled}, {Outcome::CanceledByDevice, kTextCanceledByDevice},
            {Outcome::Refused, kTextRefused},   {Outcome::NotInUpdate, kTextNotInUpdate},
            {Outcome::NoRadio, kTextNoRadio},
        };
        w_.Line(Fulfilled(outcome) ? 0 : 2,
                Format(Text(texts.at(outcome)), Text(kComponents[step].nameText)));
    }
}

}  // namespace tw
