// The window's side of the port: connecting and disconnecting, the port list, automatic
// connection, and the command line's rules for a silent or vanished controller.
#include <algorithm>

#include "base/text_format.h"
#include "ui/backup_procedure.h"
#include "ui/control_ids.h"
#include "ui/main_wnd.h"

namespace tw {

namespace {

constexpr std::size_t kPortNameLimit = 128;
// "ERROR: No answer from the controller on %s for %u s"
constexpr unsigned kTextSilentController = 1116;
constexpr unsigned kTextPortDidNotComeBack =
    1135;  // "ERROR: The controller's port %s did not come back"

}  // namespace

void MainWnd::CheckCommandLineSilence() {
    // The machines wait without limit for a controller that stops answering, which suits a
    // technician at the window but would leave a script waiting for ever.
    if (!CommandLineMode() || session_.PortPath().empty()) return;
    if (loop_.NowMs() - session_.LastHeardMs() < kCommandLineSilenceMs) return;
    Line(2, Format(Text(kTextSilentController), session_.PortPath(), kCommandLineSilenceMs / 1000));
    EndCommandLineRun(ExitCode::Failure);
}

void MainWnd::OnPortUnanswered() {
    if (CommandLineMode() && session_.activeMachine == kIdentifyMachine) ReopenVanishedPort();
}

void MainWnd::ReopenVanishedPort() {
    // The controller restarted on its own before the job began (a bootloader it was found in
    // took a key, the device reset): the window's port search would connect again; the
    // command line, with its one named port, waits for it to come back as after a restart it
    // asked for, and identification carries on. A port lost in the middle of an operation is
    // left to the silence rule: that operation cannot be resumed.
    if (session_.Reopen() == 0) {
        session_.MarkHeard();
        return;
    }
    Line(2, Format(Text(kTextPortDidNotComeBack), session_.PortPath()));
    EndCommandLineRun(ExitCode::Failure);
}

bool MainWnd::LightOn(int id) const {
    return session_.LightOn(id == ctl::kReceiveLight ? Light::Receive : Light::Transmit);
}

void MainWnd::OnLightChanged(Light light) {
    services_.RedrawControl(light == Light::Receive ? ctl::kReceiveLight : ctl::kTransmitLight);
}

bool MainWnd::ConnectPort(const std::wstring& name, PortOpenError* error) {
    std::wstring path = serial_.DevicePath(name.substr(0, kPortNameLimit));
    if (!session_.PortPath().empty() && path == session_.PortPath()) return true;
    if (session_.PortOpen()) DisconnectPort();
    return session_.Open(path, error);
}

void MainWnd::DisconnectPort() {
    if (session_.activeMachine != kIdentifyMachine) RestoreAfterOperation();
    session_.Close();
    package.CloseArchive();
    session_.controller.device.Clear();
    ShowModel();
    session_.controller.Clear();
    ShowDeviceInfo();
    ResetUpdateGroup();
    RefreshStatus();
    session_.SetLight(Light::Receive, false);
    session_.SetLight(Light::Transmit, false);
    ReturnToIdle();
    controls_.ResetContent(ctl::kConfigCategories);
    backup->Clear();
}

void MainWnd::RefreshPortList() {
    using ctl::kPortList;
    if (controls_.IsDroppedDown(kPortList)) return;
    controls_.ResetContent(kPortList);
    const PortSearch::Listing listing = portSearch_.List(session_.PortPath());
    for (std::size_t i = 0; i < listing.names.size(); ++i)
        controls_.InsertString(kPortList, static_cast<int>(i), listing.names[i]);
    if (session_.PortPath().empty()) return;
    if (listing.openAt) {
        controls_.SetCurSel(kPortList, static_cast<int>(*listing.openAt));
    } else {
        DisconnectPort();
        services_.RedrawControl(kPortList);
    }
}

void MainWnd::AutoConnect(bool offerDriver) {
    RefreshPortList();
    if (session_.PortOpen()) return;
    bool noneKnown = false;
    if (const auto found = portSearch_.FindController(&noneKnown)) {
        if (ConnectPort(*found))
            controls_.SetCurSel(ctl::kPortList, controls_.FindStringExact(ctl::kPortList, *found));
    } else if (noneKnown && offerDriver && hooks.offerDriver) {
        hooks.offerDriver();
    }
}

}  // namespace tw
