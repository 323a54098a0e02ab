// What identifies a serial port's USB device whatever name the system gives the port: a
// controller that restarts may come back as another ttyACM or COM number, never as another
// serial number or on another socket of the hub.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace tw {

struct UsbIdentity {
    std::uint16_t vendorId = 0;
    std::uint16_t productId = 0;
    std::wstring serial;  // the device's serial number; empty when it reports none
    // Where it is plugged in: "1-2.3" (bus, then the port on each hub) on Linux, the location
    // path ("PCIROOT(0)#PCI(1400)#USBROOT(0)#USB(2)#USB(3)") on Windows.
    std::wstring physicalPath;
    int interfaceNumber = -1;  // the USB interface that carries the port; -1 when not known
    // The device's name for itself: the USB product string, or the driver's friendly name.
    std::wstring productName;
};

// A port as -c takes it, with its device's identity when it is a USB port (a pty, a built-in
// UART or a port under Wine has none).
struct PortListing {
    std::wstring name;
    std::optional<UsbIdentity> usb;
};

// Whether two identities are one device's: by serial number where it has one (its place may
// change when it is replugged), else by its place; and the same interface.
bool SameDevice(const UsbIdentity& a, const UsbIdentity& b);

// "0483:5740".
std::wstring UsbIdsText(const UsbIdentity& usb);

// A number as USB descriptors are written ("0483", "00"): 1 to `maxDigits` hexadecimal digits.
std::optional<unsigned> HexNumber(const std::wstring& text, std::size_t maxDigits);

// A Windows device instance id, "USB\VID_0483&PID_5740\6D8A18875052", or one interface of a
// composite device, "USB\VID_0483&PID_5740&MI_00\7&2F3C&0&0000": the ids, the interface, and
// the serial number when the last part is one (Windows makes up an id holding '&' for a device
// without a serial number, and for each interface). False when `id` is no USB device's.
bool ParseUsbInstanceId(const std::wstring& id, UsbIdentity* usb);

// A device's location path without the interface step that Windows adds for one interface of
// a composite device ("...#USB(3)#USBMI(0)"): every interface is at its device's place.
std::wstring DeviceLocationPath(const std::wstring& locationPath);

}  // namespace tw
