/*
 * Windows backend. Win32SerialSystem opens a \\.\COMn path exclusively, sets 115200 8N1 with DTR
 * and RTS on and reads that never wait, and hands the handle to Win32SerialPort, which owns and
 * closes it. Port names come from the DOS device list, or from probing COM1 to COM255 when that
 * list holds none. ListPorts adds the USB identities that SetupAPI reports for the ports class,
 * matched by port name ignoring case. RegistryKeyTree adapts the registry to the DeviceKeyTree
 * interface that the ST port search walks.
 */
#include <windows.h>
// After windows.h, which they need.
#include <cfgmgr32.h>
#include <setupapi.h>

#include <string>
#include <vector>

#include "base/files.h"
#include "base/text_case.h"
#include "base/text_format.h"
#include "serial/platform_serial.h"
#include "serial/port_names.h"
#include "serial/serial_win32.h"
#include "serial/st_port_rule.h"

namespace tw {

namespace {

constexpr DWORD kPortListChars = 32767;  // the most the port list holds, NULs included
constexpr int kHighestProbedPort = 255;
constexpr DWORD kWriteMsPerByte = 10;
constexpr DWORD kWriteMsConstant = 100;
constexpr wchar_t kUsbEnumKey[] = L"SYSTEM\\CurrentControlSet\\Enum\\USB";
// The setup class "Ports (COM & LPT)", GUID_DEVCLASS_PORTS, spelled out so that no GUID
// library is needed.
constexpr GUID kPortsClass = {
    0x4d36e978, 0xe325, 0x11ce, {0xbf, 0xc1, 0x08, 0x00, 0x2b, 0xe1, 0x03, 0x18}};
constexpr DWORD kPropertyChars = 1024;

// The system allocates the text and LocalFree releases it. Trailing CR, LF and spaces are trimmed
// so the message sits inside a line, and an unknown code gives empty text.
std::wstring SystemMessage(DWORD code) {
    wchar_t* text = nullptr;
    DWORD n = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
        nullptr, code, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
    std::wstring message = n != 0 && text != nullptr ? std::wstring(text, n) : std::wstring();
    if (text != nullptr) LocalFree(text);
    while (!message.empty() &&
           (message.back() == L'\n' || message.back() == L'\r' || message.back() == L' ')) {
        message.pop_back();
    }
    return message;
}

HANDLE OpenExclusive(const std::wstring& path) {
    // Share mode 0 refuses any other opener while this handle lives, which is why Fail reads
    // access denied as busy.
    return CreateFileW(path.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, 0,
                       nullptr);
}

class Win32SerialPort : public SerialPort {
  public:
    explicit Win32SerialPort(HANDLE handle) : handle_(handle) {}
    ~Win32SerialPort() override { CloseHandle(handle_); }

    bool Write(const std::uint8_t* data, std::size_t count) override {
        DWORD written = 0;
        // A write cut short by the time-out lost bytes just as surely as a failed one.
        if (!WriteFile(handle_, data, static_cast<DWORD>(count), &written, nullptr) ||
            written != count) {
            MessageBeep(MB_ICONHAND);
            return false;
        }
        return true;
    }

    bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) override {
        DWORD n = 0;
        SetLastError(0);
        BOOL ok = ReadFile(handle_, buffer, static_cast<DWORD>(capacity), &n, nullptr);
        *got = n;
        // With the timeouts Open sets, ReadFile returns at once, so success with n of 0 means
        // nothing is waiting.
        return ok != FALSE;
    }

    bool QueryQueues(std::uint32_t* inQueue, std::uint32_t* outQueue) override {
        DWORD errors = 0;
        COMSTAT status{};
        // ClearCommError also clears the device's error state, and its COMSTAT gives both queue
        // counts.
        if (!ClearCommError(handle_, &errors, &status)) return false;
        *inQueue = status.cbInQue;
        *outQueue = status.cbOutQue;
        return true;
    }

  private:
    HANDLE handle_;
};

// The registry below HKEY_LOCAL_MACHINE, for the device search.
class RegistryKeyTree : public DeviceKeyTree {
  public:
    bool Open(Key parent, const std::wstring& name, Key* key) override {
        HKEY opened = nullptr;
        if (RegOpenKeyExW(reinterpret_cast<HKEY>(parent), name.c_str(), 0, KEY_READ, &opened) !=
            ERROR_SUCCESS) {
            return false;
        }
        *key = reinterpret_cast<Key>(opened);
        return true;
    }
    void Close(Key key) override { RegCloseKey(reinterpret_cast<HKEY>(key)); }
    bool EnumSubkey(Key key, std::uint32_t index, std::wstring* name,
                    std::wstring* className) override {
        wchar_t nameBuffer[128];
        wchar_t classBuffer[1024];
        DWORD nameLength = 128;
        DWORD classLength = 1024;
        // A subkey name or class too long for these buffers makes the call fail, and this returns
        // false.
        if (RegEnumKeyExW(reinterpret_cast<HKEY>(key), index, nameBuffer, &nameLength, nullptr,
                          classBuffer, &classLength, nullptr) != ERROR_SUCCESS) {
            return false;
        }
        name->assign(nameBuffer, nameLength);
        className->assign(classBuffer, classLength);
        return true;
    }
    bool FriendlyName(Key key, std::wstring* value) override {
        wchar_t buffer[65] = {};  // 128 bytes of value and a NUL the value may lack
        DWORD size = 128;
        if (RegQueryValueExW(reinterpret_cast<HKEY>(key), L"FriendlyName", nullptr, nullptr,
                             reinterpret_cast<BYTE*>(buffer), &size) != ERROR_SUCCESS) {
            return false;
        }
        // size is in bytes: a 128-byte value fills 64 characters and the NUL goes in slot 64, the
        // spare 65th, so a value stored without a terminator still ends.
        buffer[size / sizeof(wchar_t)] = L'\0';
        *value = buffer;
        return true;
    }
};

// A device's text property (the first string of a list); empty when it has none.
std::wstring DeviceText(HDEVINFO devices, SP_DEVINFO_DATA& info, DWORD property) {
    // Two spare characters beyond the size given to the call stay NUL even for a full value, so a
    // multi-string list reads as its first string.
    std::vector<wchar_t> buffer(kPropertyChars + 2, L'\0');
    if (!SetupDiGetDeviceRegistryPropertyW(devices, &info, property, nullptr,
                                           reinterpret_cast<BYTE*>(buffer.data()),
                                           kPropertyChars * sizeof(wchar_t), nullptr)) {
        return {};
    }
    return buffer.data();
}

std::wstring InstanceId(DEVINST device) {
    wchar_t id[MAX_DEVICE_ID_LEN + 1] = {};
    // Passing MAX_DEVICE_ID_LEN keeps the last element as a terminator; failure gives an empty id.
    if (CM_Get_Device_IDW(device, id, MAX_DEVICE_ID_LEN, 0) != CR_SUCCESS) return {};
    return id;
}

// The "PortName" the ports class installer gave the device ("COM5").
std::wstring PortNameOf(HDEVINFO devices, SP_DEVINFO_DATA& info) {
    HKEY key = SetupDiOpenDevRegKey(devices, &info, DICS_FLAG_GLOBAL, 0, DIREG_DEV, KEY_READ);
    if (key == INVALID_HANDLE_VALUE) return {};
    wchar_t name[129] = {};
    // The size leaves out the last character, which stays NUL, so a value stored without a
    // terminator still ends.
    DWORD size = sizeof name - sizeof(wchar_t);
    const bool read = RegQueryValueExW(key, L"PortName", nullptr, nullptr,
                                       reinterpret_cast<BYTE*>(name), &size) == ERROR_SUCCESS;
    RegCloseKey(key);
    return read ? std::wstring(name) : std::wstring();
}

// The USB identity of each present device of the ports class, by port name. A port whose
// device is no USB device (a built-in UART; every port under Wine) is not among them.
std::vector<PortListing> UsbPortIdentities() {
    std::vector<PortListing> found;
    HDEVINFO devices = SetupDiGetClassDevsW(&kPortsClass, nullptr, nullptr, DIGCF_PRESENT);
    if (devices == INVALID_HANDLE_VALUE) return found;
    SP_DEVINFO_DATA info{};
    info.cbSize = sizeof info;
    for (DWORD i = 0; SetupDiEnumDeviceInfo(devices, i, &info); ++i) {
        UsbIdentity usb;
        const std::wstring name = PortNameOf(devices, info);
        // Devices without a port name, or whose instance id does not parse as USB, are skipped.
        if (name.empty() || !ParseUsbInstanceId(InstanceId(info.DevInst), &usb)) continue;
        // One interface of a composite device: the serial number is its device's.
        DEVINST parent = 0;
        UsbIdentity device;
        // Only an interface without its own serial number borrows its parent's, and only when the
        // parent has the same vendor and product ids, so a hub is never taken for the device.
        if (usb.serial.empty() && CM_Get_Parent(&parent, info.DevInst, 0) == CR_SUCCESS &&
            ParseUsbInstanceId(InstanceId(parent), &device) && device.vendorId == usb.vendorId &&
            device.productId == usb.productId) {
            usb.serial = device.serial;
        }
        // The location paths are tried first. Only when DeviceLocationPath makes nothing of them
        // does the location information text serve as the physical path.
        usb.physicalPath = DeviceLocationPath(DeviceText(devices, info, SPDRP_LOCATION_PATHS));
        if (usb.physicalPath.empty())
            usb.physicalPath = DeviceText(devices, info, SPDRP_LOCATION_INFORMATION);
        usb.productName = DeviceText(devices, info, SPDRP_FRIENDLYNAME);
        found.push_back({name, usb});
    }
    SetupDiDestroyDeviceInfoList(devices);
    return found;
}

class Win32SerialSystem : public SerialSystem {
  public:
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        PortOpenError ignored;
        if (error == nullptr) error = &ignored;
        *error = PortOpenError{};
        HANDLE handle = OpenExclusive(path);
        if (handle == INVALID_HANDLE_VALUE) {
            Fail(GetLastError(), error);
            return nullptr;
        }
        DCB dcb{};
        dcb.DCBlength = sizeof dcb;
        // After the line format is built, the flow fields are set one by one: no CTS, DSR or
        // XON/XOFF flow, and DTR and RTS held on.
        if (!BuildCommDCBW(L"115200,n,8,1", &dcb)) {
            // The code is read before CloseHandle, which could change the last error.
            DWORD code = GetLastError();
            CloseHandle(handle);
            Fail(code, error);
            return nullptr;
        }
        dcb.fOutxCtsFlow = FALSE;
        dcb.fOutxDsrFlow = FALSE;
        dcb.fDtrControl = DTR_CONTROL_ENABLE;
        dcb.fDsrSensitivity = FALSE;
        dcb.fOutX = FALSE;
        dcb.fInX = FALSE;
        dcb.fRtsControl = RTS_CONTROL_ENABLE;
        // Some USB drivers refuse parts of the state and still carry the bytes.
        SetCommState(handle, &dcb);
        COMMTIMEOUTS timeouts{};
        GetCommTimeouts(handle, &timeouts);
        timeouts.ReadIntervalTimeout = MAXDWORD;  // with 0/0 below: reads return at once
        timeouts.ReadTotalTimeoutMultiplier = 0;
        timeouts.ReadTotalTimeoutConstant = 0;
        // A write may take 10 ms per byte plus 100 ms. 64 bytes give 740 ms, after which Write
        // sees a short count and fails.
        timeouts.WriteTotalTimeoutMultiplier = kWriteMsPerByte;
        timeouts.WriteTotalTimeoutConstant = kWriteMsConstant;
        SetCommTimeouts(handle, &timeouts);
        return std::make_unique<Win32SerialPort>(handle);
    }

    std::wstring DevicePath(const std::wstring& name) const override {
        return WindowsDevicePath(name);
    }

    std::vector<std::wstring> EnumeratePorts() override {
        std::vector<std::wstring> ports;
        std::vector<wchar_t> names(kPortListChars);
        // With no name given, QueryDosDeviceW fills names with NUL-separated device names ending
        // in an empty one. A return of 0 leaves the loop with nothing to read.
        DWORD length = QueryDosDeviceW(nullptr, names.data(), kPortListChars);
        std::size_t used = 0;
        for (DWORD i = 0; i < length && names[i] != L'\0';) {
            std::wstring name = names.data() + i;
            i += static_cast<DWORD>(name.size()) + 1;
            // Only names starting with COM are ports; the rest of the DOS device list is stepped
            // over.
            if (name.compare(0, 3, L"COM") != 0) continue;
            // used counts each kept name plus its NUL, capping the list at kPortListChars; "COM5"
            // costs 5.
            if (used + name.size() + 1 > kPortListChars) break;
            used += name.size() + 1;
            ports.push_back(name);
        }
        if (!ports.empty()) return ports;

        // No device list: try the usual names. A port held by another program refuses us
        // with access denied, and is there all the same.
        used = 0;
        for (int n = 1; n <= kHighestProbedPort; ++n) {
            std::wstring name = Format(L"COM%d", n);
            HANDLE handle = OpenExclusive(Format(L"\\\\.\\%s", name));
            DWORD code = GetLastError();
            bool present = handle != INVALID_HANDLE_VALUE || code == ERROR_ACCESS_DENIED;
            if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
            if (!present) continue;
            if (used + name.size() + 1 > kPortListChars) break;
            used += name.size() + 1;
            ports.push_back(name);
        }
        return ports;
    }

    StPortFound FindStVirtualComPort(const std::wstring* wanted) override {
        return FindStPortInRegistry(HKEY_LOCAL_MACHINE, kUsbEnumKey, wanted);
    }

    std::vector<PortListing> ListPorts() override {
        // Starts from every enumerated name without an identity, then fills in the identity of
        // each port that SetupAPI names. A port found only by SetupAPI is not added.
        std::vector<PortListing> ports = SerialSystem::ListPorts();
        for (PortListing& identified : UsbPortIdentities())
            for (PortListing& port : ports)
                if (EqualIgnoringCase(port.name, identified.name)) port.usb = identified.usb;
        return ports;
    }

  private:
    // The raw Win32 code and its system text are kept as they are; only the failure kind is chosen
    // here.
    static void Fail(DWORD code, PortOpenError* error) {
        error->code = code;
        error->detail = SystemMessage(code);
        switch (code) {
            case ERROR_FILE_NOT_FOUND:
            case ERROR_PATH_NOT_FOUND:
                error->failure = PortFailure::NotFound;
                break;
            // A COM port is opened exclusively: refused access means another program has it.
            case ERROR_ACCESS_DENIED:
            case ERROR_SHARING_VIOLATION:
                error->failure = PortFailure::Busy;
                break;
            default:
                error->failure = PortFailure::Other;
                break;
        }
    }
};

}  // namespace

// FindStPortInKeyTree does the search, and RegistryKeyTree only gives it access to the registry
// under root.
StPortFound FindStPortInRegistry(HKEY root, const std::wstring& path, const std::wstring* wanted) {
    RegistryKeyTree registry;
    return FindStPortInKeyTree(registry, reinterpret_cast<DeviceKeyTree::Key>(root), path, wanted);
}

// On Windows a port is known by its resolved path. WindowsDevicePath's upper-casing already makes
// com5 and COM5 the same.
std::wstring SamePortKey(const std::wstring& devicePath) {
    return ResolvedPath(devicePath);
}

std::unique_ptr<SerialSystem> MakePlatformSerial() {
    return std::make_unique<Win32SerialSystem>();
}

}  // namespace tw
