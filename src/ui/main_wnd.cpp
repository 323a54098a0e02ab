#include "ui/main_wnd.h"

#include "base/files.h"
#include "base/settings_keys.h"
#include "base/text_format.h"
#include "base/version.h"
#include "package/package_password.h"
#include "protocol/boot_machine.h"
#include "protocol/identify_machine.h"
#include "protocol/model_names.h"
#include "protocol/ymodem_sender.h"
#include "session/custom_lua.h"
#include "ui/backup_procedure.h"
#include "ui/control_ids.h"
#include "ui/standby_group.h"
#include "ui/update_list.h"

namespace tw {

using namespace ctl;

namespace {
// The range of the idle progress bar: the control's own default.
constexpr std::uint32_t kIdleProgressRange = 100;

// The component table names the window's items by number.
static_assert(kComponents[kStepBootloader].checkBox == kUseBootloader &&
              kComponents[kStepBootloader].fileLabel == kBootloaderFile &&
              kComponents[kStepFonts].checkBox == kUseFonts &&
              kComponents[kStepFonts].fileLabel == kFontsFile &&
              kComponents[kStepFirmware].checkBox == kUseFirmware &&
              kComponents[kStepFirmware].fileLabel == kFirmwareFile &&
              kComponents[kStepLua].checkBox == kUseLua &&
              kComponents[kStepLua].fileLabel == kLuaFile &&
              kComponents[kStepXcm].checkBox == kUseXcm &&
              kComponents[kStepXcm].fileLabel == kXcmFile);
}  // namespace

MainWnd::MainWnd(const MainWndDeps& d)
    : loop_(d.loop),
      controls_(d.controls),
      settings_(d.settings),
      log_(d.log),
      services_(d.services),
      periodicPortSearch_(d.periodicPortSearch),
      updateList_(d.controls),
      portSearch_(d.serial),
      session_([&] {
          SessionDeps deps(d.loop, d.serial, *this);
          deps.identity = this;
          deps.line = this;
          deps.view = this;
          deps.otherTimer = [this](unsigned id) {
              if (id == kTimerPortSearch) OnPortSearchTimer();
          };
          return deps;
      }()) {
    // Until an operation records them, the operation controls count as disabled.
    for (int id : kOperationControls) savedControlStates_.emplace_back(id, false);
    StandbyUi ui;
    ui.openFile = [this](const std::wstring&, const std::wstring&) {
        return services_.AskFileName(FileDialogKind::Open, TextId::CustomStandbyImage,
                                     TextId::BitmapFilter, L"");
    };
    ui.errorBox = [this](const std::wstring& caption, const std::wstring& text) {
        services_.ShowMessage(caption, text, kBoxError);
    };
    ui.showPreview = [this](const std::shared_ptr<const StandbyPicture>& picture) {
        if (hooks.showPreview) hooks.showPreview(picture);
    };
    standby = std::make_unique<StandbyGroup>(controls_, settings_, *this, ui);
    update = std::make_unique<UpdateOperation>(session_, package, *this);
    session_.SetReporter(this);
    backup = std::make_unique<BackupProcedure>(*this);
}

MainWnd::~MainWnd() {
    // The update's source refers to the sender, and the procedures' machines sit in the
    // session's table: both go before the session.
    update.reset();
    backup.reset();
}

PackageWindow MainWnd::PackageContext() {
    return PackageWindow{
        *this,
        updateList_,
        settings_,
        session_.Known().device,
        session_.Known().interpreter,
        [this]() -> std::optional<std::wstring> { return PackagePassword(settings_); },
        everyUpdate};
}

std::wstring MainWnd::Title() const {
    return Format(L"%s %s", Text(TextId::ProductName), kVersionText);
}

void MainWnd::OnPortSearchTimer() {
    if (wineVersion.empty() && periodicPortSearch_) AutoConnect(false);
}

void MainWnd::ReturnToIdle() {
    session_.ReturnToIdle();
    ShowIdle();
}

void MainWnd::ShowIdle() {
    if (update) update->CloseSource();
    ClearProgress();
    RefreshUploadButton();
}

void MainWnd::StartPortSearch() {
    AutoConnect(wineVersion.empty());
    loop_.SetTimer(kTimerPortSearch, 500);
}

// --- What the session tells ----------------------------------------------------------------

void MainWnd::OnIdentified() {
    if (session_.Known().interpreter == Interpreter::Application) everyUpdate = false;
    if (!package.packagePath.empty()) {
        package.OpenPackage(PackageContext(), package.packagePath);
        RefreshUploadButton();
    }
}

void MainWnd::OnBootGaveUp(bool firmwareProblem) {
    ReturnToIdle();
    if (firmwareProblem) {
        Line(2, TextId::FirmwareProblem);
        services_.ShowMessage(TextId::ProductName, TextId::FirmwareProblem, kBoxError);
        everyUpdate = true;
        if (!package.packagePath.empty()) {
            ResetUpdateGroup();
            package.OpenPackage(PackageContext(), package.packagePath);
            ApplyUpdateSelection();
        }
    }
    // Nothing will resume the update: the controls come back whatever the reason.
    RestoreAfterOperation();
}

// --- Window operations ---------------------------------------------------------------------

void MainWnd::RefreshStatus() {
    int icon;
    TextId text;
    if (session_.Known().interpreter == Interpreter::Undetermined) {
        icon = 20, text = TextId::NotConnected;
    } else if (package.packageState == kPackageInvalid) {
        icon = 40, text = TextId::InvalidZpk;
    } else if (package.packageState == kPackageProcessingFailed) {
        icon = 40, text = TextId::PackageProcessingFailed;
    } else if (package.packagePath.empty() || controls_.GetCount(kUpdatesList) > 0) {
        icon = 30, text = TextId::Ready;
    } else {
        icon = 40, text = TextId::PackageMismatch;
    }
    controls_.SetIcon(kStatusIcon, icon);
    controls_.SetText(kStatusText, Text(text));
}

void MainWnd::RefreshUploadButton() {
    const bool fromFileLua = controls_.IsChecked(kLuaFromFile);
    const bool standbyChosen =
        controls_.IsChecked(kStandbyFromFile) || controls_.IsChecked(kStandbyFromList);
    bool components = false;
    for (const ComponentDef& c : kComponents)
        if (c.checkBox != 0) components |= controls_.IsChecked(c.checkBox);
    const bool standbyNamed = standby && !standby->Current().name.empty();
    const bool something = (controls_.GetCurSel(kUpdatesList) >= 0 && components) ||
                           (fromFileLua && !customLuaPath.empty()) ||
                           (standbyChosen && standbyNamed);
    const bool missing = (fromFileLua && customLuaPath.empty()) || (standbyChosen && !standbyNamed);
    const bool ready = session_.Known().interpreter != Interpreter::Undetermined &&
                       session_.ActiveMachine() == kIdentifyMachine;
    controls_.Enable(kUpload, ready && something && !missing);
}

namespace {
std::wstring Labelled(TextId labelId, const std::wstring& value) {
    return value.empty() ? Text(labelId) : Format(L"%s : %s", Text(labelId), value);
}
}  // namespace

void MainWnd::ShowDeviceInfo() {
    const DeviceInfo& deviceInfo = session_.Known().device;
    controls_.SetText(kPlatformLabel, Labelled(TextId::Platform, deviceInfo.platformText));
    controls_.SetText(kFirmwareLabel,
                      Labelled(TextId::FirmwareVersion, deviceInfo.firmwareVersion));
    controls_.SetText(kAutobootLabel,
                      Labelled(TextId::AutobootloaderVersion, deviceInfo.autobootloaderVersion));
}

void MainWnd::ShowModel() {
    const DeviceInfo& deviceInfo = session_.Known().device;
    if (deviceInfo.model != 0) {
        std::wstring name = ModelName(deviceInfo.model).value_or(Text(TextId::Unknown));
        controls_.SetText(kModelLabel,
                          Format(L"%s : %s (%u)", Text(TextId::Model), name, deviceInfo.model));
    } else {
        controls_.SetText(kModelLabel, Text(TextId::Model));
        RefreshStatus();
    }
}

void MainWnd::ResetUpdateGroup() {
    controls_.Enable(kUpdatesList, false);
    for (const ComponentDef& c : kComponents)
        if (c.checkBox != 0) controls_.Enable(c.checkBox, false);
    for (const ComponentDef& c : kComponents)
        if (c.checkBox != 0) controls_.SetChecked(c.checkBox, false);
    for (int id : {kConfigNoChange, kConfigRestore, kConfigSave}) {
        controls_.SetChecked(id, false);
        controls_.Enable(id, false);
    }
    for (int id : {kConfigBrowse, kConfigPath, kConfigGo}) controls_.Enable(id, false);
    controls_.SetChecked(kConfigSelectAll, false);
    controls_.Enable(kConfigSelectAll, false);
    controls_.Enable(kConfigCategories, false);
}

void MainWnd::DisableForOperation() {
    savedControlStates_.clear();
    for (int id : kOperationControls) {
        savedControlStates_.emplace_back(id, controls_.IsEnabled(id));
        controls_.Enable(id, false);
    }
}

void MainWnd::RestoreAfterOperation() {
    for (const auto& [id, enabled] : savedControlStates_) controls_.Enable(id, enabled);
    RefreshUploadButton();
}

void MainWnd::ClearProgress() {
    controls_.SetProgressPos(kProgress, 0);
    controls_.SetProgressRange(kProgress, 0, kIdleProgressRange);
}

void MainWnd::SetControlText(int id, TextId textId) {
    std::wstring text = Text(textId);
    if (text.size() > 1022) text.resize(1022);
    if (id == 0)
        services_.SetTitle(text);
    else
        controls_.SetText(id, text);
}

void MainWnd::OnPlatformChanged() {
    ResetUpdateGroup();
    // The package's catalog is read again for the new platform.
    if (package.IsOpen() || !package.packagePath.empty())
        package.OpenPackage(PackageContext(), package.packagePath);
    ShowDeviceInfo();
}

// --- Commands ---------------------------------------------------------------------------

void MainWnd::ApplyUpdateSelection() {
    controls_.Enable(kUpdatesList, controls_.GetCount(kUpdatesList) > 0);
    const UpdateRecord* entry = SelectedUpdate(controls_, package);
    for (int step = 0; step < kComponentCount; ++step) {
        const ComponentDef& c = kComponents[step];
        if (c.checkBox == 0) continue;
        const std::wstring name = entry ? entry->files[step] : std::wstring();
        controls_.SetText(c.fileLabel, name);
        controls_.SetChecked(c.checkBox, !name.empty());
        controls_.Enable(c.checkBox, !name.empty());
        if (!entry || name.empty()) continue;
        std::optional<std::wstring> use = settings_.Read(entry->label, c.useSetting);
        if (use == L"No") controls_.SetChecked(c.checkBox, false);
        if (use == L"Yes") controls_.SetChecked(c.checkBox, true);
    }
    backup->OnUpdateSelected(entry);
}

void MainWnd::OnUpdateSelected() {
    ResetUpdateGroup();
    ApplyUpdateSelection();
    const int at = controls_.GetCurSel(kUpdatesList);
    if (at < 0) return;
    std::wstring text = controls_.GetItemText(kUpdatesList, at);
    if (text.size() > 126) text.resize(126);
    settings_.Write(keys::kUpdates, Package::SelectionSettingName(package.packagePath), text);
}

void MainWnd::LuaPathCheck(bool noteIfEmpty) {
    customLuaPath.clear();
    std::wstring path = controls_.GetText(kLuaPath);
    if (path.size() > kCustomLuaPathLimit) path.resize(kCustomLuaPathLimit);
    if (path.empty()) {
        if (noteIfEmpty) Line(0, TextId::NoLuaFileSelected);
        return;
    }
    if (const auto refusal = CustomLuaRefusal(path)) {
        services_.ShowMessage(TextId::CustomLuaFile, *refusal, kBoxError);
        return;
    }
    customLuaPath = path;
    settings_.Write(keys::kSettings, keys::kLuaPath, path);
}

void MainWnd::OpenPackageFromDialog() {
    const auto chosen =
        services_.AskFileName(FileDialogKind::Open, TextId::ZpkFile, TextId::ZpkFilter, L"");
    if (!chosen) {
        package.NoneChosen();
        return;
    }
    const OpenResult result = package.OpenPackage(PackageContext(), *chosen);
    ResetUpdateGroup();
    ApplyUpdateSelection();
    if (result != OpenResult::Loaded) {
        services_.ShowMessage(TextId::ZpkFile, TextId::InvalidZpk, kBoxError);
    } else {
        settings_.Write(keys::kSettings, keys::kZpk, package.packagePath);
    }
}

void MainWnd::OnCommand(int id, int code) {
    constexpr int kClicked = 0, kSelChange = 1, kEditChange = 0x300;
    bool refresh = true;
    switch (id) {
        case kPortList:
            if (code == kSelChange) {
                const int at = controls_.GetCurSel(kPortList);
                std::wstring name = at >= 0 ? controls_.GetItemText(kPortList, at) : std::wstring();
                PortOpenError error;
                if (!name.empty() && !ConnectPort(name, &error)) {
                    std::wstring text = Format(L"%s (%lX): %s '%s'", Text(TextId::Error),
                                               error.code, Text(TextId::UnableToOpen), name);
                    Line(2, text);
                    services_.ShowMessage(TextId::ProductName, text, kBoxError | kBoxForeground);
                    Line(0, text);
                }
            }
            break;
        case kZpkPath:
            OpenPackageFromDialog();
            break;
        case kUpdatesList:
            if (code == kSelChange && controls_.GetCurSel(kUpdatesList) >= 0) OnUpdateSelected();
            break;
        case kLuaNone:
            if (code == kClicked) {
                controls_.SetChecked(kLuaNone, true);
                controls_.SetChecked(kLuaFromFile, false);
                controls_.Enable(kLuaBrowse, false);
                controls_.Enable(kLuaPath, false);
                settings_.Write(keys::kSettings, keys::kLua, L"0");
                customLuaPath.clear();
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
                Line(0, TextId::NoLuaFileSelected);
                refresh = false;
            }
            break;
        case kLuaPath:
            if (code == kEditChange) LuaPathCheck(true);
            break;
        case kUpload:
            Upload();
            break;
        default:
            if (const ComponentDef* c = ComponentByCheckBox(id)) {
                if (code == kClicked)
                    if (const UpdateRecord* entry = SelectedUpdate(controls_, package))
                        settings_.Write(entry->label, c->useSetting,
                                        controls_.IsChecked(id) ? L"Yes" : L"No");
            } else if (id >= kStandbyNone && id <= kStandbyPreview) {
                refresh = standby->OnCommand(id, code);
            } else if (id >= kConfigGroup && id <= kConfigCategories) {
                backup->OnCommand(id, code);
                if (id == kConfigGo) refresh = false;
            }
            break;
    }
    if (refresh) {
        RefreshStatus();
        RefreshUploadButton();
    }
}

}  // namespace tw
