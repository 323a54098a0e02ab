#include "backup/backup_machine.h"

#include <iterator>

#include "base/text_format.h"
#include "backup/backup_procedure.h"
#include "backup/category_list.h"
#include "protocol/frame_codec.h"

namespace tw {

namespace {
enum : unsigned {
    kTextRequestError = 1100,  // "ERROR %u RECEIVED REQUESTING POINT 0x%04X (%s)"
};
}  // namespace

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
    w_.WritePort(BuildReadRequest(static_cast<std::uint16_t>(current_->id)));
    w_.StartProtocolTimer(kPointReplyTimeoutMs);
    state_ = AwaitReply;
}

void BackupMachine::Step() {
    const auto& points = procedure_.contract.points;
    if (pointIndex_ < 0) pointIndex_ = 0;
    current_.reset();
    if (static_cast<std::size_t>(pointIndex_) < points.size())
        current_ = std::next(points.begin(), pointIndex_)->second;
    if (!current_) {
        state_ = Finished;
        procedure_.OnBackupFinished(backupDocument_);
        return;
    }
    if (IsPointSelected(w_.Ctl(), *current_)) {
        reader_.Clear();
        Read();
        return;
    }
    ++pointIndex_;
    w_.KickMachine();
}

void BackupMachine::Await(MachineEvent event) {
    if (event == MachineEvent::TimerExpired) {
        reader_.Clear();
        if (current_) Read();
        return;
    }
    ReplyFrame reply;
    if (!reader_.Read(w_, &reply, kFunctionRead,
                      static_cast<std::uint16_t>(current_ ? current_->id : 0)))
        return;
    w_.StopProtocolTimer();
    if (current_) {
        if (reply.status == 0) {
            PointRecord copy = *current_;
            copy.hasValue = true;
            copy.value = reply.Word();
            backupDocument_.points[copy.id] = std::move(copy);
        } else {
            w_.Line(2, Format(Text(kTextRequestError), static_cast<unsigned>(reply.status),
                              current_->id, current_->name));
        }
    }
    state_ = Idle;
    ++pointIndex_;
    w_.KickMachine();
}

}  // namespace tw
