/*
 * Runs an update job over the session's line one component step at a time, driven by posted loop
 * messages. kMsgNextStep picks the step's source, opens it, gives the YMODEM sender an adapter
 * over it and lends the line to the boot machine. kMsgTransferResult ends the step and posts the
 * next, and steps the job does not carry are passed over at once. After the last step the job ends
 * once the port is back, or fails when the port wait gives up. outcomes_ records what became of
 * each requested step and decides both the exit code and the summary.
 */
#include "session/update_operation.h"

#include "base/files.h"
#include "base/native_file.h"
#include "base/temp_files.h"
#include "base/text_format.h"

namespace tw {

// What the YMODEM sender reads: the open transfer source under the name the controller sees.
class UpdateOperation::Source : public YmodemSource {
  public:
    // Holds only a reference to the transfer source, which is why CloseSource drops the adapter
    // before closing the source.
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

std::optional<UpdateJob> BuildUpdateJob(const UpdateRecord* selected,
                                        const std::array<bool, kComponentCount>& wanted,
                                        const std::wstring& customLua,
                                        const std::optional<StandbyImage>& standby) {
    // There is no job when nothing would be sent: no update record, no custom Lua file and no
    // standby picture.
    if (!selected && customLua.empty() && !standby) return std::nullopt;
    UpdateJob job;
    if (selected) job.update = *selected;
    job.wanted = wanted;
    // The custom Lua file goes into the update's file table, so it is carried even when no update
    // record was selected.
    if (!customLua.empty()) job.update.files[kStepCustomLua] = customLua;
    job.standby = standby;
    return job;
}

UpdateOperation::UpdateOperation(ControllerSession& session, Package& package, Reporter& reporter)
    : session_(session), package_(package), reporter_(reporter) {
    session_.Join(*this);
}

UpdateOperation::~UpdateOperation() {
    session_.Leave(*this);
    CloseSource();
}

void UpdateOperation::Start(const UpdateJob& job) {
    job_ = job;
    updateStep = 0;
    // The first step runs from the loop, so Start returns before anything is sent.
    session_.Loop().PostMsg(kMsgNextStep);
}

std::wstring UpdateOperation::StepName(int step) const {
    const ComponentDef& c = kComponents[step];
    return c.source == ComponentSource::Package ? job_.update.label : Text(c.nameText);
}

namespace {

// Whether the job has a file for the component of `step`. Without a chosen picture there is no
// standby step, rather than an empty file sent as the image.
bool JobCarries(const UpdateJob& job, int step) {
    // A package step needs both the wanted flag and a file. A custom Lua file is carried whenever
    // it is named, whatever `wanted` says.
    switch (kComponents[step].source) {
        case ComponentSource::Package:
            return job.wanted[step] && !job.update.files[step].empty();
        case ComponentSource::StandbyPicture:
            return job.standby && !job.standby->name.empty();
        case ComponentSource::CustomLuaFile:
            return !job.update.files[step].empty();
    }
    return false;
}

}  // namespace

std::wstring UpdateOperation::StepSource(int step, bool* failed) {
    *failed = false;
    const ComponentDef* c = ComponentAt(step);
    if (!c || !JobCarries(job_, step)) return {};
    switch (c->source) {
        case ComponentSource::Package:
            return job_.update.files[step];
        case ComponentSource::StandbyPicture: {
            const std::wstring path = MakeStandbyTempFileName();
            if (path.empty()) return {};
            // The path is recorded before the conversion, so CloseSource removes the temporary
            // file even when converting failed. It is still returned so that the step begins and
            // is reported as skipped.
            convertedPicture_ = path;
            // A failed conversion is never sent as a picture.
            if (!ConvertStandbyImage(*job_.standby, path)) *failed = true;
            return path;
        }
        case ComponentSource::CustomLuaFile:
            return job_.update.files[step];
    }
    return {};
}

bool UpdateOperation::HandleMessage(unsigned msg, std::uintptr_t wparam) {
    switch (msg) {
        case kMsgNextStep:
            RunNextStep();
            return true;
        case kMsgTransferResult:
            OnTransferResult(static_cast<TransferResult>(wparam));
            return true;
        case kMsgPortGaveUp:
            OnPortGaveUp();
            return false;  // the other operations may be waiting on the port too
        default:
            return false;
    }
}

void UpdateOperation::RunNextStep() {
    if (updateStep >= kStepCount) {
        Finish();
        return;
    }
    const int next = NextStep(updateStep);
    session_.Boot().SetComponent(updateStep, kComponents[updateStep].boot);
    bool conversionFailed = false;
    std::wstring name = StepSource(updateStep, &conversionFailed);
    // A step with no source is passed over. A requested package step that is still marked not sent
    // is recorded as not in the update.
    if (name.empty()) {
        if (auto it = outcomes_.find(updateStep);
            it != outcomes_.end() && it->second == Outcome::NotSent &&
            kComponents[updateStep].source == ComponentSource::Package)
            it->second = Outcome::NotInUpdate;
        updateStep = next;
        // Each step posts the next instead of looping, so the loop handles other messages between
        // steps.
        session_.Loop().PostMsg(kMsgNextStep);
        return;
    }
    // These flags tell Cancel and EndStep whether a step is under way and whether its source is
    // open.
    sourceName_ = name;
    sourceOpened_ = false;
    stepBegun_ = true;
    reporter_.Line(0, Format(L"%s: %s - %s", Text(TextId::ApplyingUpdate),
                             Printable(StepName(updateStep)), Printable(name)));
    reporter_.OnComponentStarted(updateStep);
    if (conversionFailed) {
        reporter_.Line(2, TextId::BmpConversionFailed);
        // A failed conversion is posted as a Skipped result rather than ended here, like a source
        // that fails to open.
        session_.PostResult(TransferResult::Skipped);
        return;
    }
    const bool fromPackage = kComponents[updateStep].source == ComponentSource::Package;
    const std::wstring password = package_.Password();
    // Only package components are read from the archive; the others are opened by path with no
    // archive.
    if (!source_.Open(fromPackage ? package_.Archive() : nullptr, name, &password, false,
                      reporter_)) {
        if (source_.Alert()) reporter_.OnAlert(*source_.Alert());
        session_.PostResult(TransferResult::Skipped);
        return;
    }
    sourceOpened_ = true;
    // The open picture is read through its handle: where the system allows, it leaves the
    // folder at once.
    if (!convertedPicture_.empty() && OpenFilesMayBeRemoved()) {
        RemoveFile(convertedPicture_);
        convertedPicture_.clear();
    }
    // The sender is given its source and reset before the boot machine, which now holds the line,
    // is run once to begin the step.
    adapter_ = std::make_unique<Source>(source_, name);
    session_.Sender().SetSource(adapter_.get());
    lease_ = session_.Hold(session_.Boot());
    session_.Sender().Run(MachineEvent::Reset);
    session_.Boot().Run(MachineEvent::DataAvailable);
}

void UpdateOperation::OnTransferResult(TransferResult result) {
    // EndStep logs the result, records the outcome and closes the source before both machines are
    // reset. The line is then lent to the boot machine again for the next step.
    EndStep(result);
    session_.Sender().Run(MachineEvent::Reset);
    session_.Boot().Run(MachineEvent::Reset);
    updateStep = NextStep(updateStep);
    session_.Loop().PostMsg(kMsgNextStep);
    lease_ = session_.Hold(session_.Boot());
}

void UpdateOperation::Cancel() {
    if (updateStep >= kStepCount) return;
    if (stepBegun_) {
        // The sender is canceled only while it holds the line and reads an open source.
        if (sourceOpened_ && session_.Holds(session_.Sender())) session_.Sender().Cancel();
        // A step whose source failed to open has its Skipped result on the way.
        EndStep(sourceOpened_ ? TransferResult::CanceledByUser : TransferResult::Skipped);
    }
    // A canceled sender stays quiet until it is reset; the boot machine stops its waits.
    session_.Boot().Run(MachineEvent::Reset);
    // With every step marked done and finishing_ cleared, a later OnPortBack or OnPortGaveUp does
    // nothing.
    updateStep = kStepCount;
    finishing_ = false;
}

void UpdateOperation::EndStep(TransferResult result) {
    static const struct {
        TextId text;
        int level;
    } lines[] = {{TextId::TransferSucceeded, 2},
                 {TextId::TransferCanceled, 2},
                 {TextId::TransferCanceledByDevice, 2},
                 {TextId::TransferSkipped, 0}};
    // The result's value indexes the table. Values from 4 on log no line, but they still end the
    // step.
    const unsigned r = static_cast<unsigned>(result);
    if (r < 4)
        reporter_.Line(lines[r].level,
                       TextRef(lines[r].text,
                               Format(L"%s : '%s'", Text(lines[r].text), Printable(sourceName_))));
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
                // radio module, or never said whether it has one: only the first is no failure.
                if (kComponents[updateStep].boot.needsRadio && sourceOpened_ &&
                    session_.Known().interpreter == Interpreter::AutoBootloader) {
                    // Any other radio state leaves the outcome as it was.
                    if (session_.Known().zigbee == ZigbeeDetect::None)
                        it->second = Outcome::NoRadio;
                    else if (session_.Known().zigbee == ZigbeeDetect::Undetermined)
                        it->second = Outcome::RadioUnknown;
                }
                break;
        }
    }
    // Cleared here, so a Cancel after this does not end the same step a second time.
    sourceOpened_ = false;
    stepBegun_ = false;
    reporter_.OnComponentFinished(updateStep, result);
    CloseSource();
}

void UpdateOperation::CloseSource() {
    // The sender lets go of the adapter and the adapter is freed before the source it reads is
    // closed.
    session_.Sender().SetSource(nullptr);
    adapter_.reset();
    source_.Close();
    // A picture that was not already removed while open is removed now.
    if (!convertedPicture_.empty()) {
        RemoveFile(convertedPicture_);
        convertedPicture_.clear();
    }
}

void UpdateOperation::Finish() {
    reporter_.Line(2, TextId::AllUpdatesDone);
    // The controller goes back to its application; the job ends once its port is back.
    session_.Write("0");
    session_.Reopen();
    // A wait that gave up is told by its own message.
    if (session_.Reopening() || !session_.PortOpen()) {
        // The job then ends in OnPortBack once the port is open again, or in OnPortGaveUp.
        finishing_ = true;
        return;
    }
    EndJob();
}

void UpdateOperation::OnPortBack() {
    if (!finishing_ || !session_.PortOpen()) return;
    finishing_ = false;
    EndJob();
}

void UpdateOperation::OnPortGaveUp() {
    // Acts only while the steps run, or while the job waits for the port after its last step.
    if (!finishing_ && updateStep >= kStepCount) return;
    // What was sent before stays sent; nothing further is tried on a controller that is gone,
    // and a wait of its own for each remaining component would only say it was canceled.
    reporter_.Line(2, Said(TextId::PortDidNotComeBack, session_.PortPath()));
    sourceOpened_ = false;
    stepBegun_ = false;
    CloseSource();
    // Every step is marked done and finishing_ is cleared, so a later port message does nothing.
    updateStep = kStepCount;
    finishing_ = false;
    session_.ResetMachines();
    reporter_.OnFinished(ExitCode::Failure);
}

void UpdateOperation::EndJob() {
    session_.ResetMachines();
    // The exit code is Success only when every requested step's outcome counts as fulfilled.
    reporter_.OnFinished(AllRequestedSent() ? ExitCode::Success : ExitCode::Failure);
}

void UpdateOperation::Request(int step, bool refused) {
    // A requested step starts as NotSent, or as Refused when `refused` is set. EndStep and
    // RunNextStep change it later.
    outcomes_[step] = refused ? Outcome::Refused : Outcome::NotSent;
}

void UpdateOperation::RequestJob(const UpdateJob& job) {
    // Earlier outcomes are dropped, and each step the job carries is requested afresh.
    outcomes_.clear();
    for (int step = 0; step < kComponentCount; ++step)
        if (JobCarries(job, step)) Request(step);
}

bool UpdateOperation::AllRequestedSent() const {
    // True when no step was requested, since the loop then finds nothing unfulfilled.
    for (const auto& [step, outcome] : outcomes_)
        if (!Fulfilled(outcome)) return false;
    return true;
}

const char* UpdateOperation::OutcomeName(Outcome outcome) {
    switch (outcome) {
        case Outcome::NotSent:
            return "not-sent";
        case Outcome::Sent:
            return "sent";
        case Outcome::Canceled:
            return "canceled";
        case Outcome::CanceledByDevice:
            return "canceled-by-device";
        case Outcome::Refused:
            return "refused";
        case Outcome::NotInUpdate:
            return "not-in-update";
        case Outcome::NoRadio:
            return "no-radio";
        case Outcome::RadioUnknown:
            return "radio-unknown";
    }
    return "not-sent";
}

void UpdateOperation::WriteSummary() {
    for (const auto& [step, outcome] : outcomes_) {
        // The map is built once and has an entry for every outcome, so `at` finds each one.
        // Fulfilled outcomes are logged at level 0, the others at 2.
        static const std::map<Outcome, TextId> texts = {
            {Outcome::NotSent, TextId::StepNotSent},
            {Outcome::Sent, TextId::StepSent},
            {Outcome::Canceled, TextId::StepCanceled},
            {Outcome::CanceledByDevice, TextId::StepCanceledByDevice},
            {Outcome::Refused, TextId::StepRefused},
            {Outcome::NotInUpdate, TextId::StepNotInUpdate},
            {Outcome::NoRadio, TextId::StepNoRadio},
            {Outcome::RadioUnknown, TextId::StepRadioUnknown},
        };
        reporter_.Line(Fulfilled(outcome) ? 0 : 2,
                       Format(Text(texts.at(outcome)), Text(kComponents[step].nameText)));
    }
}

}  // namespace tw
