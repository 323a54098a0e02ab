// The driver offer on Windows: the installers carried as resources, IsWow64Process and
// CreateProcessW. Also the Wine check the offer depends on.
#pragma once

#include <windows.h>

#include "driver/driver_offer.h"

namespace tw {

class Win32DriverInstallerHost : public DriverInstallerHost {
  public:
    bool Is64BitWindows() override;
    bool HasInstaller(unsigned id) override;
    std::optional<std::wstring> ExtractInstaller(unsigned id) override;
    bool StartProcess(const std::wstring& path) override;
};

// The version text of Wine when the program runs under it (ntdll's "wine_get_version"),
// else empty.
std::wstring WineVersion();

}  // namespace tw
