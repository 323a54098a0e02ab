// The byte transport between the protocol machines and the controller, and the system services
// that find and open it. Win32 and POSIX backends implement these; so does the in-process
// controller simulator used by the tests.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "serial/usb_identity.h"

namespace tw {

// One open port, configured for 115200 8N1 without flow control, reads never blocking.
class SerialPort {
  public:
    virtual ~SerialPort() = default;
    // Writes all bytes in one call; false when the device refused or vanished.
    virtual bool Write(const std::uint8_t* data, std::size_t count) = 0;
    // Reads what is buffered, at most `capacity` bytes, possibly none; false on failure.
    virtual bool Read(std::uint8_t* buffer, std::size_t capacity, std::size_t* got) = 0;
    // Bytes waiting in the input and output queues; false when the port failed (vanished).
    virtual bool QueryQueues(std::uint32_t* inQueue, std::uint32_t* outQueue) = 0;
    // What the event loop can wait on for input (a file descriptor), or -1.
    virtual std::intptr_t InputSource() const { return -1; }
};

// Error codes of a failed open, in the Win32 numbering the messages show.
enum : std::uint32_t {
    kPortErrorNone = 0,
    kPortErrorNotFound = 2,      // ERROR_FILE_NOT_FOUND
    kPortErrorAccessDenied = 5,  // ERROR_ACCESS_DENIED: in use, or no permission
    kPortErrorGeneral = 31,      // ERROR_GEN_FAILURE
};

// Why a port could not be opened, as the technician acts on it.
enum class PortFailure {
    None,
    NotFound,          // no such device (unplugged, mistyped)
    PermissionDenied,  // this user may not open it (dialout group, udev rule)
    Busy,              // another program holds it
    NotATerminal,      // it exists but is no serial port
    Other,
};

struct PortOpenError {
    std::uint32_t code = kPortErrorNone;
    PortFailure failure = PortFailure::None;
    std::wstring detail;  // the system's own words, for the technician
};

// What the search for the controller's USB port (an ST virtual COM port) found.
enum class StPortFound {
    None,    // no ST virtual COM port is known
    Other,   // one exists, not the port asked about (or none was asked about)
    Wanted,  // the port asked about is one
};

class SerialSystem {
  public:
    virtual ~SerialSystem() = default;
    // Opens a device path as made by DevicePath(); null on failure with the error filled in.
    virtual std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) = 0;
    // The device path for a port name the user gave or chose ("COM5" -> "\\.\COM5").
    virtual std::wstring DevicePath(const std::wstring& name) const = 0;
    // The port names present, in the system's order.
    virtual std::vector<std::wstring> EnumeratePorts() = 0;
    virtual StPortFound FindStVirtualComPort(const std::wstring* wanted) = 0;
    // The ports present, each with its USB device's identity where the system tells it. Reads
    // the system's device lists only: no port is opened.
    virtual std::vector<PortListing> ListPorts() {
        std::vector<PortListing> ports;
        for (std::wstring& name : EnumeratePorts()) ports.push_back({std::move(name), {}});
        return ports;
    }
};

// The backend of this platform.
std::unique_ptr<SerialSystem> MakeSystemSerial();

}  // namespace tw
