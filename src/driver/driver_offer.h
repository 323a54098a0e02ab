// Offering the serial driver's installer when the system knows no controller port. The
// controller is reached only through the STMicroelectronics Virtual COM Port driver; the
// program may carry the vendor's two setup programs (32-bit and 64-bit Windows) as resources.
#pragma once

#include <optional>
#include <string>

#include "base/texts.h"

namespace tw {

// Resource type and ids of the embedded installers.
inline constexpr unsigned kInstallerResourceType = 1025;
enum : unsigned { kInstaller32 = 1, kInstaller64 = 2 };

// What the offer needs of the system. The Win32 implementation is in
// driver_installer_win32.h; tests use a fake.
class DriverInstallerHost {
  public:
    virtual ~DriverInstallerHost() = default;
    // A message box owned by the main window; returns the button pressed.
    virtual int ShowMessage(const TextRef& caption, const TextRef& text, unsigned flags) = 0;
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
    Declined,       // the user said anything but Yes
    NotCarried,     // this build has no installer: the user was told where to get the driver
    ExtractFailed,  // silent: nothing was started
    Started,
    StartFailed,  // the user was told (administrator rights)
};

// Asks whether to install the driver and, on Yes, extracts and starts the installer that fits
// this Windows.
DriverOffer OfferDriverInstall(DriverInstallerHost& host);

// Shown instead of launching when the build carries no installer: the vendor's setup programs
// can't be redistributed with the sources, so a build may lack them, and the technician then
// needs to know where the driver comes from.

}  // namespace tw
