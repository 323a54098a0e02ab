// The serial ports as a technician chooses among them: -L lists them with their USB identity,
// and a run turns the identities -c names into the ports that carry them before it starts.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "base/log_output.h"
#include "console/json_events.h"
#include "serial/serial_port.h"

namespace tw {

// A port's fields in the event stream: its name, its USB identity (null without one) and
// whether it is the controller's.
nlohmann::ordered_json PortEventFields(const PortListing& port);

// -L: every serial port with its USB ids, serial number, physical path and whether it is the
// controller's, as a table, or with `json` as one "port" event each and a summary. Opens no
// port. Returns the exit code.
int ListSerialPorts(SerialSystem& serial, LogOutput& log, JsonEvents* json);

// The port to open for each -c item, in the same order: a name as it is, an identity the one
// port that carries it (said on the console, and as a "port" event). None when an identity
// matches no port or several, or two items are the same port: said as an error, under the
// item's name, before any port is opened.
std::optional<std::vector<std::wstring>> ResolvePortList(const std::vector<std::wstring>& items,
                                                         SerialSystem& serial, LogOutput& log,
                                                         JsonEvents* json);

}  // namespace tw
