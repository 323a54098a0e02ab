/*
 * Drives the configuration panel. It loads the selected update's contract from the held package
 * and, keyed by the update's label, keeps the chosen direction, backup file and category selection
 * in the settings store. The start button follows the shared start rule. Start hands a PointsJob
 * to the points operation and locks the panel until OnFinished unlocks it, putting back each
 * control's earlier enabled state. OnUpdateSelected and Clear reset both documents, so a contract
 * or restore document never outlives its update.
 */
#include "ui/backup_procedure.h"

#include "backup/backup_file.h"
#include "backup/backup_machine.h"
#include "backup/restore_machine.h"
#include "base/text_format.h"
#include "package/transfer_source.h"
#include "ui/category_list.h"
#include "ui/update_list.h"

namespace tw {

namespace {

// The stored values of the direction setting. A stored value that matches none of them leaves the
// radios as they were and is not treated as a restore.
constexpr wchar_t kDirectionNoChange[] = L"No change";
constexpr wchar_t kDirectionRestore[] = L"Restore";
constexpr wchar_t kDirectionSave[] = L"Save";

// Longest stored values taken.
constexpr std::size_t kMaxDirectionText = 63;
// Paths are cut to this length wherever they come in: from the store, from the file dialog, and
// from the path control at start.
constexpr std::size_t kMaxPathText = 32767;

// These are enabled or disabled together, depending on whether the update has a contract. The
// locked set leaves out the group box and adds the start button, because it saves the state of
// each interactive control.
constexpr int kPanelControls[] = {kIdConfigGroup,     kIdConfigNoChange, kIdConfigRestore,
                                  kIdConfigSave,      kIdConfigBrowse,   kIdConfigPath,
                                  kIdConfigSelectAll, kIdCategoryList};
constexpr int kLockedControls[] = {kIdConfigNoChange, kIdConfigRestore, kIdConfigSave,
                                   kIdConfigBrowse,   kIdConfigPath,    kIdConfigSelectAll,
                                   kIdCategoryList,   kIdConfigStart};

using namespace notify;

std::wstring LanguageName() {
    return Text(TextId::LanguageName);
}

// Text at or under the limit is returned unchanged. A 70-character direction with a limit of 63 is
// cut to 63 characters, so it can never equal one of the short direction values.
std::wstring Limited(std::wstring text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace

// The procedure passes itself as the Reporter, so the points operation's lines and its finish come
// back to Write and OnFinished here.
BackupProcedure::BackupProcedure(BackupHost& host)
    : host_(host),
      points_(std::make_unique<PointsOperation>(host.Session(), static_cast<Reporter&>(*this))) {}

BackupProcedure::~BackupProcedure() = default;

std::wstring BackupProcedure::SelectedLabel() const {
    const UpdateRecord* entry = SelectedUpdate(host_.Ctl(), host_.HeldPackage());
    return entry ? entry->label : std::wstring();
}

void BackupProcedure::EnablePanel(bool enable) {
    for (int id : kPanelControls) host_.Ctl().Enable(id, enable);
}

// Both documents and any saved lock states are dropped first, so nothing from the previous update
// carries over. A null record, or one without a contract member, leaves the panel disabled and the
// list empty.
void BackupProcedure::OnUpdateSelected(const UpdateRecord* record) {
    ResetContractDocument(contract);
    ResetContractDocument(restoreDocument);
    lockedStates_.clear();
    host_.Ctl().SetText(kIdConfigPath, L"");
    const bool hasContract = record && !record->contractMember.empty();
    EnablePanel(hasContract);
    host_.Ctl().ResetContent(kIdCategoryList);
    if (hasContract) LoadContractForUpdate(*record);
    UpdateStartButton();
}

// Unlike OnUpdateSelected, this leaves the panel's enabled states and path text as they are, but
// it also forgets configFilePath.
void BackupProcedure::Clear() {
    // The port went: a restore under way cannot go on.
    points_->Interrupt();
    ResetContractDocument(contract);
    ResetContractDocument(restoreDocument);
    lockedStates_.clear();
    configFilePath.clear();
    host_.Ctl().ResetContent(kIdCategoryList);
}

bool BackupProcedure::LoadContract(const UpdateRecord& record) {
    std::optional<SourceAlert> alert;
    // On failure the alert, if one was produced, goes to the host, and the category list stays
    // empty.
    if (!LoadUpdateContract(host_.HeldPackage(), host_.Log(), record,
                            host_.Session().Known().device, contract, alert)) {
        if (alert) host_.OnAlert(*alert);
        return false;
    }
    FillCategoryList(host_.Ctl(), contract, LanguageName());
    return true;
}

bool BackupProcedure::LoadContractForUpdate(const UpdateRecord& record) {
    if (!LoadContract(record)) return false;
    Controls& c = host_.Ctl();
    const Settings& store = host_.Store();
    bool restoreDirection = false;
    const auto direction = store.Read(record.label, kSettingConfigDirection);
    const std::wstring text = direction ? Limited(*direction, kMaxDirectionText) : L"";
    // A missing setting counts as No change. This also disables the list, path and start controls.
    if (!direction || text == kDirectionNoChange) {
        NoChangeState();
    } else if (text == kDirectionRestore) {
        c.SetChecked(kIdConfigRestore, true);
        c.SetChecked(kIdConfigNoChange, false);
        c.SetChecked(kIdConfigSave, false);
        host_.SetControlText(kIdConfigStart, TextId::RestoreButton);
        restoreDirection = true;
    } else if (text == kDirectionSave) {
        c.SetChecked(kIdConfigSave, true);
        c.SetChecked(kIdConfigNoChange, false);
        c.SetChecked(kIdConfigRestore, false);
        host_.SetControlText(kIdConfigStart, TextId::SaveButton);
    }
    // A stored path is loaded as a backup file only when Restore was stored. In every other case
    // the backup count is shown for it.
    if (const auto file = store.Read(record.label, kSettingConfigFile)) {
        const std::wstring path = Limited(*file, kMaxPathText);
        c.SetText(kIdConfigPath, path);
        if (restoreDirection)
            LoadRestoreFile(path);
        else
            ShowBackupCount();
    }
    // The selection is restored after the list was filled, because it applies to the list's items.
    RestoreCategorySelection(c, store, record.label);
    return true;
}

RestoreFileResult BackupProcedure::LoadRestoreFile(const std::wstring& path) {
    RestoreFileResult result =
        tw::LoadRestoreFile(host_.Ctl(), host_.Log(), host_.Session().Known().device,
                            host_.EnteredPassword(), path, LanguageName(), restoreDocument);
    // The start rule runs again only when the file opened; otherwise the button keeps its previous
    // state.
    if (result.opened) UpdateStartButton();
    return result;
}

void BackupProcedure::UpdateStartButton() {
    tw::UpdateStartButton(host_.Ctl(), contract, restoreDocument, host_.Session().Known().device,
                          host_.EnteredPassword());
}

bool BackupProcedure::CheckConfigPath(bool mustExist) const {
    return tw::CheckConfigPath(host_.Ctl(), mustExist);
}

void BackupProcedure::ShowBackupCount() {
    tw::ShowBackupCount(host_.Ctl(), host_.Log(), contract);
}

void BackupProcedure::NoChangeState() {
    Controls& c = host_.Ctl();
    c.SetChecked(kIdConfigNoChange, true);
    c.SetChecked(kIdConfigRestore, false);
    c.SetChecked(kIdConfigSave, false);
    // Only the radios and the group stay usable, so the user can pick a direction again.
    for (int id :
         {kIdCategoryList, kIdConfigBrowse, kIdConfigSelectAll, kIdConfigPath, kIdConfigStart})
        c.Enable(id, false);
}

bool BackupProcedure::SelectDirection(int id) {
    Controls& c = host_.Ctl();
    c.SetChecked(kIdConfigNoChange, false);
    // Restore requires an existing file, Save does not. Select-all is cleared each time, and the
    // category list's own selection decides.
    c.SetChecked(kIdConfigRestore, id == kIdConfigRestore);
    c.SetChecked(kIdConfigSave, id == kIdConfigSave);
    c.SetChecked(kIdConfigSelectAll, false);
    for (int e : {kIdConfigSelectAll, kIdCategoryList, kIdConfigBrowse, kIdConfigPath})
        c.Enable(e, true);
    const bool ready = CheckConfigPath(id == kIdConfigRestore) && AnyCategorySelected(c);
    c.Enable(kIdConfigStart, ready);
    return ready;
}

void BackupProcedure::OnSave() {
    host_.SetControlText(kIdConfigStart, TextId::SaveButton);
    // When the panel is not ready, the method returns before the direction is stored or the list
    // refilled; only the button text has changed.
    if (!SelectDirection(kIdConfigSave)) return;
    const std::wstring label = SelectedLabel();
    if (!label.empty()) host_.Store().Write(label, kSettingConfigDirection, kDirectionSave);
    // The list is refilled from the contract, because it may still show the restore document's
    // categories.
    FillCategoryList(host_.Ctl(), contract, LanguageName());
    RestoreCategorySelection(host_.Ctl(), host_.Store(), label);
    ShowBackupCount();
    // The list was filled again: its selection decides the button now.
    UpdateStartButton();
}

void BackupProcedure::OnRestore() {
    host_.SetControlText(kIdConfigStart, TextId::RestoreButton);
    const DeviceInfo& device = host_.Session().Known().device;
    // A nonzero device password must match the entered one; 0 means none. Otherwise the restore is
    // refused before any radio changes, and start is disabled.
    if (device.password != 0 && host_.EnteredPassword() != device.password) {
        host_.Log().Line(2, TextId::RestorePasswordProtected);
        host_.Ctl().Enable(kIdConfigStart, false);
        return;
    }
    if (!SelectDirection(kIdConfigRestore)) return;
    const std::wstring label = SelectedLabel();
    if (!label.empty()) host_.Store().Write(label, kSettingConfigDirection, kDirectionRestore);
    // The path comes from the control, not from the store.
    LoadRestoreFile(host_.Ctl().GetText(kIdConfigPath));
    RestoreCategorySelection(host_.Ctl(), host_.Store(), label);
    UpdateStartButton();
}

void BackupProcedure::OnBrowse() {
    Controls& c = host_.Ctl();
    // The restore choice is taken before the dialog opens. The dialog is a Save dialog only with
    // Save checked; No change also gets an Open dialog.
    const bool restore = c.IsChecked(kIdConfigRestore);
    const FileDialogKind kind =
        c.IsChecked(kIdConfigSave) ? FileDialogKind::Save : FileDialogKind::Open;
    const auto chosen = host_.Services().AskFileName(kind, TextId::BackupFile, TextId::BackupFilter,
                                                     c.GetText(kIdConfigPath));
    // A canceled dialog changes nothing: not the path, not the store, not the button.
    if (!chosen) return;
    const std::wstring path = Limited(*chosen, kMaxPathText);
    c.SetText(kIdConfigPath, path);
    const std::wstring label = SelectedLabel();
    if (!label.empty()) host_.Store().Write(label, kSettingConfigFile, path);
    if (restore) {
        LoadRestoreFile(path);
        RestoreCategorySelection(c, host_.Store(), label);
    } else {
        ShowBackupCount();
    }
    UpdateStartButton();
}

void BackupProcedure::LockPanel() {
    lockedStates_.clear();
    for (int id : kLockedControls) {
        // Each control's enabled state is saved before it is disabled, so unlocking brings back
        // exactly the earlier states rather than enabling everything.
        lockedStates_.emplace_back(id, host_.Ctl().IsEnabled(id));
        host_.Ctl().Enable(id, false);
    }
}

void BackupProcedure::UnlockPanel() {
    for (const auto& [id, enabled] : lockedStates_) host_.Ctl().Enable(id, enabled);
    lockedStates_.clear();
}

void BackupProcedure::OnStart() {
    // Another machine owns the line (an upload, or a procedure already running).
    if (!host_.Session().PortOpen() || !host_.Session().Idle()) return;
    Controls& c = host_.Ctl();
    PointsJob job;
    // With No change checked, no job is built and nothing starts.
    if (c.IsChecked(kIdConfigRestore))
        job.restore = true;
    else if (!c.IsChecked(kIdConfigSave))
        return;
    job.selection = SelectedCategories(c);
    job.contract = contract;
    job.restoreDocument = restoreDocument;
    job.path = Limited(c.GetText(kIdConfigPath), kMaxPathText);
    points_->Start(job);
    // The panel is locked only after the job was handed to the points operation.
    LockPanel();
    host_.RefreshUploadButton();
    host_.Session().RunAgain();
}

bool BackupProcedure::OnCommand(int id, int code) {
    Controls& c = host_.Ctl();
    switch (id) {
        case kIdConfigNoChange:
            // Notifications other than a click return false, so the caller may still handle them.
            if (code != kClicked) return false;
            NoChangeState();
            host_.SetControlText(kIdConfigStart, TextId::SaveRestore);
            if (const std::wstring label = SelectedLabel(); !label.empty())
                host_.Store().Write(label, kSettingConfigDirection, kDirectionNoChange);
            return true;
        case kIdConfigSave:
            if (code != kClicked) return false;
            OnSave();
            return true;
        case kIdConfigRestore:
            if (code != kClicked) return false;
            OnRestore();
            return true;
        case kIdConfigBrowse:
            if (code != kClicked) return false;
            OnBrowse();
            return true;
        case kIdConfigPath:
            // Any notification from the path edit re-checks the path. A bad path disables start,
            // but a good one does not enable it; that is left to the start rule.
            if (!CheckConfigPath(c.IsChecked(kIdConfigRestore))) c.Enable(kIdConfigStart, false);
            return true;
        case kIdConfigSelectAll:
            if (code != kClicked) return false;
            SelectAllCategories(c, c.IsChecked(kIdConfigSelectAll));
            // It goes through the list's own handling, so the start rule, the select-all check and
            // the stored selection all follow the new selection.
            return OnCommand(kIdCategoryList, kSelectionChange);
        case kIdCategoryList:
            UpdateStartButton();
            if (code == kSelectionChange) {
                UpdateSelectAllCheck(c);
                if (const std::wstring label = SelectedLabel(); !label.empty())
                    SaveCategorySelection(c, host_.Store(), label);
            }
            return true;
        case kIdConfigStart:
            if (code != kClicked) return false;
            OnStart();
            return true;
        default:
            return false;
    }
}

void BackupProcedure::RefillCategories() {
    Controls& c = host_.Ctl();
    // The list shows the restore document's categories when Restore is checked, and the contract's
    // otherwise.
    FillCategoryList(c, c.IsChecked(kIdConfigRestore) ? restoreDocument : contract, LanguageName());
    if (const std::wstring label = SelectedLabel(); !label.empty())
        RestoreCategorySelection(c, host_.Store(), label);
}

void BackupProcedure::Write(int level, const TextRef& text) {
    // The backup and restore machines' lines go to the host's log as they are, at their own level.
    host_.Log().Write(level, text);
}

void BackupProcedure::OnFinished(ExitCode) {
    // The saved enabled states come back first. The start rule runs last, so it decides the start
    // button over its restored state.
    UnlockPanel();
    host_.RefreshUploadButton();
    UpdateStartButton();
}

}  // namespace tw
