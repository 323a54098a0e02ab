// The configuration panel (group 610): which way the configuration goes (No change 630,
// Restore 640, Save 650), the backup file (edit 670 and its browse button 660), the categories
// (list 690 and Select All 680) and the start button 620; the backup or restore it starts,
// whose reporter it is. It keeps its choices per update entry.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "backup/contract.h"
#include "backup/restore_file.h"
#include "base/exit_code.h"
#include "base/settings.h"
#include "base/window_services.h"
#include "package/package.h"
#include "session/controller_session.h"
#include "session/points_operation.h"
#include "session/reporter.h"
#include "ui/control_ids.h"
#include "ui/controls.h"
#include "ui/operation_lock.h"

namespace tw {

// What the panel uses of the window that holds it.
class ConfigPanelHost {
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
    ~ConfigPanelHost() = default;
};

class ConfigPanel : private Reporter {
  public:
    // The panel's controls, enabled together when the selected update has a contract.
    static constexpr int kControls[] = {
        ctl::kConfigGroup,  ctl::kConfigNoChange, ctl::kConfigRestore,   ctl::kConfigSave,
        ctl::kConfigBrowse, ctl::kConfigPath,     ctl::kConfigSelectAll, ctl::kConfigCategories};
    // Those a backup or restore disables while it runs, so its list cannot change under it.
    static constexpr int kLockedControls[] = {
        ctl::kConfigNoChange, ctl::kConfigRestore,   ctl::kConfigSave,       ctl::kConfigBrowse,
        ctl::kConfigPath,     ctl::kConfigSelectAll, ctl::kConfigCategories, ctl::kConfigGo};

    explicit ConfigPanel(ConfigPanelHost& host);
    ~ConfigPanel() override;

    // The directions unchecked and every control disabled (no update is selected).
    void Reset();
    // The selected update changed: load its contract (or forget it) and restore the panel's
    // stored choices, then the start rule.
    void OnUpdateSelected(const UpdateRecord* record);
    // Forgets the contract and the restore document and empties list 690 (disconnection).
    void Clear();
    // The panel's commands (610 to 690); true when handled.
    bool OnCommand(int id, int code);
    // The interface language changed: list 690 is filled again in it.
    void RefillCategories();

    // Reads the entry's contract from the open package into `contract`, fills the category
    // list and restores the entry's stored direction, file and categories.
    bool LoadContractForUpdate(const UpdateRecord& record);
    // Loads the backup file at `path` into `restoreDocument` for the controller as known, logs
    // a failed test at level 2 (model, database revision, password, in that order), moves the
    // points without a value into `restoreDocument.pointsWithoutValue`, fills the category
    // list from the document, then the start rule. A file that cannot be read leaves
    // everything as it was.
    RestoreFileResult LoadRestoreFile(const std::wstring& path);
    // Enables the start button exactly when a category is selected and either the save
    // direction is ready (path given, the contract has points) or the restore direction is
    // (the file may be read and the restore tests pass).
    void UpdateStartButton();
    // False when the path box is empty; with `mustExist`, true only for a file that may be read.
    bool CheckConfigPath(bool mustExist) const;
    // Logs how many points the contract offers, or "No points to backup" at level 2 and
    // disables the start button.
    void ShowBackupCount();

    BackupMachine& Backup() { return points_->Backup(); }
    RestoreMachine& Restore() { return points_->Restore(); }

    ContractDocument contract;
    ContractDocument restoreDocument;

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

    ConfigPanelHost& host_;
    std::unique_ptr<PointsOperation> points_;
    OperationLock lock_;
};

}  // namespace tw
