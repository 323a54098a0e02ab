#include "serial/st_port_rule.h"

namespace tw {

namespace {

bool IsStFriendlyName(const std::wstring& value) {
    const std::wstring prefix = kStPortFriendlyName;
    return value.compare(0, prefix.size(), prefix) == 0;
}

}  // namespace

int FindStPortInKeyTree(DeviceKeyTree& tree, DeviceKeyTree::Key parent, const std::wstring& name,
                        const std::wstring* wanted) {
    DeviceKeyTree::Key key = 0;
    if (!tree.Open(parent, name, &key)) return 0;
    const bool nameWanted = wanted != nullptr && !wanted->empty();

    int found = 0;
    std::wstring subkey;
    std::wstring className;
    for (std::uint32_t index = 0; tree.EnumSubkey(key, index, &subkey, &className); ++index) {
        // The friendly name belongs to the device instance key, the one being enumerated.
        std::wstring friendly;
        if (tree.FriendlyName(key, &friendly) && IsStFriendlyName(friendly)) {
            if (!nameWanted) {
                tree.Close(key);
                return 1;
            }
            if (friendly.find(*wanted) != std::wstring::npos) {
                tree.Close(key);
                return 2;
            }
            found = 1;
        }
        // Keys with a class name are driver data, not further devices.
        if (className.empty()) {
            int below = FindStPortInKeyTree(tree, key, subkey, wanted);
            if (below == 2) {
                tree.Close(key);
                return 2;
            }
            if (below == 1) found = 1;
        }
    }
    tree.Close(key);
    return found;
}

}  // namespace tw
