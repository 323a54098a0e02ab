/*
 * Ties the port combo, the lights and the connection together: Refresh lists ports from the port
 * search and selects the open one, AutoConnect refreshes and then connects a controller the search
 * finds, and OnChosen connects the technician's pick or reports why it failed. The session,
 * controls and window services are shared references, and the panel owns only the port search.
 */
#include "ui/port_panel.h"

#include "base/text_format.h"
#include "ui/control_ids.h"

namespace tw {

using ctl::kPortList;

PortPanel::PortPanel(ControllerSession& session, SerialSystem& serial, Controls& controls,
                     WindowServices& services, LogOutput& log)
    : session_(session), controls_(controls), services_(services), log_(log), search_(serial) {}

// Any id other than the receive light is taken as the transmit light.
bool PortPanel::LightOn(int id) const {
    return session_.LightOn(id == ctl::kReceiveLight ? Light::Receive : Light::Transmit);
}

void PortPanel::OnLightChanged(Light light) {
    services_.RedrawControl(light == Light::Receive ? ctl::kReceiveLight : ctl::kTransmitLight);
}

void PortPanel::Refresh() {
    // While the list is dropped down nothing is refilled; a later call does it.
    if (controls_.IsDroppedDown(kPortList)) return;
    controls_.ResetContent(kPortList);
    const PortSearch::Listing listing = search_.List(session_.PortPath());
    for (std::size_t i = 0; i < listing.names.size(); ++i)
        controls_.InsertString(kPortList, static_cast<int>(i), listing.names[i]);
    // With no port open there is nothing to select or disconnect.
    if (session_.PortPath().empty()) return;
    if (listing.openAt) {
        controls_.SetCurSel(kPortList, static_cast<int>(*listing.openAt));
    } else {
        // The open port is not among the listed names, so the session drops it and the combo is
        // redrawn.
        session_.Disconnect();
        services_.RedrawControl(kPortList);
    }
}

void PortPanel::AutoConnect(const std::function<void()>& offerDriver) {
    Refresh();
    if (session_.PortOpen()) return;
    bool noneKnown = false;
    // The search sets noneKnown. The driver is offered only when no controller is found and that
    // flag is true.
    if (const auto found = search_.FindController(&noneKnown)) {
        if (session_.Connect(*found))
            controls_.SetCurSel(kPortList, controls_.FindStringExact(kPortList, *found));
    } else if (noneKnown && offerDriver) {
        offerDriver();
    }
}

void PortPanel::OnChosen() {
    const int at = controls_.GetCurSel(kPortList);
    const std::wstring name = at >= 0 ? controls_.GetItemText(kPortList, at) : std::wstring();
    PortOpenError error;
    // No selection (an empty name) and a successful connection both return without a message.
    if (name.empty() || session_.Connect(name, &error)) return;
    const std::wstring text = Format(L"%s (%lX): %s '%s'", Text(TextId::Error), error.code,
                                     Text(TextId::UnableToOpen), name);
    // The same text goes to the log at level 2 before the box and at level 0 after it.
    log_.Line(2, text);
    services_.ShowMessage(TextId::ProductName, text, kBoxError | kBoxForeground);
    log_.Line(0, text);
}

}  // namespace tw
