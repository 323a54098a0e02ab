/*
 * Asks whether to install the serial driver and, on Yes, runs InstallDriver with the host. It then
 * shows a box for NotCarried or StartFailed; any other result is returned without a further box.
 */
#include "ui/driver_question.h"

namespace tw {

DriverOffer OfferDriverInstall(WindowServices& boxes, DriverInstallerHost& host) {
    if (boxes.ShowMessage(TextId::DriverNotDetected, TextId::InstallDriver,
                          kBoxYesNo | kBoxExclamation) != kAnswerYes)
        return DriverOffer::Declined;
    const DriverOffer result = InstallDriver(host);
    if (result == DriverOffer::NotCarried)
        boxes.ShowMessage(TextId::ProductName, TextId::NoDriverInstaller, kBoxInformation);
    if (result == DriverOffer::StartFailed)
        boxes.ShowMessage(TextId::ProductName, TextId::DriverInstallerFailed, kBoxError);
    return result;
}

}  // namespace tw
