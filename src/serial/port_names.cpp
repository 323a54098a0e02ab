/*
 * Pure string helpers shared by both backends: where a port name goes in a list sorted by length
 * and then by character order, and how a user's port name becomes a Windows or POSIX device path.
 */
#include "serial/port_names.h"

namespace tw {

namespace {
constexpr std::size_t kMaxDevicePath = 128;
}

int SortedInsertPosition(const std::vector<std::wstring>& items, const std::wstring& name) {
    for (std::size_t i = 0; i < items.size(); ++i) {
        const std::wstring& item = items[i];
        if (item == name) return -1;
        // Shorter names sort first. With items COM9 and COM10 and name COM2, COM9 has the same
        // length and is larger, so the result is 0.
        if (item.size() > name.size() || (item.size() == name.size() && item > name)) {
            return static_cast<int>(i);
        }
    }
    return static_cast<int>(items.size());
}

std::wstring WindowsDevicePath(const std::wstring& name) {
    std::wstring path = L"\\\\.\\" + name;
    if (path.size() > kMaxDevicePath) path.resize(kMaxDevicePath);
    // Port names are ASCII; anything else is left as it is.
    for (wchar_t& c : path) {
        if (c >= L'a' && c <= L'z') c = static_cast<wchar_t>(c - L'a' + L'A');
    }
    return path;
}

std::wstring PosixDevicePath(const std::wstring& name) {
    if (name.find(L'/') != std::wstring::npos) return name;
    return L"/dev/" + name;
}

}  // namespace tw
