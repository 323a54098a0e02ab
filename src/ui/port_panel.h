// The port group: the serial ports of combo 170, the technician's choice among them, the
// receive and transmit lights, and the controller's port found and connected by itself.
#pragma once

#include <functional>
#include <string>

#include "base/log_output.h"
#include "base/window_services.h"
#include "serial/serial_port.h"
#include "session/controller_session.h"
#include "session/port_search.h"
#include "ui/controls.h"

namespace tw {

class PortPanel {
  public:
    PortPanel(ControllerSession& session, SerialSystem& serial, Controls& controls,
              WindowServices& services, LogOutput& log);

    // Combo 170 filled again; the open port, once no longer offered, is disconnected.
    void Refresh();
    // Connects the controller's port when none is open; `offerDriver` (if set) is called when
    // the system knows no ST virtual COM port at all.
    void AutoConnect(const std::function<void()>& offerDriver);
    // The technician chose an entry of combo 170: it is connected, or why not is said.
    void OnChosen();
    // Whether light 160 (receive) or 150 (transmit) is on.
    bool LightOn(int id) const;
    void OnLightChanged(Light light);

  private:
    ControllerSession& session_;
    Controls& controls_;
    WindowServices& services_;
    LogOutput& log_;
    PortSearch search_;
};

}  // namespace tw
