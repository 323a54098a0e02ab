// Writes the selected points of the loaded backup file to the controller. Refused points stay
// queued for further passes; the whole set is written in two cycles.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "backup/contract.h"
#include "backup/point_job.h"
#include "protocol/controller.h"
#include "protocol/point_reply.h"

namespace tw {

class RestoreMachine : public ProtocolMachine {
  public:
    enum State : unsigned {
        BuildQueue = 0,  // queue the selected points of the backup file
        SendNext = 1,    // write the point at queueIndex, or end the pass
        AwaitReply = 2,  // the write's reply, or the same write again after the time-out
        CycleEnd = 3,    // the second cycle, or the completion
    };

    RestoreMachine(const MachineContext& context, PointJob& job) : context_(context), job_(job) {}
    void Run(MachineEvent event) override;

    unsigned State() const { return state_; }
    std::uint32_t PassCount() const { return passCount_; }
    bool FirstCycle() const { return firstCycle_; }
    const std::vector<PointRecord>& Queue() const { return queue_; }

  private:
    void Build();
    void Next();
    void Await(MachineEvent event);
    void EndCycle();
    void Write();

    MachineContext context_;
    PointJob& job_;
    PointReplyReader reader_;
    unsigned state_ = BuildQueue;
    std::vector<PointRecord> queue_;
    std::uint32_t queueIndex_ = 0;
    std::optional<PointRecord> current_;
    // Retry passes of both cycles together: a point that keeps failing is given up sooner in
    // the second cycle.
    std::uint32_t passCount_ = 0;
    bool firstCycle_ = true;
};

}  // namespace tw
