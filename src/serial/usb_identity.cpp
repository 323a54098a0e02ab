/*
 * Parses and compares USB device identities: hexadecimal fields, Windows instance ids and location
 * paths become UsbIdentity values, which SameDevice matches however the port was renamed.
 */
#include "serial/usb_identity.h"

#include <cwchar>

#include "base/text_case.h"
#include "base/text_format.h"

namespace tw {

namespace {

// Keeps empty pieces, so n separators always give n + 1 parts, and an empty text gives one empty
// part.
std::vector<std::wstring> Split(const std::wstring& text, wchar_t separator) {
    std::vector<std::wstring> parts;
    std::size_t start = 0;
    for (std::size_t at; (at = text.find(separator, start)) != std::wstring::npos; start = at + 1)
        parts.push_back(text.substr(start, at - start));
    parts.push_back(text.substr(start));
    return parts;
}

// "VID_0483" with prefix "VID_": the number after it.
bool HexField(const std::wstring& token, const wchar_t* prefix, std::size_t digits,
              unsigned* value) {
    // The prefix matches in any case ("vid_" too), and `value` is written only when the digits
    // after it parse.
    const std::wstring p = prefix;
    if (!StartsWithIgnoringCase(token, p)) return false;
    const std::optional<unsigned> number = HexNumber(token.substr(p.size()), digits);
    if (number) *value = *number;
    return number.has_value();
}

}  // namespace

std::optional<unsigned> HexNumber(const std::wstring& text, std::size_t maxDigits) {
    // The digit limit bounds the value: four digits stay below 0x10000, so callers can narrow to
    // uint16_t without loss.
    if (text.empty() || text.size() > maxDigits) return std::nullopt;
    static constexpr wchar_t kDigits[] = L"0123456789abcdef";
    unsigned value = 0;
    for (wchar_t c : text) {
        // OR-ing 0x20 turns 'A'-'F' into 'a'-'f' and leaves '0'-'9' as they are, and the position
        // in the table is the digit's value: "5740" gives 0x5740.
        const wchar_t* digit = c == 0 ? nullptr : std::wcschr(kDigits, c | 0x20);
        if (digit == nullptr) return std::nullopt;
        value = value * 16 + static_cast<unsigned>(digit - kDigits);
    }
    return value;
}

std::wstring UsbIdsText(const UsbIdentity& usb) {
    return Format(L"%04x:%04x", usb.vendorId, usb.productId);
}

bool ParseUsbInstanceId(const std::wstring& id, UsbIdentity* usb) {
    const std::vector<std::wstring> parts = Split(id, L'\\');
    if (parts.size() != 3 || !EqualIgnoringCase(parts[0], L"USB")) return false;
    bool vendor = false;
    bool product = false;
    unsigned value = 0;
    UsbIdentity found;
    // Tokens other than VID_, PID_ and MI_ are ignored, and a repeated field keeps its last value.
    for (const std::wstring& token : Split(parts[1], L'&')) {
        if (HexField(token, L"VID_", 4, &value)) {
            found.vendorId = static_cast<std::uint16_t>(value);
            vendor = true;
        } else if (HexField(token, L"PID_", 4, &value)) {
            found.productId = static_cast<std::uint16_t>(value);
            product = true;
        } else if (HexField(token, L"MI_", 2, &value)) {
            found.interfaceNumber = static_cast<int>(value);
        }
    }
    if (!vendor || !product) return false;
    // For an interface the last part is an id Windows made up, so it is taken as the serial only
    // when no MI_ field was seen and it holds no '&'.
    if (found.interfaceNumber < 0 && !parts[2].empty() && parts[2].find(L'&') == std::wstring::npos)
        found.serial = parts[2];
    *usb = found;
    return true;
}

std::wstring DeviceLocationPath(const std::wstring& locationPath) {
    const std::size_t step = locationPath.rfind(L'#');
    if (step != std::wstring::npos && StartsWithIgnoringCase(locationPath.substr(step), L"#USBMI("))
        return locationPath.substr(0, step);
    return locationPath;
}

bool SameDevice(const UsbIdentity& a, const UsbIdentity& b) {
    if (a.vendorId != b.vendorId || a.productId != b.productId ||
        a.interfaceNumber != b.interfaceNumber)
        return false;
    // A serial on one side only means two devices. With no serial on either side, two empty places
    // never match, so devices without either are never merged.
    if (!a.serial.empty() || !b.serial.empty()) return a.serial == b.serial;
    return !a.physicalPath.empty() && a.physicalPath == b.physicalPath;
}

}  // namespace tw
