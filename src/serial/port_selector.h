// A port named by what identifies its USB device rather than by the name the system gave it:
// "usb:SERIAL" or "path:1-2.3". Names change when a controller restarts (the kernel hands out
// the lowest free ttyACM number), the device's serial number and its socket on the hub do not;
// so the resolution below can be asked again with the same text whenever the port comes back.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "serial/serial_port.h"
#include "serial/usb_identity.h"

namespace tw {

inline constexpr wchar_t kUsbSerialPrefix[] = L"usb:";
inline constexpr wchar_t kPhysicalPathPrefix[] = L"path:";

struct PortSelector {
    enum class Kind {
        Name,          // a port name or a path to the device (a /dev/serial/by-id link)
        UsbSerial,     // the USB serial number, compared ignoring case
        PhysicalPath,  // the physical path, exactly as listed
    };
    Kind kind = Kind::Name;
    std::wstring value;  // the name, serial number or path, without its prefix
};

PortSelector ParsePortSelector(const std::wstring& text);

// The text that names this port's device wherever it is plugged in: "usb:SERIAL", or
// "path:1-2.3" for a device without a serial number; the port's name without an identity.
std::wstring SelectorOf(const PortListing& port);

// The port of `ports` that is the device at `devicePath` (whatever name or link reached it);
// null when none is.
const PortListing* ListedPortAt(const std::vector<PortListing>& ports, const SerialSystem& serial,
                                const std::wstring& devicePath);

// "/dev/ttyACM1 (0483:5740 usb:A1 path:1-2.3)": a port as messages name it, its identity in
// the form -c takes.
std::wstring DescribePort(const PortListing& port);

struct PortResolution {
    enum class Outcome {
        Found,    // `port` is the one to open
        NoMatch,  // `seen`: every port that has a USB identity
        Several,  // `seen`: the ports that carry it
    };
    Outcome outcome = Outcome::NoMatch;
    PortListing port;  // Found: its name, and its identity when it was chosen by one
    std::vector<PortListing> seen;
};

// Which of `ports` the -c text names. A name is taken as it is, listed or not (the open says
// whether it exists); an identity must match exactly one port.
PortResolution ResolvePort(const std::wstring& text, const std::vector<PortListing>& ports);

// The same against the ports present now; lists them only for an identity.
PortResolution ResolvePort(const std::wstring& text, SerialSystem& serial);

}  // namespace tw
