/*
 * Writes the selected points of the restore document to the controller, one write request at a
 * time. Run is driven by events and does one step of the current state per call; each step that
 * does not wait for a reply calls RunAgain to get the next one. A write the controller takes
 * leaves the queue. A refused point stays for later passes over the queue, until the passes are
 * spent. The whole cycle runs twice, and the job is told when the second cycle starts and when the
 * restore ends.
 */
#include "backup/restore_machine.h"

#include "base/text_format.h"
#include "protocol/frame_codec.h"

namespace tw {

namespace {
// The controller is busy with the point: it is tried again in the next pass, without a word.
constexpr std::uint8_t kStatusBusy = 6;
}  // namespace

void RestoreMachine::Run(MachineEvent event) {
    // Reset drops any partial reply, the queue and the pass count, so the next event starts a
    // first cycle from scratch.
    if (event == MachineEvent::Reset) {
        reader_.Clear();
        state_ = BuildQueue;
        queueIndex_ = 0;
        current_.reset();
        passCount_ = 0;
        firstCycle_ = true;
        queue_.clear();
        return;
    }
    switch (state_) {
        case BuildQueue:
            Build();
            return;
        case SendNext:
            Next();
            return;
        case AwaitReply:
            Await(event);
            return;
        case CycleEnd:
            EndCycle();
            return;
    }
}

void RestoreMachine::Build() {
    queue_.clear();
    // Only points with a value were kept in the document's points.
    for (const auto& [id, point] : job_.RestoreDocument().points)
        if (job_.IsSelected(point)) queue_.push_back(point);
    queueIndex_ = 0;
    state_ = SendNext;
    context_.link.RunAgain();
}

void RestoreMachine::Write() {
    reader_.Send(context_,
                 BuildWriteRequest(kFunctionWrite, static_cast<std::uint16_t>(current_->id),
                                   current_->value));
    job_.OnPointWriteSent(*current_);
    context_.link.StartTimeout(kPointReplyTimeoutMs);
    state_ = AwaitReply;
}

void RestoreMachine::Next() {
    const auto n = static_cast<std::uint32_t>(queue_.size());
    if (queueIndex_ < n) {
        current_ = queue_[queueIndex_];
        reader_.Clear();
        Write();
        return;
    }
    // An empty queue ends the cycle at once, with no retry passes.
    if (n == 0) {
        state_ = CycleEnd;
        context_.link.RunAgain();
        return;
    }
    ++passCount_;
    // n is the number of points still refused, so the pass limit shrinks as points are taken. For
    // example, with 2 points left, passes 1 and 2 restart the queue and pass 3 gives them up.
    if (passCount_ <= n) {
        context_.log.Line(0, Said(TextId::RetryingPoints, passCount_));
        queueIndex_ = 0;
        context_.link.RunAgain();
        return;
    }
    context_.log.Line(2, Said(TextId::PointsNotRestored, n));
    for (const PointRecord& p : queue_) context_.log.Line(2, Format(L"0x%04X: %s", p.id, p.name));
    state_ = CycleEnd;
    context_.link.RunAgain();
}

void RestoreMachine::Await(MachineEvent event) {
    ReplyFrame reply;
    if (!reader_.Await(
            context_, event, kFunctionWrite,
            static_cast<std::uint16_t>(current_ ? current_->id : 0), current_.has_value(),
            [this] { Write(); }, &reply))
        return;
    if (current_) job_.OnPointWriteAnswered(*current_, reply.status == 0);
    // Status 0 means the controller took the value.
    if (reply.status == 0) {
        // The following points move up: the index stays.
        if (queueIndex_ < queue_.size()) queue_.erase(queue_.begin() + queueIndex_);
    } else {
        if (reply.status != kStatusBusy)
            context_.log.Line(
                2, Said(TextId::PointWriteError, static_cast<unsigned>(reply.status),
                        current_ ? current_->id : 0u, current_ ? current_->name : std::wstring()));
        // A refused point stays in the queue and is tried again in the next pass.
        ++queueIndex_;
    }
    state_ = SendNext;
    context_.link.RunAgain();
}

void RestoreMachine::EndCycle() {
    // The first cycle's end starts a second, full cycle rebuilt from the document; only the second
    // calls OnRestoreFinished.
    if (firstCycle_) {
        firstCycle_ = false;
        job_.OnSecondCycle();
        state_ = BuildQueue;
        context_.link.RunAgain();
        return;
    }
    job_.OnRestoreFinished();
}

}  // namespace tw
