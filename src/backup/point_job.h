// What the backup and restore machines work on: the points, which of them are selected, and
// who is told when a pass is over.
#pragma once

#include "backup/contract.h"

namespace tw {

class PointJob {
  public:
    virtual ~PointJob() = default;
    // The points the backup machine reads: the contract's for a backup, the backup file's for
    // a preview of a restore.
    virtual const ContractDocument& PointsToRead() const = 0;
    // The backup file's points a restore writes.
    virtual const ContractDocument& RestoreDocument() const = 0;
    virtual bool IsSelected(const PointRecord& point) const = 0;
    // The backup machine has read every selected point; `read` holds those the controller gave.
    virtual void OnPointsRead(ContractDocument& read) = 0;
    // A restore has sent a write of this point / the controller answered it, taking the value
    // or refusing it.
    virtual void OnPointWriteSent(const PointRecord& point) = 0;
    virtual void OnPointWriteAnswered(const PointRecord& point, bool taken) = 0;
    // Every point has been written, or given up: the restore writes the whole set once more.
    virtual void OnSecondCycle() = 0;
    virtual void OnRestoreFinished() = 0;
};

}  // namespace tw
