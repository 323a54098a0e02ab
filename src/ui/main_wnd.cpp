/*
 * Implements MainWnd, the platform-neutral presenter between the controller session and the
 * window's panels. The constructor builds the session with this object as its identity, line and
 * view observer, then the port, standby, update and configuration panels, which share its
 * controls, settings, log and services. Session events come back through the observer overrides
 * and update labels, status and panels. Dialog commands are routed to a panel by id range, after
 * which the status and upload button are usually refreshed.
 */
#include "ui/main_wnd.h"

#include "base/text_format.h"
#include "protocol/boot_machine.h"
#include "protocol/identify_machine.h"
#include "protocol/model_names.h"
#include "protocol/ymodem_sender.h"
#include "ui/control_ids.h"
#include "ui/standby_group.h"

namespace tw {

using namespace ctl;

MainWnd::MainWnd(const MainWndDeps& d)
    : loop_(d.loop),
      controls_(d.controls),
      settings_(d.settings),
      log_(d.log),
      services_(d.services),
      periodicPortSearch_(d.periodicPortSearch),
      session_([&] {
          SessionDeps deps(d.loop, d.serial, d.log);
          deps.identity = this;
          deps.line = this;
          deps.view = this;
          // Only timer 210 is handled here, and it connects only outside Wine and while periodic
          // search is on; a timed search never offers the driver.
          deps.otherTimer = [this](unsigned id) {
              if (id == kTimerPortSearch && wineVersion_.empty() && periodicPortSearch_)
                  AutoConnect(false);
          };
          return deps;
      }()),
      ports_(session_, d.serial, d.controls, d.services, d.log) {
    StandbyUi ui;
    ui.openFile = [this](const std::wstring&, const std::wstring&) {
        return services_.AskFileName(FileDialogKind::Open, TextId::CustomStandbyImage,
                                     TextId::BitmapFilter, L"");
    };
    ui.errorBox = [this](const std::wstring& caption, const std::wstring& text) {
        services_.ShowMessage(caption, text, kBoxError);
    };
    ui.showPreview = [this](const std::shared_ptr<const StandbyPicture>& picture) {
        // hooks is read at call time, so a showPreview set after construction still takes effect.
        if (hooks.showPreview) hooks.showPreview(picture);
    };
    // standby_ is made before updates_, whose deps take *standby_.
    standby_ = std::make_unique<StandbyGroup>(controls_, settings_, log_, ui);
    updates_ = std::make_unique<UpdatePanel>(
        UpdatePanelDeps{session_, controls_, settings_, services_, log_, *standby_,
                        [this](const UpdateRecord* entry) { config_->OnUpdateSelected(entry); },
                        [this] { config_->Reset(); }});
    session_.SetReporter(&updates_->Progress());
    config_ = std::make_unique<ConfigPanel>(static_cast<ConfigPanelHost&>(*this));
}

MainWnd::~MainWnd() {
    // The update's source refers to the sender, and the procedures' machines sit in the
    // session's table: both go before the session.
    session_.SetReporter(nullptr);
    config_.reset();
    updates_.reset();
}

void MainWnd::StartPortSearch(const std::wstring& wineVersion) {
    wineVersion_ = wineVersion;
    // The first search offers the driver installer only outside Wine, where the version is empty.
    AutoConnect(wineVersion_.empty());
    // From now on timer 210 repeats the search every 500 ms.
    loop_.SetTimer(kTimerPortSearch, 500);
}

void MainWnd::AutoConnect(bool offerDriver) {
    ports_.AutoConnect(offerDriver ? hooks.offerDriver : std::function<void()>());
}

void MainWnd::ReturnToIdle() {
    session_.ReturnToIdle();
    updates_->ShowIdle();
}

// --- What the session tells ----------------------------------------------------------------

void MainWnd::OnIdentified() {
    updates_->OnIdentified();
}

void MainWnd::OnPlatformChanged() {
    updates_->OnPlatformChanged();
    ShowDeviceInfo();
}

void MainWnd::OnDisconnected(bool operationCut) {
    // When an operation was cut off, its controls come back before the panel handles the
    // disconnection.
    if (operationCut) updates_->GiveControlsBack();
    updates_->OnDisconnected();
    ShowModel();
    ShowDeviceInfo();
    updates_->Reset();
    RefreshStatus();
    updates_->ShowIdle();
    config_->Clear();
}

void MainWnd::OnBootGaveUp(bool firmwareProblem) {
    ReturnToIdle();
    if (firmwareProblem) {
        // Logged at level 2, which the window's history log writes in bold, before the error box.
        log_.Line(2, TextId::FirmwareProblem);
        services_.ShowMessage(TextId::ProductName, TextId::FirmwareProblem, kBoxError);
        updates_->OfferRescueUpdates();
    }
    // Nothing will resume the update: the controls come back whatever the reason.
    updates_->GiveControlsBack();
}

void MainWnd::OnAlert(const SourceAlert& alert) {
    ShowAlert(services_, alert.text, alert.foreground);
}

// --- What the window shows -------------------------------------------------------------------

void MainWnd::RefreshStatus() {
    const Package& package = updates_->Held();
    int icon;
    TextId text;
    // First match wins: no interpreter known means not connected whatever the package; then an
    // invalid or failed package; then ready when no package is chosen or the updates list has
    // entries; otherwise the package does not fit.
    if (session_.Known().interpreter == Interpreter::Undetermined) {
        icon = 20, text = TextId::NotConnected;
    } else if (package.State() == kPackageInvalid) {
        icon = 40, text = TextId::InvalidZpk;
    } else if (package.State() == kPackageProcessingFailed) {
        icon = 40, text = TextId::PackageProcessingFailed;
    } else if (package.Path().empty() || controls_.GetCount(kUpdatesList) > 0) {
        icon = 30, text = TextId::Ready;
    } else {
        icon = 40, text = TextId::PackageMismatch;
    }
    controls_.SetIcon(kStatusIcon, icon);
    controls_.SetText(kStatusText, Text(text));
}

namespace {
std::wstring Labelled(TextId labelId, const std::wstring& value) {
    // An empty firmware version, for instance, shows just the label; a non-empty one shows the
    // label, " : " and the value.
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
        // A model with no known name shows the Unknown text with its number in brackets.
        std::wstring name = ModelName(deviceInfo.model).value_or(Text(TextId::Unknown));
        controls_.SetText(kModelLabel,
                          Format(L"%s : %s (%u)", Text(TextId::Model), name, deviceInfo.model));
    } else {
        // Model 0 means none known: the bare label, and the status is refreshed as well.
        controls_.SetText(kModelLabel, Text(TextId::Model));
        RefreshStatus();
    }
}

void MainWnd::ShowController() {
    ShowModel();
    ShowDeviceInfo();
    RefreshStatus();
}

void MainWnd::SetControlText(int id, TextId textId) {
    std::wstring text = Text(textId);
    // Same 1022-character limit as the language captions, leaving room for a terminator in a
    // 1023-character buffer.
    if (text.size() > 1022) text.resize(1022);
    // Id 0 is the window itself, whose text is its title.
    if (id == 0)
        services_.SetTitle(text);
    else
        controls_.SetText(id, text);
}

// --- Commands ---------------------------------------------------------------------------

void MainWnd::OnCommand(int id, int code) {
    bool refresh = true;
    if (id == kPortList) {
        // 1 is the selection-change code; other codes from the port list do nothing here but still
        // refresh.
        constexpr int kSelChange = 1;
        if (code == kSelChange) ports_.OnChosen();
    } else if (id >= kStandbyNone && id <= kStandbyPreview) {
        refresh = standby_->OnCommand(id, code);
    } else if (id >= kConfigGroup && id <= kConfigCategories) {
        config_->OnCommand(id, code);
        if (id == kConfigGo) refresh = false;
    } else {
        // Any other id goes to the update panel, which decides whether to refresh.
        refresh = updates_->OnCommand(id, code);
    }
    if (refresh) {
        RefreshStatus();
        RefreshUploadButton();
    }
}

}  // namespace tw
