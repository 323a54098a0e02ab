// A backup (the selected points read from the controller into a backup file) or a restore
// (the selected points of a backup file written to it), run by the session's backup and
// restore machines.
#pragma once

#include <memory>
#include <string>

#include "backup/category_selection.h"
#include "backup/contract.h"
#include "backup/point_job.h"
#include "base/window_services.h"
#include "package/package.h"
#include "session/controller_session.h"
#include "session/reporter.h"

namespace tw {

class BackupMachine;
class RestoreMachine;

struct PointsJob {
    bool restore = false;
    CategorySelection selection;
    // The update's contract: the points a backup reads, and what its file records of it.
    ContractDocument contract;
    // The backup file's points, for a restore.
    ContractDocument restoreDocument;
    // The backup file a backup writes.
    std::wstring path;
};

// Reads the update's contract from the open package into `contract`; false when it cannot be
// read (the source has shown its box, if any).
bool LoadUpdateContract(const Package& package, WindowServices& services, LogOutput& log,
                        const UpdateRecord& record, const DeviceInfo& device,
                        ContractDocument& contract);

class PointsOperation : private PointJob {
  public:
    // Registers the backup and restore machines in the session's table.
    PointsOperation(ControllerSession& session, Reporter& reporter);
    ~PointsOperation() override;

    // The machine of the job's direction takes the line.
    void Start(const PointsJob& job);

    BackupMachine& Backup() { return *backupMachine_; }
    RestoreMachine& Restore() { return *restoreMachine_; }

  private:
    const ContractDocument& BackupContract() const override { return job_.contract; }
    const ContractDocument& RestoreDocument() const override { return job_.restoreDocument; }
    bool IsSelected(const PointRecord& point) const override {
        return job_.selection.Contains(point);
    }
    void OnBackupFinished(ContractDocument& document) override;
    void OnRestoreFinished() override;
    // That machine alone starts over; identification keeps its final state (a new byte from
    // the controller starts no new identification).
    void End(unsigned machine, ExitCode code);

    ControllerSession& session_;
    Reporter& reporter_;
    PointsJob job_;
    std::unique_ptr<BackupMachine> backupMachine_;
    std::unique_ptr<RestoreMachine> restoreMachine_;
};

}  // namespace tw
