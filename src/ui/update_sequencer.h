// Applies the selected components to the controller one after the other, in the order of the
// component table. It decides what to send next, opens the source and starts the machines; the
// machines do the talking.
#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>

#include "package/package.h"
#include "package/transfer_source.h"
#include "protocol/types.h"

namespace tw {

class MainWnd;

class UpdateSequencer {
  public:
    static constexpr int kStepCount = kComponentCount;  // one step per component; then finished

    explicit UpdateSequencer(MainWnd& w);
    ~UpdateSequencer();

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
    };
    // Records that the run asks for the component of `step`; `refused` when its file failed
    // its check already.
    void Request(int step, bool refused = false);
    bool AnyRequested() const { return !outcomes_.empty(); }
    // True when every requested component was sent (or is XCM on a controller without radio).
    bool AllRequestedSent() const;
    // One line per requested component, in step order: its name and its outcome.
    void WriteSummary();

    // The job from the window's controls; none when there is nothing to send or the standby
    // picture fails its check.
    std::optional<UpdateRecord> BuildUploadJob();
    // Button 520.
    void Upload();
    // MSG_NEXT_STEP.
    void RunNextStep();
    // MSG_TRANSFER_RESULT.
    void OnTransferResult(TransferResult result);
    // Closes the current source and deletes its temporary copy (and a converted picture).
    void CloseSource();

    int updateStep = kStepCount;

  private:
    class Source;
    void Finish();
    // The source name of a step, or empty when the step has nothing to send.
    std::wstring StepSource(int step, const UpdateRecord& job, bool* failed);
    std::wstring StepName(int step, const UpdateRecord& job) const;
    void EndWithoutSequence(unsigned textId);

    MainWnd& w_;
    TransferSource source_;
    std::unique_ptr<Source> adapter_;
    std::wstring sourceName_;
    std::wstring convertedPicture_;
    // Whether the current step's source was opened (its Skipped result then comes from the
    // machines, not from the source).
    bool sourceOpened_ = false;
    std::map<int, Outcome> outcomes_;
};

}  // namespace tw
