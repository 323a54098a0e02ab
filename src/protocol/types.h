// Types shared by the protocol machines, the package and the window.
#pragma once

#include <cstdint>
#include <string>

namespace tw {

enum class MachineEvent { DataAvailable = 0, TimerExpired = 1, Reset = 2 };

enum class TransferResult { Succeeded = 0, CanceledByUser = 1, CanceledByDevice = 2, Skipped = 3 };

// Which program answers on the line.
enum class Interpreter {
    Application = 0,
    AutoBootloader = 1,
    MiniBootloader = 2,
    Undetermined = 3
};

// What the boot machine must know of the component it brings to a bootloader.
struct BootTarget {
    Interpreter bootloader = Interpreter::Undetermined;  // Undetermined: no component
    char menuKey = 0;         // selects the component in that bootloader's menu
    bool needsRadio = false;  // skipped when the autobootloader reports no radio module
};

enum class ZigbeeDetect { None = 0, External = 1, Internal = 2, Undetermined = 3 };

// What identification learned about the connected controller.
struct DeviceInfo {
    std::uint32_t platform = 0;
    std::uint32_t model = 0;
    std::uint32_t databaseVersion = 0;
    std::uint32_t password = 0xFFFFFFFF;  // 0xFFFFFFFF: unreadable
    std::wstring platformText;
    std::wstring firmwareVersion;
    std::wstring autobootloaderVersion;

    void Clear() { *this = DeviceInfo{}; }
};

}  // namespace tw
