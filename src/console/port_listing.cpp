/*
 * Lists the serial ports for -L and turns the -c items into the port names a run opens.
 * ListSerialPorts reads the system's ports once. It then either prints an aligned table and a
 * count line, or emits one "port" event per port and a "summary". PortEventFields gives the event
 * shape used by both. ResolvePortList returns a list of plain names as given. Otherwise it lists
 * the ports once, resolves each item against that list and reports every item that matches no port
 * or several. It then refuses a list in which two items reach the same device path.
 */
#include "console/port_listing.h"

#include <algorithm>

#include "base/exit_code.h"
#include "base/text_format.h"
#include "serial/port_names.h"
#include "serial/port_selector.h"
#include "serial/st_port_rule.h"

namespace tw {

namespace {

using Json = nlohmann::ordered_json;

// A port with no USB identity is never the controller's; one with an identity is only when
// IsControllerPort accepts it.
bool IsController(const PortListing& port) {
    return port.usb && IsControllerPort(*port.usb);
}

}  // namespace

// The same in a listing, in a run and in a station.
Json PortEventFields(const PortListing& port) {
    // Stays a default Json, which is written as null, when the port has no USB identity, so the
    // "usb" key is always present.
    Json usb;
    if (port.usb) {
        // Ids are four lowercase hex digits, e.g. vendor 0x483 becomes "0483"; an interface number
        // below zero is written as null.
        usb = {{"vendor", ToUtf8(Format(L"%04x", port.usb->vendorId))},
               {"product", ToUtf8(Format(L"%04x", port.usb->productId))},
               {"serial", JsonStringOrNull(port.usb->serial)},
               {"path", JsonStringOrNull(port.usb->physicalPath)},
               {"interface",
                port.usb->interfaceNumber < 0 ? Json() : Json(port.usb->interfaceNumber)}};
    }
    return {{"name", JsonString(port.name)}, {"usb", usb}, {"controller", IsController(port)}};
}

namespace {

// All cells, the header row included, are built first so that column widths can be taken over
// every row before any line is written.
void WriteTable(LogOutput& log, const std::vector<PortListing>& ports) {
    std::vector<std::vector<std::wstring>> rows{
        {L"Port", L"USB", L"Serial", L"Path", L"Controller"}};
    for (const PortListing& port : ports) {
        const bool usb = port.usb.has_value();
        // An empty serial or path shows as "-", so no column has a blank cell.
        auto cell = [](const std::wstring& text) { return text.empty() ? L"-" : text; };
        rows.push_back(
            {port.name, usb ? UsbIdsText(*port.usb) : L"-", cell(usb ? port.usb->serial : L""),
             cell(usb ? port.usb->physicalPath : L""), IsController(port) ? L"yes" : L"no"});
    }
    std::vector<std::size_t> widths(rows.front().size(), 0);
    for (const auto& row : rows)
        for (std::size_t c = 0; c < row.size(); ++c) widths[c] = std::max(widths[c], row[c].size());
    for (const auto& row : rows) {
        std::wstring line;
        // Every column but the last is padded to its width plus two spaces; e.g. with a Port width
        // of 5, "COM3" gets 3 spaces. The last cell is not padded, so lines end without trailing
        // spaces.
        for (std::size_t c = 0; c + 1 < row.size(); ++c)
            line += row[c] + std::wstring(widths[c] + 2 - row[c].size(), L' ');
        log.Line(0, line + row.back());
    }
}

// Joins the ports with ", " for the error messages, or gives the NoneFound text when nothing was
// seen.
std::wstring Described(const std::vector<PortListing>& ports) {
    if (ports.empty()) return Text(TextId::NoneFound);
    std::wstring text;
    for (const PortListing& port : ports) text += (text.empty() ? L"" : L", ") + DescribePort(port);
    return text;
}

}  // namespace

int ListSerialPorts(SerialSystem& serial, LogOutput& log, JsonEvents* json) {
    const std::vector<PortListing> ports = serial.ListPorts();
    const auto controllers =
        static_cast<unsigned>(std::count_if(ports.begin(), ports.end(), IsController));
    // Listing has no failing path here, so the code is always success.
    const int code = static_cast<int>(ExitCode::Success);
    if (json) {
        for (const PortListing& port : ports) json->Emit("port", port.name, PortEventFields(port));
        json->Emit("summary", std::nullopt,
                   {{"exit", code}, {"ports", ports.size()}, {"controllerPorts", controllers}});
        return code;
    }
    // With no ports the table, header included, is left out and only the count line is written.
    if (!ports.empty()) WriteTable(log, ports);
    log.Line(0, Said(TextId::PortsListed, static_cast<unsigned>(ports.size()), controllers));
    return code;
}

std::optional<std::vector<std::wstring>> ResolvePortList(const std::vector<std::wstring>& items,
                                                         SerialSystem& serial, LogOutput& log,
                                                         JsonEvents* json) {
    // Only an item that does not parse as a plain name needs the system's ports; a list of names
    // alone is returned unchanged without listing anything.
    const bool anyIdentity = std::any_of(items.begin(), items.end(), [](const std::wstring& item) {
        return ParsePortSelector(item).kind != PortSelector::Kind::Name;
    });
    if (!anyIdentity) return items;
    // One look at the system for every item: they are judged on the same ports.
    const std::vector<PortListing> present = serial.ListPorts();
    std::vector<std::wstring> ports;
    bool allFound = true;
    // Each item is resolved even after an earlier failure, so every unmatched or ambiguous item is
    // reported, not just the first; a failed item adds no name.
    for (const std::wstring& item : items) {
        const PortResolution found = ResolvePort(item, present);
        ErrorTap errors(log, json, item);
        switch (found.outcome) {
            case PortResolution::Outcome::Found:
                break;
            case PortResolution::Outcome::NoMatch:
                errors.Line(2, Said(TextId::IdentityMatchesNoPort, item, Described(found.seen)));
                allFound = false;
                continue;
            case PortResolution::Outcome::Several:
                errors.Line(2,
                            Said(TextId::IdentityMatchesSeveralPorts, item, Described(found.seen)));
                allFound = false;
                continue;
        }
        // Only a port found through a USB identity is announced on the console and as an event.
        if (found.port.usb) {
            log.Line(0, Said(TextId::PortOfIdentity, item, DescribePort(found.port)));
            if (json) json->Emit("port", item, PortEventFields(found.port));
        }
        ports.push_back(found.port.name);
    }
    // Returning here keeps ports[i] aligned with items[i], which the message below relies on when
    // it names both items.
    if (!allFound) return std::nullopt;
    // Named once by its name and once by its identity, a port would have two runs.
    for (std::size_t i = 0; i < ports.size(); ++i)
        for (std::size_t j = 0; j < i; ++j)
            if (SamePortKey(serial.DevicePath(ports[i])) ==
                SamePortKey(serial.DevicePath(ports[j]))) {
                // Each pair is checked once with j before i, so the message names the earlier item
                // first; e.g. "COM3" and an identity that resolves to COM3 share a key.
                const std::wstring message = Format(Text(TextId::SamePort), items[j], items[i]);
                log.Line(2, message);
                if (json) EmitError(*json, std::nullopt, "options", message);
                return std::nullopt;
            }
    return ports;
}

}  // namespace tw
