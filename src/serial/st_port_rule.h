// Finding the controller's USB port: the ST virtual COM port driver names its ports
// "STMicroelectronics Virtual COM Port (COMn)".
#pragma once

#include <cstdint>
#include <string>

#include "serial/serial_port.h"
#include "serial/usb_identity.h"

namespace tw {

inline constexpr wchar_t kStPortFriendlyName[] = L"STMicroelectronics Virtual COM Port";
inline constexpr std::uint16_t kStVendorId = 0x0483;
inline constexpr std::uint16_t kStVirtualComProductId = 0x5740;

// The controller's rule for a USB port: the ST virtual COM port's ids, or the name its driver
// gives it.
bool IsControllerPort(const UsbIdentity& usb);

// The parts of the Windows registry the search reads, so it can run on a made-up tree.
class DeviceKeyTree {
  public:
    using Key = std::uintptr_t;
    virtual ~DeviceKeyTree() = default;
    // Opens `name` (may hold '\' separators) below `parent` for reading.
    virtual bool Open(Key parent, const std::wstring& name, Key* key) = 0;
    virtual void Close(Key key) = 0;
    // Subkey number `index`: false once there are no more (or it cannot be read).
    virtual bool EnumSubkey(Key key, std::uint32_t index, std::wstring* name,
                            std::wstring* className) = 0;
    // The key's "FriendlyName" value; false when it has none or it does not fit 128 bytes.
    virtual bool FriendlyName(Key key, std::wstring* value) = 0;
};

// Searches the key `name` below `parent` and everything under it for a device whose friendly
// name starts with the ST port's name: Wanted when its friendly name contains `wanted`.
//
// Device instance keys are recognised by having subkeys ("Device Parameters"), and the name
// is matched as a plain substring, so COM1 also finds "(COM12)": callers that need an exact
// answer check the ports in turn.
StPortFound FindStPortInKeyTree(DeviceKeyTree& tree, DeviceKeyTree::Key parent,
                                const std::wstring& name, const std::wstring* wanted);

}  // namespace tw
