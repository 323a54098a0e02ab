/*
 * Turns -c text into a port and a port back into text. ParsePortSelector splits off a usb: or
 * path: prefix, and ResolvePort keeps the listed ports whose USB identity Carries that value.
 * SelectorOf and DescribePort render a listed port as selector or message text. ListedPortAt
 * compares ports by the SamePortKey of their device paths, so a link and the node it reaches count
 * as one port.
 */
#include "serial/port_selector.h"

#include "base/text_case.h"
#include "serial/port_names.h"

namespace tw {

namespace {

// A port whose identity lacks the compared field never matches, and a Name selector never matches
// here.
bool Carries(const PortSelector& selector, const UsbIdentity& usb) {
    switch (selector.kind) {
        case PortSelector::Kind::UsbSerial:
            // Windows shows serial numbers in capitals whatever the device reports.
            return !usb.serial.empty() && EqualIgnoringCase(usb.serial, selector.value);
        case PortSelector::Kind::PhysicalPath:
            return !usb.physicalPath.empty() && usb.physicalPath == selector.value;
        case PortSelector::Kind::Name:
            break;
    }
    return false;
}

}  // namespace

PortSelector ParsePortSelector(const std::wstring& text) {
    for (const auto& [prefix, kind] :
         {std::pair{kUsbSerialPrefix, PortSelector::Kind::UsbSerial},
          std::pair{kPhysicalPathPrefix, PortSelector::Kind::PhysicalPath}}) {
        const std::wstring p = prefix;
        // Only the first p.size() characters are compared, so "usb:A1" gives UsbSerial with value
        // "A1". Text shorter than a prefix fails both tests and becomes a Name.
        if (text.compare(0, p.size(), p) == 0) return {kind, text.substr(p.size())};
    }
    return {PortSelector::Kind::Name, text};
}

std::wstring SelectorOf(const PortListing& port) {
    if (!port.usb) return port.name;
    if (!port.usb->serial.empty()) return kUsbSerialPrefix + port.usb->serial;
    if (!port.usb->physicalPath.empty()) return kPhysicalPathPrefix + port.usb->physicalPath;
    return port.name;
}

const PortListing* ListedPortAt(const std::vector<PortListing>& ports, const SerialSystem& serial,
                                const std::wstring& devicePath) {
    // Each listed name goes through the backend's DevicePath first, so both sides are keyed from
    // the same kind of path.
    const std::wstring key = SamePortKey(devicePath);
    for (const PortListing& port : ports)
        if (SamePortKey(serial.DevicePath(port.name)) == key) return &port;
    return nullptr;
}

std::wstring DescribePort(const PortListing& port) {
    if (!port.usb) return port.name;
    std::wstring text = port.name + L" (" + UsbIdsText(*port.usb);
    if (!port.usb->serial.empty()) text += L" " + (kUsbSerialPrefix + port.usb->serial);
    if (!port.usb->physicalPath.empty())
        text += L" " + (kPhysicalPathPrefix + port.usb->physicalPath);
    return text + L")";
}

PortResolution ResolvePort(const std::wstring& text, const std::vector<PortListing>& ports) {
    const PortSelector selector = ParsePortSelector(text);
    PortResolution resolution;
    if (selector.kind == PortSelector::Kind::Name) {
        resolution.outcome = PortResolution::Outcome::Found;
        resolution.port.name = text;
        return resolution;
    }
    std::vector<PortListing> matching;
    for (const PortListing& port : ports) {
        // Ports without a USB identity can carry no selector and are left out of `seen` as well.
        if (!port.usb) continue;
        if (Carries(selector, *port.usb))
            matching.push_back(port);
        else
            resolution.seen.push_back(port);
    }
    if (matching.size() == 1) {
        resolution.outcome = PortResolution::Outcome::Found;
        resolution.port = matching.front();
        // On no match, outcome keeps its NoMatch default and `seen` holds every identified port.
        resolution.seen.clear();
    } else if (matching.size() > 1) {
        resolution.outcome = PortResolution::Outcome::Several;
        resolution.seen = matching;
    }
    return resolution;
}

PortResolution ResolvePort(const std::wstring& text, SerialSystem& serial) {
    // A Name needs no listing, so an empty list is passed and never consulted.
    if (ParsePortSelector(text).kind == PortSelector::Kind::Name) return ResolvePort(text, {});
    return ResolvePort(text, serial.ListPorts());
}

}  // namespace tw
