/*
 * Applies the ST controller rule to a USB identity, and walks a DeviceKeyTree depth-first for a
 * key whose friendly name starts with the ST port's name. The tree interface lets the same walk
 * run on the real registry or on a made-up one.
 */
#include "serial/st_port_rule.h"

namespace tw {

namespace {

// Prefix match only and case-sensitive, so the "(COMn)" the driver appends does not matter.
bool IsStFriendlyName(const std::wstring& value) {
    const std::wstring prefix = kStPortFriendlyName;
    return value.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

bool IsControllerPort(const UsbIdentity& usb) {
    return (usb.vendorId == kStVendorId && usb.productId == kStVirtualComProductId) ||
           IsStFriendlyName(usb.productName);
}

// Each return after a successful Open closes `key` first. A Wanted from any depth ends the whole
// search at once, while Other is only remembered, so later subkeys can still give Wanted. A key
// that cannot be opened counts as holding no ST port.
StPortFound FindStPortInKeyTree(DeviceKeyTree& tree, DeviceKeyTree::Key parent,
                                const std::wstring& name, const std::wstring* wanted) {
    DeviceKeyTree::Key key = 0;
    if (!tree.Open(parent, name, &key)) return StPortFound::None;
    const bool nameWanted = wanted != nullptr && !wanted->empty();

    StPortFound found = StPortFound::None;
    std::wstring subkey;
    std::wstring className;
    for (std::uint32_t index = 0; tree.EnumSubkey(key, index, &subkey, &className); ++index) {
        // The friendly name belongs to the device instance key, the one being enumerated.
        std::wstring friendly;
        if (tree.FriendlyName(key, &friendly) && IsStFriendlyName(friendly)) {
            if (!nameWanted) {
                tree.Close(key);
                return StPortFound::Other;
            }
            if (friendly.find(*wanted) != std::wstring::npos) {
                tree.Close(key);
                return StPortFound::Wanted;
            }
            found = StPortFound::Other;
        }
        // Keys with a class name are driver data, not further devices.
        if (className.empty()) {
            const StPortFound below = FindStPortInKeyTree(tree, key, subkey, wanted);
            if (below == StPortFound::Wanted) {
                tree.Close(key);
                return below;
            }
            if (below == StPortFound::Other) found = below;
        }
    }
    tree.Close(key);
    return found;
}

}  // namespace tw
