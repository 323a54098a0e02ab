// The serial driver's installation once the user said Yes: which installer it picks, and what
// it finds when something fails.
#include "driver/driver_offer.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake_driver_host.h"

namespace tw {
namespace {

using test::FakeDriverHost;

// For each Windows width, InstallDriver must extract only the installer id matching that width,
// exactly once. It must then start the path that FakeDriverHost::PathOf gives for that id.
TEST(DriverInstall, StartsTheInstallerOfThisWindows) {
    for (bool windows64 : {false, true}) {
        FakeDriverHost host;
        host.windows64 = windows64;
        EXPECT_EQ(InstallDriver(host), DriverOffer::Started);
        const unsigned id = windows64 ? kInstaller64 : kInstaller32;
        EXPECT_EQ(host.extracted, std::vector<unsigned>{id}) << "64-bit Windows " << windows64;
        EXPECT_EQ(host.started, std::vector<std::wstring>{FakeDriverHost::PathOf(id)});
    }
}

// Each row breaks one step. The counts show that no later step is attempted: a missing installer
// means nothing is extracted, a failed extraction means one extraction and no start, and a failed
// start means one of each.
TEST(DriverInstall, FailuresStopWhereTheyHappen) {
    struct Case {
        const char* what;
        bool carried, extractWorks, startWorks;
        DriverOffer result;
        std::size_t extracted, started;
    } cases[] = {
        {"a build without the installer", false, true, true, DriverOffer::NotCarried, 0, 0},
        {"extraction fails", true, false, true, DriverOffer::ExtractFailed, 1, 0},
        {"the installer does not start", true, true, false, DriverOffer::StartFailed, 1, 1},
    };
    for (const Case& c : cases) {
        FakeDriverHost host;
        host.windows64 = true;
        // Only kInstaller64 is toggled, because windows64 is true and that is the installer the
        // run picks.
        host.carried[kInstaller64] = c.carried;
        host.extractWorks = c.extractWorks;
        host.startWorks = c.startWorks;
        EXPECT_EQ(InstallDriver(host), c.result) << c.what;
        EXPECT_EQ(host.extracted.size(), c.extracted) << c.what;
        EXPECT_EQ(host.started.size(), c.started) << c.what;
    }
}

}  // namespace
}  // namespace tw
