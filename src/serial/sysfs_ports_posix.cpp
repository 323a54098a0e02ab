#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "serial/serial_posix.h"
#include "serial/st_port_rule.h"

namespace tw {

namespace fs = std::filesystem;

namespace {

bool StartsWith(const std::string& s, const char* prefix) {
    return s.rfind(prefix, 0) == 0;
}

std::string ReadAttribute(const fs::path& file) {
    std::ifstream in(file);
    std::string value;
    std::getline(in, value);
    while (!value.empty() &&
           (value.back() == '\n' || value.back() == '\r' || value.back() == ' ')) {
        value.pop_back();
    }
    return value;
}

// idVendor "0483", bInterfaceNumber "00".
std::optional<unsigned> HexAttribute(const fs::path& file) {
    return HexNumber(FromUtf8(ReadAttribute(file)), 4);
}

// The 8250 driver makes a ttyS node for every possible port and hangs the ones without
// hardware off its "serial8250" platform device; a real UART has a device of its own.
bool IsRealUart(const fs::path& ttyDir) {
    std::error_code ec;
    fs::path device = fs::canonical(ttyDir / "device", ec);
    if (ec) return false;
    if (!fs::exists(device / "driver", ec)) return false;
    return device.filename() != "serial8250";
}

bool IsSerialName(const std::string& name, const fs::path& ttyDir) {
    if (StartsWith(name, "ttyACM") || StartsWith(name, "ttyUSB")) return true;
    return StartsWith(name, "ttyS") && IsRealUart(ttyDir);
}

// The USB device that carries the tty: up from the tty's own directory (below its interface,
// below the device), as far as `root`. Attributes a device lacks stay empty.
std::optional<UsbIdentity> UsbIdentityOf(const fs::path& ttyDir, const fs::path& root) {
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDir, ec);
    if (ec) return std::nullopt;
    int interfaceNumber = -1;
    for (; !dir.empty() && dir != root && dir != dir.root_path(); dir = dir.parent_path()) {
        if (interfaceNumber < 0 && fs::exists(dir / "bInterfaceNumber", ec))
            interfaceNumber = static_cast<int>(HexAttribute(dir / "bInterfaceNumber").value_or(-1));
        if (!fs::exists(dir / "idVendor", ec) || !fs::exists(dir / "idProduct", ec)) continue;
        UsbIdentity usb;
        usb.vendorId = static_cast<std::uint16_t>(HexAttribute(dir / "idVendor").value_or(0));
        usb.productId = static_cast<std::uint16_t>(HexAttribute(dir / "idProduct").value_or(0));
        usb.serial = FromUtf8(ReadAttribute(dir / "serial"));
        usb.productName = FromUtf8(ReadAttribute(dir / "product"));
        const std::string bus = ReadAttribute(dir / "busnum");
        const std::string ports = ReadAttribute(dir / "devpath");
        // "bus-ports" also names the device's directory, which stands in where the attributes
        // are missing.
        usb.physicalPath =
            FromUtf8(!bus.empty() && !ports.empty() ? bus + "-" + ports : dir.filename().string());
        usb.interfaceNumber = interfaceNumber;
        return usb;
    }
    return std::nullopt;
}

// The serial ttys under `root`/class/tty, by name.
std::vector<fs::path> SerialTtys(const fs::path& root) {
    std::vector<fs::path> ttys;
    std::error_code ec;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "class" / "tty", ec)) {
        if (IsSerialName(entry.path().filename().string(), entry.path()))
            ttys.push_back(entry.path());
    }
    // Directory order means nothing; a stable one keeps logs and tests comparable.
    std::sort(ttys.begin(), ttys.end());
    return ttys;
}

// "ttyACM0", "/dev/ttyACM0" or a link to it -> "ttyACM0".
std::string WantedTtyName(const std::wstring& wanted) {
    std::string name = ToUtf8(wanted);
    if (name.find('/') == std::string::npos) return name;
    std::error_code ec;
    fs::path resolved = fs::canonical(name, ec);
    if (ec) resolved = name;
    std::string text = resolved.string();
    if (StartsWith(text, "/dev/")) return text.substr(5);
    return text;  // not a device node name: can match no tty
}

}  // namespace

std::vector<std::wstring> ListSysfsSerialPorts(const std::string& sysRoot) {
    std::vector<std::wstring> ports;
    for (const fs::path& tty : SerialTtys(sysRoot))
        ports.push_back(FromUtf8(tty.filename().string()));
    return ports;
}

std::vector<PortListing> ListSysfsPortIdentities(const std::string& sysRoot) {
    std::vector<PortListing> ports;
    std::error_code ec;
    const fs::path root = fs::canonical(sysRoot, ec);
    if (ec) return ports;
    for (const fs::path& tty : SerialTtys(root))
        ports.push_back({FromUtf8("/dev/" + tty.filename().string()), UsbIdentityOf(tty, root)});
    return ports;
}

StPortFound FindStPortInSysfs(const std::string& sysRoot, const std::wstring* wanted) {
    std::error_code ec;
    fs::path root = fs::canonical(sysRoot, ec);
    if (ec) return StPortFound::None;
    const bool nameWanted = wanted != nullptr && !wanted->empty();
    const std::string wantedName = nameWanted ? WantedTtyName(*wanted) : std::string();
    StPortFound found = StPortFound::None;
    for (const fs::directory_entry& entry : fs::directory_iterator(root / "class" / "tty", ec)) {
        const std::optional<UsbIdentity> usb = UsbIdentityOf(entry.path(), root);
        if (!usb || !IsControllerPort(*usb)) continue;
        if (!nameWanted) return StPortFound::Other;
        if (entry.path().filename().string() == wantedName) return StPortFound::Wanted;
        found = StPortFound::Other;
    }
    return found;
}

}  // namespace tw
