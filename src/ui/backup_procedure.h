// The configuration panel and the two procedures: back up the selected categories' points
// into a backup file, and restore them from one. Owned by the main window; registers the
// backup machine (index 3) and the restore machine (index 4).
#pragma once

#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "backup/contract.h"
#include "base/exit_code.h"
#include "base/settings.h"
#include "base/window_services.h"
#include "package/package.h"
#include "session/controller_session.h"
#include "session/points_operation.h"
#include "session/reporter.h"
#include "ui/config_panel.h"
#include "ui/controls.h"

namespace tw {

// What the procedures use of the window that holds them.
class BackupHost {
  public:
    virtual Controls& Ctl() = 0;
    virtual Settings& Store() = 0;
    virtual WindowServices& Services() = 0;
    virtual ControllerSession& Session() = 0;
    virtual LogOutput& Log() = 0;
    virtual const Package& HeldPackage() const = 0;
    // The password the technician gave for this controller (0: none).
    virtual std::uint32_t EnteredPassword() const = 0;
    virtual void SetControlText(int id, TextId text) = 0;
    virtual void RefreshUploadButton() = 0;
    virtual void OnAlert(const SourceAlert& alert) = 0;

  protected:
    ~BackupHost() = default;
};

class BackupProcedure : private Reporter {
  public:
    explicit BackupProcedure(BackupHost& host);
    ~BackupProcedure();

    // The selected update changed: load its contract (or forget it) and restore the panel's
    // stored choices, then the start rule.
    void OnUpdateSelected(const UpdateRecord* record);
    // Forgets the contract and the restore document and empties list 690 (disconnection).
    void Clear();
    // The panel's commands (610 to 690 and the start button 620); true when handled.
    bool OnCommand(int id, int code);
    // The interface language changed: list 690 is filled again in it.
    void RefillCategories();

    // Reads the entry's contract from the open package into `contract`, fills the category
    // list and restores the entry's stored direction, file and categories.
    bool LoadContractForUpdate(const UpdateRecord& record);
    // Loads a backup file into `restoreDocument` (the model, revision and password tests are
    // logged), then the start rule.
    RestoreFileResult LoadRestoreFile(const std::wstring& path);
    void UpdateStartButton();
    bool CheckConfigPath(bool mustExist) const;
    void ShowBackupCount();

    BackupMachine& Backup() { return points_->Backup(); }
    RestoreMachine& Restore() { return points_->Restore(); }

    ContractDocument contract;
    ContractDocument restoreDocument;
    std::wstring configFilePath;

  private:
    // Reporter: what the backup or restore tells the panel.
    void Write(int level, const TextRef& text) override;
    void OnProgress(std::uint32_t, std::uint32_t) override {}
    void OnComponentStarted(int) override {}
    void OnComponentFinished(int, TransferResult) override {}
    void OnFinished(ExitCode code) override;

    // The label of the selected update: the key of its stored panel choices.
    std::wstring SelectedLabel() const;
    bool LoadContract(const UpdateRecord& record);
    void EnablePanel(bool enable);
    void NoChangeState();
    // Checks the radio of `id` (640 or 650) and enables the controls that direction uses;
    // true when the path (tested for existence with 640) and the category selection allow a start.
    bool SelectDirection(int id);
    void OnSave();
    void OnRestore();
    void OnBrowse();
    void OnStart();
    // The panel stays disabled while a procedure runs, so its list cannot change under it.
    void LockPanel();
    void UnlockPanel();

    BackupHost& host_;
    std::unique_ptr<PointsOperation> points_;
    std::vector<std::pair<int, bool>> lockedStates_;
};

}  // namespace tw
