/*
 * Picks the installer for this Windows' bitness, then checks, extracts and starts it, stopping
 * with the outcome of the first step that fails.
 */
#include "driver/driver_offer.h"

namespace tw {

DriverOffer InstallDriver(DriverInstallerHost& host) {
    const unsigned id = host.Is64BitWindows() ? kInstaller64 : kInstaller32;
    if (!host.HasInstaller(id)) return DriverOffer::NotCarried;
    std::optional<std::wstring> path = host.ExtractInstaller(id);
    if (!path) return DriverOffer::ExtractFailed;
    return host.StartProcess(*path) ? DriverOffer::Started : DriverOffer::StartFailed;
}

}  // namespace tw
