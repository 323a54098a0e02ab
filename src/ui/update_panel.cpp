/*
 * Drives the window's package part and runs an update. Opening a package, a new identity or
 * platform and the rescue offer reread the package through Context(). Reset then clears the
 * component boxes, and ApplySelection refills them from the selected record and stored Yes/No
 * choices. Upload builds a job from the boxes, the Lua path and the standby group, locks the
 * operation controls and starts it. As the update's reporter, the panel gets progress and the
 * finish, gives the controls back and has the controller identified again. OnIdentified then logs
 * revisions against before_ and sent_.
 */
#include "ui/update_panel.h"

#include "base/settings_keys.h"
#include "base/text_format.h"
#include "package/package_password.h"
#include "session/custom_lua.h"
#include "session/update_revisions.h"
#include "ui/component_boxes.h"
#include "ui/control_ids.h"
#include "ui/standby_group.h"

namespace tw {

using namespace ctl;

namespace {
// The range of the idle progress bar: the control's own default.
constexpr std::uint32_t kIdleProgressRange = 100;
// Selection text is capped at 126 characters before it is stored.
constexpr std::size_t kSelectionTextLimit = 126;
}  // namespace

UpdatePanel::UpdatePanel(const UpdatePanelDeps& d)
    : session_(d.session),
      controls_(d.controls),
      settings_(d.settings),
      services_(d.services),
      log_(d.log),
      standby_(d.standby),
      lock_(d.controls),
      onSelected_(d.onSelected),
      onReset_(d.onReset),
      list_(d.controls),
      update_(d.session, package_, static_cast<Reporter&>(*this)) {}

UpdatePanel::~UpdatePanel() = default;

PackageWindow UpdatePanel::Context() {
    return PackageWindow{
        *this,
        list_,
        settings_,
        rescueDevice_ ? *rescueDevice_ : session_.Known().device,
        session_.Known().interpreter,
        [this]() -> std::optional<std::wstring> { return PackagePassword(settings_); },
        everyUpdate_};
}

// --- The package and its updates -------------------------------------------------------------

void UpdatePanel::OpenFromDialog() {
    const auto chosen =
        services_.AskFileName(FileDialogKind::Open, TextId::ZpkFile, TextId::ZpkFilter, L"");
    // A cancelled dialog only tells the package; the boxes are left untouched.
    if (!chosen) {
        package_.NoneChosen();
        return;
    }
    const OpenResult result = package_.OpenPackage(Context(), *chosen);
    // The boxes are reset and refilled whatever the outcome, but only a loaded package's path is
    // stored.
    Reset();
    ApplySelection();
    if (result != OpenResult::Loaded) {
        services_.ShowMessage(TextId::ZpkFile, TextId::InvalidZpk, kBoxError);
    } else {
        settings_.Write(keys::kSettings, keys::kZpk, package_.Path());
    }
}

void UpdatePanel::ApplySelection() {
    controls_.Enable(kUpdatesList, controls_.GetCount(kUpdatesList) > 0);
    const UpdateRecord* entry = SelectedUpdate(controls_, package_);
    for (const ComponentBox& box : kComponentBoxes) {
        // Each box shows the file its step has in the record; a box with no file is unchecked and
        // disabled.
        const std::wstring name = entry ? entry->files[box.step] : std::wstring();
        controls_.SetText(box.fileLabel, name);
        controls_.SetChecked(box.checkBox, !name.empty());
        controls_.Enable(box.checkBox, !name.empty());
        if (!entry || name.empty()) continue;
        // A stored "No" or "Yes" for this update's label overrides the default check; a missing or
        // other value keeps the box checked.
        std::optional<std::wstring> use = ReadUseValue(settings_, entry->label, box.useSetting);
        if (use == L"No") controls_.SetChecked(box.checkBox, false);
        if (use == L"Yes") controls_.SetChecked(box.checkBox, true);
    }
    // The callback gets the record, or null when nothing is selected.
    if (onSelected_) onSelected_(entry);
}

void UpdatePanel::OnUpdateSelected() {
    Reset();
    ApplySelection();
    const int at = controls_.GetCurSel(kUpdatesList);
    if (at < 0) return;
    std::wstring text = controls_.GetItemText(kUpdatesList, at);
    // The text is stored under a setting name derived from the package path, so each package keeps
    // its own selection.
    if (text.size() > kSelectionTextLimit) text.resize(kSelectionTextLimit);
    settings_.Write(keys::kUpdates, Package::SelectionSettingName(package_.Path()), text);
}

void UpdatePanel::Reset() {
    controls_.Enable(kUpdatesList, false);
    for (const ComponentBox& box : kComponentBoxes) controls_.Enable(box.checkBox, false);
    for (const ComponentBox& box : kComponentBoxes) controls_.SetChecked(box.checkBox, false);
    if (onReset_) onReset_();
}

void UpdatePanel::LuaPathCheck(bool noteIfEmpty) {
    // The path is emptied first, so any failing check leaves no Lua path and Upload stays off.
    customLuaPath_.clear();
    std::wstring path = controls_.GetText(kLuaPath);
    if (path.size() > kCustomLuaPathLimit) path.resize(kCustomLuaPathLimit);
    if (path.empty()) {
        if (noteIfEmpty) log_.Line(0, TextId::NoLuaFileSelected);
        return;
    }
    if (const auto refusal = CustomLuaRefusal(path)) {
        services_.ShowMessage(TextId::CustomLuaFile, *refusal, kBoxError);
        return;
    }
    customLuaPath_ = path;
    // Only an accepted path is written to the settings.
    settings_.Write(keys::kSettings, keys::kLuaPath, path);
}

bool UpdatePanel::OnCommand(int id, int code) {
    using namespace notify;
    switch (id) {
        case kZpkPath:
            OpenFromDialog();
            break;
        case kUpdatesList:
            if (code == kSelectionChange && controls_.GetCurSel(kUpdatesList) >= 0)
                OnUpdateSelected();
            break;
        case kLuaNone:
            if (code == kClicked) {
                controls_.SetChecked(kLuaNone, true);
                controls_.SetChecked(kLuaFromFile, false);
                controls_.Enable(kLuaBrowse, false);
                controls_.Enable(kLuaPath, false);
                settings_.Write(keys::kSettings, keys::kLua, L"0");
                customLuaPath_.clear();
            }
            break;
        case kLuaFromFile:
            if (code == kClicked) {
                controls_.SetChecked(kLuaFromFile, true);
                controls_.SetChecked(kLuaNone, false);
                controls_.Enable(kLuaBrowse, true);
                controls_.Enable(kLuaPath, true);
                LuaPathCheck(false);
                settings_.Write(keys::kSettings, keys::kLua, L"1");
            }
            break;
        case kLuaBrowse:
            if (auto path = services_.AskFileName(FileDialogKind::Open, TextId::CustomLuaFile,
                                                  TextId::LuaFilter, controls_.GetText(kLuaPath))) {
                controls_.SetText(kLuaPath, *path);
                LuaPathCheck(true);
            } else if (controls_.GetText(kLuaPath).empty()) {
                log_.Line(0, TextId::NoLuaFileSelected);
                // A cancelled Browse with an empty field is the only case that returns false.
                return false;
            }
            break;
        case kLuaPath:
            if (code == kEditChange) LuaPathCheck(true);
            break;
        case kUpload:
            Upload();
            break;
        default:
            // Any other id that is a component box stores its check as Yes or No under the
            // selected update's label, which ApplySelection reads back.
            if (const ComponentBox* box = ComponentBoxById(id)) {
                if (code == kClicked)
                    if (const UpdateRecord* entry = SelectedUpdate(controls_, package_))
                        settings_.Write(entry->label, box->useSetting,
                                        controls_.IsChecked(id) ? L"Yes" : L"No");
            }
            break;
    }
    return true;
}

void UpdatePanel::RefreshUploadButton() {
    const bool fromFileLua = controls_.IsChecked(kLuaFromFile);
    const bool standbyChosen =
        controls_.IsChecked(kStandbyFromFile) || controls_.IsChecked(kStandbyFromList);
    bool components = false;
    for (const ComponentBox& box : kComponentBoxes) components |= controls_.IsChecked(box.checkBox);
    const bool standbyNamed = !standby_.Current().name.empty();
    // Something must be sent: a selected update with a checked box, an accepted Lua file, or a
    // named standby choice. missing covers a chosen Lua or standby option with no valid file; for
    // example, a standby file radio over an invalid path keeps Upload off even with boxes checked.
    const bool something = (controls_.GetCurSel(kUpdatesList) >= 0 && components) ||
                           (fromFileLua && !customLuaPath_.empty()) ||
                           (standbyChosen && standbyNamed);
    const bool missing =
        (fromFileLua && customLuaPath_.empty()) || (standbyChosen && !standbyNamed);
    // The interpreter must be determined and the session idle.
    const bool ready = session_.Known().interpreter != Interpreter::Undetermined && session_.Idle();
    controls_.Enable(kUpload, ready && something && !missing);
}

void UpdatePanel::ShowIdle() {
    // The update's source is closed before the bar returns to its idle range.
    update_.CloseSource();
    ClearProgress();
    RefreshUploadButton();
}

void UpdatePanel::GiveControlsBack() {
    // Restore comes first, so the refresh decides the Upload button's final state.
    lock_.Restore();
    RefreshUploadButton();
}

void UpdatePanel::ClearProgress() {
    controls_.SetProgressPos(kProgress, 0);
    controls_.SetProgressRange(kProgress, 0, kIdleProgressRange);
}

// --- What the controller's identity changes ------------------------------------------------

void UpdatePanel::OnIdentified() {
    const Controller& c = session_.Known();
    // Revisions are reported only when a pre-update device was saved and the controller now runs
    // its application on a non-zero platform. Both records are then cleared, so the report is made
    // once.
    if (before_ && c.interpreter == Interpreter::Application && c.device.platform != 0) {
        SayRevisions(log_, *before_, c.device, sent_ ? &*sent_ : nullptr, update_.Outcomes());
        before_.reset();
        sent_.reset();
    }
    if (c.interpreter == Interpreter::Application) {
        // Back in the application, the rescue state ends.
        everyUpdate_ = false;
        rescueDevice_.reset();
    }
    if (!package_.Path().empty()) {
        package_.OpenPackage(Context(), package_.Path());
        RefreshUploadButton();
    }
}

void UpdatePanel::OnPlatformChanged() {
    Reset();
    // The package's catalog is read again for the new platform.
    if (package_.IsOpen() || !package_.Path().empty())
        package_.OpenPackage(Context(), package_.Path());
}

void UpdatePanel::OfferRescueUpdates() {
    // Another platform's firmware would be refused by the controller, or worse, taken.
    if (before_ && before_->platform != 0)
        rescueDevice_ = before_;
    else
        everyUpdate_ = true;
    if (package_.Path().empty()) return;
    Reset();
    package_.OpenPackage(Context(), package_.Path());
    ApplySelection();
}

void UpdatePanel::OnDisconnected() {
    // The path stays, so a later identification can reopen the package.
    package_.CloseArchive();
    before_.reset();
    sent_.reset();
    everyUpdate_ = false;
    rescueDevice_.reset();
}

// --- The update ---------------------------------------------------------------------------

std::optional<UpdateJob> UpdatePanel::BuildJob() {
    std::array<bool, kComponentCount> wanted{};
    for (const ComponentBox& box : kComponentBoxes)
        wanted[box.step] = controls_.IsChecked(box.checkBox);
    const std::wstring lua = controls_.IsChecked(kLuaFromFile) ? customLuaPath_ : std::wstring();
    std::optional<StandbyImage> picture;
    // A failed standby check cancels the whole job; its error is already logged.
    switch (standby_.CheckForUpload()) {
        case StandbyGroup::UploadCheck::Send:
            if (const StandbyImage* chosen = standby_.ChosenForUpload()) picture = *chosen;
            break;
        case StandbyGroup::UploadCheck::Failed:
            return std::nullopt;
        case StandbyGroup::UploadCheck::None:
            break;
    }
    return BuildUpdateJob(SelectedUpdate(controls_, package_), wanted, lua, picture);
}

void UpdatePanel::Upload() {
    std::optional<UpdateJob> job = BuildJob();
    lock_.Disable();
    // A closed package with a known path is reopened before starting. If that fails, the boxes are
    // reset and the controls are given back.
    if (!package_.IsOpen() && !package_.Path().empty()) {
        if (package_.OpenPackage(Context(), package_.Path()) != OpenResult::Loaded) {
            Reset();
            GiveControlsBack();
            return;
        }
    }
    // Nothing runs: the controls come back at once.
    if (!job) {
        GiveControlsBack();
        return;
    }
    ClearProgress();
    // before_ and sent_ stay until OnIdentified reports the revisions after the restart.
    before_ = session_.Known().device;
    sent_ = job->update;
    update_.RequestJob(*job);
    update_.Start(*job);
}

void UpdatePanel::OnProgress(std::uint32_t position, std::uint32_t total) {
    // Position 0 starts a component and sets the range to its total: (0, 500) and then (250, 500)
    // shows half.
    if (position == 0) {
        controls_.SetProgressPos(kProgress, 0);
        controls_.SetProgressRange(kProgress, 0, total);
    } else {
        controls_.SetProgressPos(kProgress, position);
    }
}

void UpdatePanel::OnComponentFinished(int, TransferResult) {
    // After each component the bar returns to its idle range.
    ClearProgress();
}

void UpdatePanel::OnAlert(const SourceAlert& alert) {
    ShowAlert(services_, alert.text, alert.foreground);
}

void UpdatePanel::OnFinished(ExitCode) {
    GiveControlsBack();
    // What became of each component; the revisions follow once the controller is identified.
    update_.WriteSummary();
    // The controller restarted into its application: identify it again.
    session_.Reidentify();
}

}  // namespace tw
