// The window's side of the port: connecting and disconnecting, the port list and automatic
// connection.
#include "ui/backup_procedure.h"
#include "ui/control_ids.h"
#include "ui/main_wnd.h"

namespace tw {

bool MainWnd::LightOn(int id) const {
    return session_.LightOn(id == ctl::kReceiveLight ? Light::Receive : Light::Transmit);
}

void MainWnd::OnLightChanged(Light light) {
    services_.RedrawControl(light == Light::Receive ? ctl::kReceiveLight : ctl::kTransmitLight);
}

bool MainWnd::ConnectPort(const std::wstring& name, PortOpenError* error) {
    return session_.Connect(name, error);
}

void MainWnd::DisconnectPort() {
    session_.Disconnect();
}

void MainWnd::OnDisconnected(bool operationCut) {
    if (operationCut) RestoreAfterOperation();
    package.CloseArchive();
    ShowModel();
    everyUpdate = false;
    ShowDeviceInfo();
    ResetUpdateGroup();
    RefreshStatus();
    ShowIdle();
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
