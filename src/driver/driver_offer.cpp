#include "driver/driver_offer.h"

#include "base/window_services.h"

namespace tw {

namespace {
constexpr unsigned kTextTitle = 1002;
constexpr unsigned kTextNotDetected = 1078;
constexpr unsigned kTextInstallIt = 1079;
constexpr unsigned kTextCannotRun = 1080;
constexpr unsigned kBoxInformation = 0x40;
}  // namespace

DriverOffer OfferDriverInstall(DriverInstallerHost& host) {
    if (host.ShowMessage(kTextNotDetected, kTextInstallIt, kBoxYesNo | kBoxExclamation) !=
        kAnswerYes)
        return DriverOffer::Declined;
    const unsigned id = host.Is64BitWindows() ? kInstaller64 : kInstaller32;
    if (!host.HasInstaller(id)) {
        host.ShowMessage(kTextTitle, kTextNoInstaller, kBoxInformation);
        return DriverOffer::NotCarried;
    }
    std::optional<std::wstring> path = host.ExtractInstaller(id);
    if (!path) return DriverOffer::ExtractFailed;
    if (!host.StartProcess(*path)) {
        host.ShowMessage(kTextTitle, kTextCannotRun, kBoxError);
        return DriverOffer::StartFailed;
    }
    return DriverOffer::Started;
}

}  // namespace tw
