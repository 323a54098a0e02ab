#include <algorithm>
#include <filesystem>
#include <fstream>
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

std::string Lower(std::string s) {
    for (char& c : s) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return s;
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

// Walks up from the tty's device (the USB interface) to the USB device that carries the ids.
bool IsStUsbPort(const fs::path& ttyDir, const fs::path& root) {
    std::error_code ec;
    fs::path dir = fs::canonical(ttyDir / "device", ec);
    if (ec) return false;
    for (; !dir.empty() && dir != root && dir != dir.root_path(); dir = dir.parent_path()) {
        if (fs::exists(dir / "idVendor", ec) && fs::exists(dir / "idProduct", ec)) {
            if (Lower(ReadAttribute(dir / "idVendor")) == "0483" &&
                Lower(ReadAttribute(dir / "idProduct")) == "5740") {
                return true;
            }
            return ReadAttribute(dir / "product").rfind(ToUtf8(kStPortFriendlyName), 0) == 0;
        }
    }
    return false;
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
    std::error_code ec;
    for (const fs::directory_entry& entry :
         fs::directory_iterator(fs::path(sysRoot) / "class" / "tty", ec)) {
        std::string name = entry.path().filename().string();
        if (IsSerialName(name, entry.path())) ports.push_back(FromUtf8(name));
    }
    // Directory order means nothing; a stable one keeps logs and tests comparable.
    std::sort(ports.begin(), ports.end());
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
        if (!IsStUsbPort(entry.path(), root)) continue;
        if (!nameWanted) return StPortFound::Other;
        if (entry.path().filename().string() == wantedName) return StPortFound::Wanted;
        found = StPortFound::Other;
    }
    return found;
}

}  // namespace tw
