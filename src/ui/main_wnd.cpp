#include "ui/main_wnd.h"

#include "app/text_format.h"
#include "protocol/boot_machine.h"
#include "protocol/identify_machine.h"
#include "protocol/ymodem_sender.h"
#include "ui/control_ids.h"

namespace tw {

using namespace ctl;

MainWnd::MainWnd(const MainWndDeps& d)
    : loop_(d.loop),
      serial_(d.serial),
      controls_(d.controls),
      settings_(d.settings),
      log_(d.log),
      services_(d.services),
      commandLine_(d.commandLine),
      periodicPortSearch_(d.periodicPortSearch),
      identify_(std::make_unique<IdentifyMachine>(*this)),
      boot_(std::make_unique<BootMachine>(*this)),
      ymodem_(std::make_unique<YmodemSender>(*this)) {
    machines_[kIdentifyMachine] = identify_.get();
    machines_[kBootMachine] = boot_.get();
    machines_[kYmodemSender] = ymodem_.get();
    // Until an operation records them, the operation controls count as disabled.
    for (int id : kOperationControls) savedControlStates_.emplace_back(id, false);
}

MainWnd::~MainWnd() {
    if (serialPort_) loop_.WatchInput(serialPort_->InputSource(), nullptr);
}

unsigned MainWnd::IdentifyState() const {
    return identify_->State();
}

void MainWnd::OnTimer(unsigned id) {
    switch (id) {
        case kTimerPortSearch:
            if (wineVersion.empty() && periodicPortSearch_) AutoConnect(false);
            break;
        case kTimerPortPoll:
            PollPort();
            break;
        case kTimerProtocol:
            if (PortOpen()) Dispatch(MachineEvent::TimerExpired);
            break;
        default:
            break;
    }
}

void MainWnd::OnMessage(unsigned msg, std::uintptr_t wparam, std::intptr_t) {
    switch (msg) {
        case kMsgCommNotify:
            Dispatch(MachineEvent::DataAvailable);
            break;
        case kMsgNextStep:
            if (hooks.nextStep) hooks.nextStep();
            break;
        case kMsgTransferResult:
            if (hooks.transferResult) hooks.transferResult(static_cast<TransferResult>(wparam));
            break;
        default:
            break;
    }
}

void MainWnd::Dispatch(MachineEvent event) {
    if (ProtocolMachine* m = Machine(activeMachine)) m->Run(event);
}

void MainWnd::ResetMachines() {
    for (ProtocolMachine* m : machines_)
        if (m) m->Run(MachineEvent::Reset);
}

void MainWnd::ReturnToIdle() {
    ResetMachines();
    activeMachine = kIdentifyMachine;
    transferOffset = transferSize = blockLength = blockNumber = 0;
    if (hooks.closeTransferSource) hooks.closeTransferSource();
    controls_.SetProgressPos(kProgress, 0);
    RefreshUploadButton();
}

void MainWnd::KickMachine() {
    loop_.PostMessage(kMsgCommNotify, 0, 1);
}

bool MainWnd::StartCommandLine() {
    const std::wstring name = commandLine_->port.value_or(L"");
    if (!ConnectPort(name)) {
        ConsoleWrite(2, L"Requested communications port not valid: " + name + L"\r\n");
        DisconnectPort();
        loop_.Quit(-1);
        return false;
    }
    loop_.SetTimer(kTimerPortSearch, 500);
    return true;
}

// --- Window operations ---------------------------------------------------------------------

void MainWnd::RefreshStatus() {
    int icon;
    unsigned text;
    if (interpreter == Interpreter::Undetermined) {
        icon = 20, text = 1064;
    } else if (packageState == 1) {
        icon = 40, text = 1039;
    } else if (packageState == 2) {
        icon = 40, text = 1069;
    } else if (packagePath.empty() || controls_.GetCount(kUpdatesList) > 0) {
        icon = 30, text = 1067;
    } else {
        icon = 40, text = 1066;
    }
    controls_.SetIcon(kStatusIcon, icon);
    controls_.SetText(kStatusText, Text(text));
}

void MainWnd::RefreshUploadButton() {
    const bool fromFileLua = controls_.IsChecked(kLuaFromFile);
    const bool standbyChosen =
        controls_.IsChecked(kStandbyFromFile) || controls_.IsChecked(kStandbyFromList);
    bool components = false;
    for (int id : {kUseFirmware, kUseFonts, kUseBootloader, kUseLua, kUseXcm})
        components |= controls_.IsChecked(id);
    const bool something = (controls_.GetCurSel(kUpdatesList) >= 0 && components) ||
                           (fromFileLua && !customLuaPath.empty()) ||
                           (standbyChosen && !standbyName.empty());
    const bool missing =
        (fromFileLua && customLuaPath.empty()) || (standbyChosen && standbyName.empty());
    const bool ready =
        interpreter != Interpreter::Undetermined && activeMachine == kIdentifyMachine;
    controls_.Enable(kUpload, ready && something && !missing);
}

namespace {
std::wstring Labelled(unsigned labelId, const std::wstring& value) {
    return value.empty() ? Text(labelId) : Format(L"%s : %s", Text(labelId), value);
}
}  // namespace

void MainWnd::ShowDeviceInfo() {
    controls_.SetText(kPlatformLabel, Labelled(1035, deviceInfo.platformText));
    controls_.SetText(kFirmwareLabel, Labelled(1092, deviceInfo.firmwareVersion));
    controls_.SetText(kAutobootLabel, Labelled(1091, deviceInfo.autobootloaderVersion));
}

void MainWnd::ShowModel() {
    if (deviceInfo.model != 0) {
        std::wstring name = ModelName(deviceInfo.model).value_or(Text(1062));
        controls_.SetText(kModelLabel, Format(L"%s : %s (%u)", Text(1063), name, deviceInfo.model));
    } else {
        controls_.SetText(kModelLabel, Text(1063));
        RefreshStatus();
    }
}

void MainWnd::ResetUpdateGroup() {
    for (int id : {kUpdatesList, kUseFirmware, kUseFonts, kUseBootloader, kUseLua, kUseXcm})
        controls_.Enable(id, false);
    for (int id : {kUseFirmware, kUseFonts, kUseBootloader, kUseLua, kUseXcm})
        controls_.SetChecked(id, false);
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

void MainWnd::SetControlText(int id, unsigned textId) {
    std::wstring text = Text(textId);
    if (text.size() > 1022) text.resize(1022);
    if (id == 0)
        services_.SetTitle(text);
    else
        controls_.SetText(id, text);
}

void MainWnd::OnPlatformChanged() {
    ResetUpdateGroup();
    if (hooks.rebuildUpdateList) hooks.rebuildUpdateList();
    ShowDeviceInfo();
}

}  // namespace tw
