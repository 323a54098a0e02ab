// Linux serial helpers behind the POSIX backend, with the file-system roots as parameters so
// the tests can point them at a made-up tree.
#pragma once

#include <string>
#include <vector>

#include "serial/serial_port.h"

namespace tw {

// Colon-separated extra port paths (a simulator's pty link, say) listed with the real ports.
inline constexpr char kExtraPortsVariable[] = "TARNWICK_EXTRA_PORTS";

// The technician's explanation for a port that exists but may not be opened by this user.
std::wstring PermissionDeniedDetail(const std::wstring& path, bool modemManagerRunning);

// Whether ModemManager runs, judged from `root`/run/ModemManager and the process names in
// `root`/proc ("" for the real system).
bool ModemManagerRunning(const std::string& root);

// The open error for an errno from opening or locking `path`.
PortOpenError OpenErrorFromErrno(int err, const std::wstring& path, bool modemManagerRunning);

// Serial device names under `sysRoot`/class/tty in directory order: every ttyACM* and ttyUSB*,
// and the ttyS* that stand for a real UART rather than a placeholder of the 8250 driver.
std::vector<std::wstring> ListSysfsSerialPorts(const std::string& sysRoot);

// The same ports as device paths ("/dev/ttyACM0"), each with the identity of the USB device
// above it in sysfs (none for a UART).
std::vector<PortListing> ListSysfsPortIdentities(const std::string& sysRoot);

// The ST rule on sysfs: a tty whose USB device has vendor 0483 and product 5740, or calls
// itself the ST virtual COM port. `wanted` is a name (ttyACM0) or a path below /dev.
StPortFound FindStPortInSysfs(const std::string& sysRoot, const std::wstring* wanted);

}  // namespace tw
