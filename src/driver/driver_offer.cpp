#include "driver/driver_offer.h"

#include "base/window_services.h"

namespace tw {

namespace {
constexpr unsigned kBoxInformation = 0x40;
}  // namespace

DriverOffer OfferDriverInstall(DriverInstallerHost& host) {
    if (host.ShowMessage(TextId::DriverNotDetected, TextId::InstallDriver,
                         kBoxYesNo | kBoxExclamation) != kAnswerYes)
        return DriverOffer::Declined;
    const unsigned id = host.Is64BitWindows() ? kInstaller64 : kInstaller32;
    if (!host.HasInstaller(id)) {
        host.ShowMessage(TextId::ProductName, TextId::NoDriverInstaller, kBoxInformation);
        return DriverOffer::NotCarried;
    }
    std::optional<std::wstring> path = host.ExtractInstaller(id);
    if (!path) return DriverOffer::ExtractFailed;
    if (!host.StartProcess(*path)) {
        host.ShowMessage(TextId::ProductName, TextId::DriverInstallerFailed, kBoxError);
        return DriverOffer::StartFailed;
    }
    return DriverOffer::Started;
}

}  // namespace tw
