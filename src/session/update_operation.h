// An update: the job's components brought to the controller one after the other, in the order
// of the component table. It decides what to send next, opens the source and starts the
// session's machines; the machines do the talking. Steps go through the event loop
// (MSG_NEXT_STEP, MSG_TRANSFER_RESULT), which the session routes here.
#pragma once

#include <array>
#include <map>
#include <memory>
#include <optional>
#include <string>

#include "image/standby_image.h"
#include "package/package.h"
#include "package/transfer_source.h"
#include "session/controller_session.h"
#include "session/reporter.h"

namespace tw {

// What an update sends: the update's files (its label and package members; the custom Lua
// file at its own step), which of the package's components are wanted, and the standby picture.
struct UpdateJob {
    UpdateRecord update;
    std::array<bool, kComponentCount> wanted{};
    std::optional<StandbyImage> standby;
};

// The job both faces start: the chosen update (if any) with the components wanted of it, a
// custom Lua file (empty: none) and a standby picture. None when there is nothing to send.
std::optional<UpdateJob> BuildUpdateJob(const UpdateRecord* selected,
                                        const std::array<bool, kComponentCount>& wanted,
                                        const std::wstring& customLua,
                                        const std::optional<StandbyImage>& standby);

class UpdateOperation : public SessionOperation {
  public:
    static constexpr int kStepCount = kComponentCount;  // one step per component; then finished

    UpdateOperation(ControllerSession& session, Package& package, Reporter& reporter);
    ~UpdateOperation() override;

    static int NextStep(int step) {
        return step >= 0 && step < kStepCount - 1 ? step + 1 : kStepCount;
    }

    // What became of a component that a command-line run asked for.
    enum class Outcome {
        NotSent,           // not reached, or its source could not be opened
        Sent,              // sent and acknowledged
        Canceled,          // no transfer prompt, or canceled on this side
        CanceledByDevice,  // the controller canceled the transfer
        Refused,           // the file failed its check before the run
        NotInUpdate,       // the selected update has no such component
        NoRadio,           // XCM: the controller has no radio module (not a failure)
        RadioUnknown,      // XCM: the controller never said whether it has one
    };
    // Records that the run asks for the component of `step`; `refused` when its file failed
    // its check already.
    void Request(int step, bool refused = false);
    // The window asks for what its job holds, and nothing left from its last upload.
    void RequestJob(const UpdateJob& job);
    bool AnyRequested() const { return !outcomes_.empty(); }
    // True when every requested component was sent (or is XCM on a controller without radio).
    bool AllRequestedSent() const;
    // One line per requested component, in step order: its name and its outcome.
    void WriteSummary();
    // The requested components by step, with what became of each.
    const std::map<int, Outcome>& Outcomes() const { return outcomes_; }
    // The outcome's name in an event stream ("sent", "not-sent", ...).
    static const char* OutcomeName(Outcome outcome);
    // Sent, or a radio component the controller cannot take: nothing asked for is missing.
    static bool Fulfilled(Outcome outcome) {
        return outcome == Outcome::Sent || outcome == Outcome::NoRadio;
    }
    // The file of the component under way (a package member or a path).
    const std::wstring& SourceName() const { return sourceName_; }

    // Starts the job at its first step.
    void Start(const UpdateJob& job);
    // MSG_NEXT_STEP and MSG_TRANSFER_RESULT, routed here by the session; false for any other.
    bool HandleMessage(unsigned msg, std::uintptr_t wparam) override;
    // MSG_NEXT_STEP.
    void RunNextStep();
    // MSG_TRANSFER_RESULT.
    void OnTransferResult(TransferResult result);
    // The run stops: the component under way ends canceled (a transfer on the line is
    // canceled as a user cancel is), and no further step runs.
    void Cancel();
    // Closes the current source and deletes its temporary copy (and a converted picture).
    void CloseSource();
    // The session's port is back after a restart waited for in the background: a job that was
    // finishing ends.
    void OnPortBack();

    int updateStep = kStepCount;

  private:
    class Source;
    void Finish();
    void EndJob();
    // The controller's port did not come back after a restart: the job ends there, failed; the
    // components not yet sent stay unsent.
    void OnPortGaveUp();
    // Records and reports the end of the step under way, and closes its source.
    void EndStep(TransferResult result);
    // The source name of a step, or empty when the step has nothing to send.
    std::wstring StepSource(int step, bool* failed);
    std::wstring StepName(int step) const;

    ControllerSession& session_;
    Package& package_;
    Reporter& reporter_;
    UpdateJob job_;
    TransferSource source_;
    std::unique_ptr<Source> adapter_;
    std::wstring sourceName_;
    std::wstring convertedPicture_;
    // Whether the current step's source was opened (its Skipped result then comes from the
    // machines, not from the source).
    bool sourceOpened_ = false;
    bool stepBegun_ = false;  // the step under way was reported started and not yet finished
    std::map<int, Outcome> outcomes_;
    bool finishing_ = false;  // the last restart's port is awaited
    // The line, lent to the boot machine for each component (the session passes it on to the
    // sender when the file is asked for).
    LineLease lease_;
};

}  // namespace tw
