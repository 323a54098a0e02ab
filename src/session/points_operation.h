// A backup (the selected points read from the controller into a backup file), a restore (the
// selected points of a backup file written to it) or a preview of a restore (those points read
// from the controller and compared with the file, nothing written), run by the session's backup
// and restore machines.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "backup/category_selection.h"
#include "backup/contract.h"
#include "backup/point_job.h"
#include "backup/restore_preview.h"
#include "package/package.h"
#include "package/transfer_source.h"
#include "session/controller_session.h"
#include "session/reporter.h"

namespace tw {

class BackupMachine;
class RestoreMachine;

struct PointsJob {
    bool restore = false;
    // With `restore`: the file's points are only read from the controller and compared.
    bool preview = false;
    CategorySelection selection;
    // The update's contract: the points a backup reads, and what its file records of it.
    ContractDocument contract;
    // The backup file's points, for a restore.
    ContractDocument restoreDocument;
    // The backup file a backup writes.
    std::wstring path;
};

// Reads the update's contract from the open package into `contract`; false when it cannot be
// read, with `alert` set when the face should show why in a box.
bool LoadUpdateContract(const Package& package, LogOutput& log, const UpdateRecord& record,
                        const DeviceInfo& device, ContractDocument& contract,
                        std::optional<SourceAlert>& alert);

class PointsOperation : private PointJob {
  public:
    PointsOperation(ControllerSession& session, Reporter& reporter);
    ~PointsOperation() override;

    // The machine of the job's direction takes the line.
    void Start(const PointsJob& job);
    // Says, once, that a restore which has sent a write but not finished was cut short (the
    // controller went silent, its port went away, the run was stopped) and how far it came, in
    // the log and in the counts: the points whose write was acknowledged, a write still
    // awaiting its reply as one the controller may have taken, and whether the second pass over
    // the whole set was under way. False when there was none.
    bool Interrupt();

    BackupMachine& Backup() { return *backupMachine_; }
    RestoreMachine& Restore() { return *restoreMachine_; }

  private:
    const ContractDocument& PointsToRead() const override {
        return job_.preview ? job_.restoreDocument : job_.contract;
    }
    const ContractDocument& RestoreDocument() const override { return job_.restoreDocument; }
    bool IsSelected(const PointRecord& point) const override {
        return job_.selection.Contains(point);
    }
    void OnPointsRead(ContractDocument& read) override;
    void SaveBackup(ContractDocument& document);
    void ShowPreview(const ContractDocument& read);
    void OnPointWriteSent(const PointRecord& point) override {
        writeSent_ = true;
        unanswered_ = point;
    }
    void OnPointWriteAnswered(const PointRecord& point, bool taken) override {
        unanswered_.reset();
        if (taken) written_.insert(point.id);
    }
    void OnSecondCycle() override { secondCycle_ = true; }
    void OnRestoreFinished() override;
    // That machine alone starts over; identification keeps its final state (a new byte from
    // the controller starts no new identification).
    void End(ProtocolMachine& machine, ExitCode code);
    // The selected points the file holds no value for.
    std::vector<const PointRecord*> SelectedWithoutValue() const;
    // Lists them: the restore writes none of them.
    void SayPointsWithoutValue();
    PointsCount RestoreCount() const;

    ControllerSession& session_;
    Reporter& reporter_;
    PointsJob job_;
    std::unique_ptr<BackupMachine> backupMachine_;
    std::unique_ptr<RestoreMachine> restoreMachine_;
    // The line, lent to the machine of the job's direction until it ends.
    LineLease lease_;
    bool restoring_ = false;  // a restore started and not yet finished or interrupted
    bool writeSent_ = false;
    bool secondCycle_ = false;
    std::set<std::uint32_t> written_;  // the points whose write the controller acknowledged
    // The write sent last, while its reply is awaited: the controller may or may not have
    // taken it.
    std::optional<PointRecord> unanswered_;
};

}  // namespace tw
