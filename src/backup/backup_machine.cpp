/*
 * Reads the job's selected points one request at a time through a two-state loop. Run sends each
 * event to Step while Idle or to Await while AwaitReply, and a Reset event clears the position,
 * the reply reader and the backup document. Step walks the contract's points by position, reads
 * each point the job selects and skips the rest. Await stores the word from each successful reply
 * in the document. Every step ends with RunAgain, so the next event carries the loop forward.
 */
#include "backup/backup_machine.h"

#include <iterator>

#include "base/text_format.h"
#include "protocol/frame_codec.h"

namespace tw {

void BackupMachine::Run(MachineEvent event) {
    if (event == MachineEvent::Reset) {
        pointIndex_ = -1;
        state_ = Idle;
        current_.reset();
        reader_.Clear();
        ResetContractDocument(backupDocument_);
        return;
    }
    switch (state_) {
        case Idle:
            Step();
            return;
        case AwaitReply:
            Await(event);
            return;
        default:
            return;
    }
}

void BackupMachine::Read() {
    reader_.Send(context_, BuildReadRequest(static_cast<std::uint16_t>(current_->id)));
    context_.link.StartTimeout(kPointReplyTimeoutMs);
    state_ = AwaitReply;
}

void BackupMachine::Step() {
    const auto& points = job_.PointsToRead().points;
    if (pointIndex_ < 0) pointIndex_ = 0;
    current_.reset();
    if (static_cast<std::size_t>(pointIndex_) < points.size())
        current_ = std::next(points.begin(), pointIndex_)->second;
    // Past the last point, the state is Finished when OnPointsRead receives the document.
    if (!current_) {
        state_ = Finished;
        job_.OnPointsRead(backupDocument_);
        return;
    }
    if (job_.IsSelected(*current_)) {
        reader_.Clear();
        Read();
        return;
    }
    ++pointIndex_;
    context_.link.RunAgain();
}

void BackupMachine::Await(MachineEvent event) {
    ReplyFrame reply;
    // Read is handed to the reader so that it can send the same request again; until the exchange
    // ends, this returns early.
    if (!reader_.Await(
            context_, event, kFunctionRead, static_cast<std::uint16_t>(current_ ? current_->id : 0),
            current_.has_value(), [this] { Read(); }, &reply))
        return;
    if (current_) {
        if (reply.status == 0) {
            // A copy is changed so the contract's record keeps no value, and a second reply for
            // the same id overwrites the document's entry.
            PointRecord copy = *current_;
            copy.hasValue = true;
            copy.value = reply.Word();
            backupDocument_.points[copy.id] = std::move(copy);
        } else {
            context_.log.Line(2, Said(TextId::PointReadError, static_cast<unsigned>(reply.status),
                                      current_->id, current_->name));
        }
    }
    state_ = Idle;
    ++pointIndex_;
    context_.link.RunAgain();
}

}  // namespace tw
