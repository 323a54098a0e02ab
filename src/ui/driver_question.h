// The window's offer of the serial driver, when the system knows no controller port: it asks
// the user, has the driver layer start the installer on Yes, and tells what went wrong.
#pragma once

#include "base/window_services.h"
#include "driver/driver_offer.h"

namespace tw {

DriverOffer OfferDriverInstall(WindowServices& boxes, DriverInstallerHost& host);

}  // namespace tw
