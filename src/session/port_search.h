// The ports a technician can choose from and the controller's own port: the list the window
// shows (sorted, without duplicates; the open port only while the system refuses a second open
// of it, as a port held by this program does) and the port to connect to when none is open.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/serial_port.h"

namespace tw {

class PortSearch {
  public:
    explicit PortSearch(SerialSystem& serial) : serial_(serial) {}

    struct Listing {
        std::vector<std::wstring> names;
        // The open port's place in `names`; none when it is no longer offered, and then the
        // open port counts as gone.
        std::optional<std::size_t> openAt;
    };
    // The device path of the port a technician or an option names (a name is at most 128
    // characters).
    std::wstring DevicePath(const std::wstring& name) const;

    // The ports now, with the open one (`openPath`, empty when none) looked for among them.
    Listing List(const std::wstring& openPath);

    // The controller's port when none is open: its name, or none. `noneKnown` tells that the
    // system knows no ST virtual COM port at all (the driver may be missing).
    std::optional<std::wstring> FindController(bool* noneKnown);

  private:
    SerialSystem& serial_;
};

}  // namespace tw
