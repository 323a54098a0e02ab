/*
 * Runs the configuration panel, which sends a contract's points to a backup file (Save) or from
 * one (Restore). Selecting an update loads its contract from the held package and fills the
 * category list. It then re-applies that update's stored direction, file and categories, which are
 * kept under the update's label in settings. A restore file is loaded into a second document that
 * supplies the list in the restore direction. UpdateStartButton re-derives the start button after
 * each change. Starting hands a PointsJob to the points operation and disables the panel through
 * the lock, and OnFinished undoes that.
 */
#include "ui/config_panel.h"

#include "backup/backup_file.h"
#include "backup/backup_machine.h"
#include "backup/restore_machine.h"
#include "base/files.h"
#include "base/settings_keys.h"
#include "base/text_format.h"
#include "package/transfer_source.h"
#include "ui/category_list.h"
#include "ui/update_list.h"

namespace tw {

using namespace ctl;

namespace {

// The stored direction values are compared exactly. A stored value matching none of them changes
// no radio.
constexpr wchar_t kDirectionNoChange[] = L"No change";
constexpr wchar_t kDirectionRestore[] = L"Restore";
constexpr wchar_t kDirectionSave[] = L"Save";

// Longest stored values taken.
constexpr std::size_t kMaxPathText = 32767;

using namespace notify;

std::wstring LanguageName() {
    return Text(TextId::LanguageName);
}

// Cuts text to at most `limit` characters. For example, a 40000-character path keeps its first
// 32767.
std::wstring Limited(std::wstring text, std::size_t limit) {
    if (text.size() > limit) text.resize(limit);
    return text;
}

}  // namespace

// The panel is the points operation's reporter, so the operation's messages reach the log and its
// end reaches OnFinished.
ConfigPanel::ConfigPanel(ConfigPanelHost& host)
    : host_(host),
      points_(std::make_unique<PointsOperation>(host.Session(), static_cast<Reporter&>(*this))),
      lock_(host.Ctl(), kLockedControls) {
    // Nothing was locked: an end without a start gives nothing back.
    lock_.Forget();
}

ConfigPanel::~ConfigPanel() = default;

// The category list keeps its items. Only its control is disabled.
void ConfigPanel::Reset() {
    Controls& c = host_.Ctl();
    for (int id : {kConfigNoChange, kConfigRestore, kConfigSave}) {
        c.SetChecked(id, false);
        c.Enable(id, false);
    }
    for (int id : {kConfigBrowse, kConfigPath, kConfigGo}) c.Enable(id, false);
    c.SetChecked(kConfigSelectAll, false);
    c.Enable(kConfigSelectAll, false);
    c.Enable(kConfigCategories, false);
}

std::wstring ConfigPanel::SelectedLabel() const {
    const UpdateRecord* entry = SelectedUpdate(host_.Ctl(), host_.HeldPackage());
    return entry ? entry->label : std::wstring();
}

void ConfigPanel::EnablePanel(bool enable) {
    for (int id : kControls) host_.Ctl().Enable(id, enable);
}

// The old documents and lock are dropped before anything loads, so nothing from the previous entry
// survives. Without a contract the list stays empty, so the start button ends disabled.
void ConfigPanel::OnUpdateSelected(const UpdateRecord* record) {
    ResetContractDocument(contract);
    ResetContractDocument(restoreDocument);
    lock_.Forget();
    host_.Ctl().SetText(kConfigPath, L"");
    const bool hasContract = record && !record->contractMember.empty();
    EnablePanel(hasContract);
    host_.Ctl().ResetContent(kConfigCategories);
    if (hasContract) LoadContractForUpdate(*record);
    UpdateStartButton();
}

// The radios and path box are left as they are.
void ConfigPanel::Clear() {
    // The port went: a restore under way cannot go on.
    points_->Interrupt();
    ResetContractDocument(contract);
    ResetContractDocument(restoreDocument);
    lock_.Forget();
    host_.Ctl().ResetContent(kConfigCategories);
}

// A failure shows an alert only when the loader produced one. The list then stays as
// OnUpdateSelected emptied it.
bool ConfigPanel::LoadContract(const UpdateRecord& record) {
    std::optional<SourceAlert> alert;
    if (!LoadUpdateContract(host_.HeldPackage(), host_.Log(), record,
                            host_.Session().Known().device, contract, alert)) {
        if (alert) host_.OnAlert(*alert);
        return false;
    }
    FillCategoryList(host_.Ctl(), contract, LanguageName());
    return true;
}

// A missing direction and "No change" give the same state. The categories are restored last
// because each fill of the list drops its selection.
bool ConfigPanel::LoadContractForUpdate(const UpdateRecord& record) {
    if (!LoadContract(record)) return false;
    Controls& c = host_.Ctl();
    const Settings& store = host_.Store();
    bool restoreDirection = false;
    const auto direction = ReadConfigDirection(store, record.label);
    const std::wstring text = direction.value_or(L"");
    if (!direction || text == kDirectionNoChange) {
        NoChangeState();
    } else if (text == kDirectionRestore) {
        c.SetChecked(kConfigRestore, true);
        c.SetChecked(kConfigNoChange, false);
        c.SetChecked(kConfigSave, false);
        host_.SetControlText(kConfigGo, TextId::RestoreButton);
        restoreDirection = true;
    } else if (text == kDirectionSave) {
        c.SetChecked(kConfigSave, true);
        c.SetChecked(kConfigNoChange, false);
        c.SetChecked(kConfigRestore, false);
        host_.SetControlText(kConfigGo, TextId::SaveButton);
    }
    if (const auto file = ReadConfigFile(store, record.label)) {
        const std::wstring& path = *file;
        c.SetText(kConfigPath, path);
        if (restoreDirection)
            LoadRestoreFile(path);
        else
            ShowBackupCount();
    }
    RestoreCategorySelection(c, store, record.label);
    return true;
}

// The list is refilled only when the file opened. Otherwise it keeps the items it had.
RestoreFileResult ConfigPanel::LoadRestoreFile(const std::wstring& path) {
    RestoreFileResult result = LoadRestoreDocument(host_.Log(), host_.Session().Known().device,
                                                   host_.EnteredPassword(), path, restoreDocument);
    if (result.opened) {
        FillCategoryList(host_.Ctl(), restoreDocument, LanguageName());
        UpdateStartButton();
    }
    return result;
}

// The restore tests run again on every call, so a changed password or device shows at once.
void ConfigPanel::UpdateStartButton() {
    const Controls& c = host_.Ctl();
    const bool saveReady =
        c.IsChecked(kConfigSave) && !c.GetText(kConfigPath).empty() && !contract.points.empty();
    const bool restoreReady =
        c.IsChecked(kConfigRestore) && CanReadFile(c.GetText(kConfigPath)) &&
        CheckRestoreTests(restoreDocument, host_.Session().Known().device, host_.EnteredPassword())
            .Passed();
    host_.Ctl().Enable(kConfigGo, AnyCategorySelected(c) && (saveReady || restoreReady));
}

bool ConfigPanel::CheckConfigPath(bool mustExist) const {
    const std::wstring path = host_.Ctl().GetText(kConfigPath);
    if (path.empty()) return false;
    return !mustExist || CanReadFile(path);
}

// An empty contract disables the start button here. Callers such as OnSave then call
// UpdateStartButton, whose save rule also needs points.
void ConfigPanel::ShowBackupCount() {
    if (!contract.points.empty()) {
        host_.Log().Line(
            0, Said(TextId::PointsAvailable, static_cast<unsigned>(contract.points.size())));
    } else {
        host_.Log().Line(2, TextId::NoPointsToBackup);
        host_.Ctl().Enable(kConfigGo, false);
    }
}

// Everything but the radios is disabled, start button included, so a start needs a direction
// chosen first.
void ConfigPanel::NoChangeState() {
    Controls& c = host_.Ctl();
    c.SetChecked(kConfigNoChange, true);
    c.SetChecked(kConfigRestore, false);
    c.SetChecked(kConfigSave, false);
    for (int id : {kConfigCategories, kConfigBrowse, kConfigSelectAll, kConfigPath, kConfigGo})
        c.Enable(id, false);
}

// Select All is unchecked whatever the list holds. UpdateSelectAllCheck fixes it once the
// categories are restored.
bool ConfigPanel::SelectDirection(int id) {
    Controls& c = host_.Ctl();
    c.SetChecked(kConfigNoChange, false);
    c.SetChecked(kConfigRestore, id == kConfigRestore);
    c.SetChecked(kConfigSave, id == kConfigSave);
    c.SetChecked(kConfigSelectAll, false);
    for (int e : {kConfigSelectAll, kConfigCategories, kConfigBrowse, kConfigPath})
        c.Enable(e, true);
    const bool ready = CheckConfigPath(id == kConfigRestore) && AnyCategorySelected(c);
    c.Enable(kConfigGo, ready);
    return ready;
}

// When SelectDirection reports not ready (for example an empty path), the radio is checked but
// nothing is stored or refilled.
void ConfigPanel::OnSave() {
    host_.SetControlText(kConfigGo, TextId::SaveButton);
    if (!SelectDirection(kConfigSave)) return;
    const std::wstring label = SelectedLabel();
    if (!label.empty()) host_.Store().Write(label, keys::kConfigDirection, kDirectionSave);
    FillCategoryList(host_.Ctl(), contract, LanguageName());
    RestoreCategorySelection(host_.Ctl(), host_.Store(), label);
    ShowBackupCount();
    // The list was filled again: its selection decides the button now.
    UpdateStartButton();
}

// The password check comes before any radio changes. For example, a device password of 1234 with
// nothing entered (0) is refused and the radios are unchanged.
void ConfigPanel::OnRestore() {
    host_.SetControlText(kConfigGo, TextId::RestoreButton);
    const DeviceInfo& device = host_.Session().Known().device;
    if (device.password != 0 && host_.EnteredPassword() != device.password) {
        host_.Log().Line(2, TextId::RestorePasswordProtected);
        host_.Ctl().Enable(kConfigGo, false);
        return;
    }
    if (!SelectDirection(kConfigRestore)) return;
    const std::wstring label = SelectedLabel();
    if (!label.empty()) host_.Store().Write(label, keys::kConfigDirection, kDirectionRestore);
    LoadRestoreFile(host_.Ctl().GetText(kConfigPath));
    RestoreCategorySelection(host_.Ctl(), host_.Store(), label);
    UpdateStartButton();
}

// The direction is read before the dialog opens. The dialog saves for Save and opens otherwise.
void ConfigPanel::OnBrowse() {
    Controls& c = host_.Ctl();
    const bool restore = c.IsChecked(kConfigRestore);
    const FileDialogKind kind =
        c.IsChecked(kConfigSave) ? FileDialogKind::Save : FileDialogKind::Open;
    const auto chosen = host_.Services().AskFileName(kind, TextId::BackupFile, TextId::BackupFilter,
                                                     c.GetText(kConfigPath));
    if (!chosen) return;
    const std::wstring path = Limited(*chosen, kMaxPathText);
    c.SetText(kConfigPath, path);
    const std::wstring label = SelectedLabel();
    // The path is stored even when the file then fails to load.
    if (!label.empty()) host_.Store().Write(label, keys::kConfigFile, path);
    if (restore) {
        LoadRestoreFile(path);
        RestoreCategorySelection(c, host_.Store(), label);
    } else {
        ShowBackupCount();
    }
    UpdateStartButton();
}

// The job takes the selection, both documents and the path as they are at this moment. Later edits
// to the panel do not reach a running job.
void ConfigPanel::OnStart() {
    // Another machine owns the line (an upload, or a procedure already running).
    if (!host_.Session().PortOpen() || !host_.Session().Idle()) return;
    Controls& c = host_.Ctl();
    PointsJob job;
    if (c.IsChecked(kConfigRestore))
        job.restore = true;
    else if (!c.IsChecked(kConfigSave))
        return;
    job.selection = SelectedCategories(c);
    job.contract = contract;
    job.restoreDocument = restoreDocument;
    job.path = Limited(c.GetText(kConfigPath), kMaxPathText);
    points_->Start(job);
    // The lock is taken after Start, and OnFinished gives it back.
    lock_.Disable();
    host_.RefreshUploadButton();
    host_.Session().RunAgain();
}

// Button items handle only clicks and return false otherwise, so the window can see other codes.
bool ConfigPanel::OnCommand(int id, int code) {
    Controls& c = host_.Ctl();
    switch (id) {
        case kConfigNoChange:
            if (code != kClicked) return false;
            NoChangeState();
            host_.SetControlText(kConfigGo, TextId::SaveRestore);
            if (const std::wstring label = SelectedLabel(); !label.empty())
                host_.Store().Write(label, keys::kConfigDirection, kDirectionNoChange);
            return true;
        case kConfigSave:
            if (code != kClicked) return false;
            OnSave();
            return true;
        case kConfigRestore:
            if (code != kClicked) return false;
            OnRestore();
            return true;
        case kConfigBrowse:
            if (code != kClicked) return false;
            OnBrowse();
            return true;
        // Edits in the path box can only disable the start button here. Enabling waits for
        // UpdateStartButton.
        case kConfigPath:
            if (!CheckConfigPath(c.IsChecked(kConfigRestore))) c.Enable(kConfigGo, false);
            return true;
        case kConfigSelectAll:
            if (code != kClicked) return false;
            SelectAllCategories(c, c.IsChecked(kConfigSelectAll));
            // Passing on as a selection change updates the button, re-derives the check and stores
            // the selection, just as a user change would.
            return OnCommand(kConfigCategories, kSelectionChange);
        case kConfigCategories:
            UpdateStartButton();
            if (code == kSelectionChange) {
                UpdateSelectAllCheck(c);
                if (const std::wstring label = SelectedLabel(); !label.empty())
                    SaveCategorySelection(c, host_.Store(), label);
            }
            return true;
        case kConfigGo:
            if (code != kClicked) return false;
            OnStart();
            return true;
        default:
            return false;
    }
}

// The restore radio decides which document feeds the list.
void ConfigPanel::RefillCategories() {
    Controls& c = host_.Ctl();
    FillCategoryList(c, c.IsChecked(kConfigRestore) ? restoreDocument : contract, LanguageName());
    if (const std::wstring label = SelectedLabel(); !label.empty())
        RestoreCategorySelection(c, host_.Store(), label);
}

void ConfigPanel::Write(int level, const TextRef& text) {
    host_.Log().Write(level, text);
}

// Restore re-enables the locked controls, and Forget makes a second end give nothing back. The
// start button is then re-derived, because it was among the locked controls.
void ConfigPanel::OnFinished(ExitCode) {
    lock_.Restore();
    lock_.Forget();
    host_.RefreshUploadButton();
    UpdateStartButton();
}

}  // namespace tw
