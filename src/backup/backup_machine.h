// Reads the selected points from the controller, one request at a time, into the backup
// document: the contract's points, which the backup file is written from, or a backup file's,
// which a preview of its restore compares with.
#pragma once

#include <optional>

#include "backup/contract.h"
#include "backup/point_job.h"
#include "protocol/controller.h"
#include "protocol/point_reply.h"

namespace tw {

class BackupMachine : public ProtocolMachine {
  public:
    enum State : unsigned {
        Idle = 0,        // request the next selected point, or finish
        AwaitReply = 1,  // the read's reply, or the same read again after the time-out
        Finished = 2,    // held only while the completion runs
    };

    BackupMachine(const MachineContext& context, PointJob& job) : context_(context), job_(job) {}
    void Run(MachineEvent event) override;

    unsigned State() const { return state_; }
    const ContractDocument& Document() const { return backupDocument_; }

  private:
    void Step();
    void Await(MachineEvent event);
    void Read();

    MachineContext context_;
    PointJob& job_;
    PointReplyReader reader_;
    unsigned state_ = Idle;
    int pointIndex_ = -1;  // position in the contract's points (ascending id); -1 before the first
    std::optional<PointRecord> current_;
    ContractDocument backupDocument_;
};

}  // namespace tw
