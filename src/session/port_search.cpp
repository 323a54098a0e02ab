/*
 * Serves the port list and the controller search from the serial system. List enumerates the
 * ports, finds the name whose device path is the open one, and keeps that name only while a probe
 * open of it is refused with access denied. FindController returns the first port reported as the
 * wanted ST virtual COM port.
 */
#include "session/port_search.h"

#include "base/text_case.h"
#include "serial/port_names.h"

namespace tw {

namespace {

constexpr std::size_t kPortNameLimit = 128;

}  // namespace

std::wstring PortSearch::DevicePath(const std::wstring& name) const {
    // Names are cut to 128 characters before they become a path.
    return serial_.DevicePath(name.substr(0, kPortNameLimit));
}

PortSearch::Listing PortSearch::List(const std::wstring& openPath) {
    Listing listing;
    const std::vector<std::wstring> names = serial_.EnumeratePorts();
    if (names.empty()) return listing;
    // The open port's own name: the one whose device path it is.
    std::wstring current;
    for (const std::wstring& n : names)
        if (!openPath.empty() && serial_.DevicePath(n) == openPath) current = n;
    bool busy = false;
    if (!openPath.empty()) {
        PortOpenError error;
        // A probe open that succeeds means nothing holds the port, so the open name is left out of
        // the list and openAt stays empty; any other error leaves it out too.
        std::unique_ptr<SerialPort> probe = serial_.Open(openPath, &error);
        busy = !probe && error.code == kPortErrorAccessDenied;
    }
    for (const std::wstring& n : names) {
        if (n == current && !busy) continue;
        if (FindItem(listing.names, n)) continue;
        const int at = SortedInsertPosition(listing.names, n);
        if (at >= 0) listing.names.insert(listing.names.begin() + at, n);
    }
    if (!openPath.empty() && !current.empty()) listing.openAt = FindItem(listing.names, current);
    return listing;
}

std::optional<std::wstring> PortSearch::FindController(bool* noneKnown) {
    const std::vector<std::wstring> names = serial_.EnumeratePorts();
    StPortFound result = serial_.FindStVirtualComPort(nullptr);
    for (const std::wstring& n : names) {
        const StPortFound r = serial_.FindStVirtualComPort(&n);
        if (r == StPortFound::Wanted) {
            *noneKnown = false;
            return n.substr(0, kPortNameLimit);
        }
        // A port reported as Other overrides the nameless lookup's answer, so noneKnown ends true
        // only when that lookup said None and no listed port said Other.
        if (r == StPortFound::Other) result = r;
    }
    *noneKnown = result == StPortFound::None;
    return std::nullopt;
}

}  // namespace tw
