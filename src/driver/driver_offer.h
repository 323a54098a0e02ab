// Installing the serial driver when the system knows no controller port. The controller is
// reached only through the STMicroelectronics Virtual COM Port driver; the program may carry
// the vendor's two setup programs (32-bit and 64-bit Windows) as resources. The window asks
// the user first and tells what became of it (ui/driver_question.h): this layer shows nothing.
#pragma once

#include <optional>
#include <string>

namespace tw {

// Resource type and ids of the embedded installers.
inline constexpr unsigned kInstallerResourceType = 1025;
enum : unsigned { kInstaller32 = 1, kInstaller64 = 2 };

// What the offer needs of the system. The Win32 implementation is in
// driver_installer_win32.h; tests use a fake.
class DriverInstallerHost {
  public:
    virtual ~DriverInstallerHost() = default;
    // Whether Windows itself is 64-bit: always for the 64-bit build, and for the 32-bit build
    // when it runs under WOW64.
    virtual bool Is64BitWindows() = 0;
    // Whether this build carries installer `id` at all.
    virtual bool HasInstaller(unsigned id) = 0;
    // Copies installer `id` into a new temporary "....exe"; nullopt when that fails.
    virtual std::optional<std::wstring> ExtractInstaller(unsigned id) = 0;
    // Starts the file as an independent process, without waiting for it.
    virtual bool StartProcess(const std::wstring& path) = 0;
};

enum class DriverOffer {
    Declined,       // the user said anything but Yes (the face's answer: nothing was looked at)
    NotCarried,     // this build has no installer: the vendor's setup programs can't be
                    // redistributed with the sources, so the user needs to hear where the driver
                    // comes from
    ExtractFailed,  // nothing was started, and nothing is said
    Started,
    StartFailed,  // the user needs to hear of it (administrator rights)
};

// Extracts and starts the installer that fits this Windows (the user said Yes). Never
// Declined.
DriverOffer InstallDriver(DriverInstallerHost& host);

}  // namespace tw
