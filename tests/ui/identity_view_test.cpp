// What the window shows of the controller it identifies, against the simulated controller in
// virtual time.
#include <gtest/gtest.h>

#include "protocol/identify_machine.h"
#include "sim_fixture.h"
#include "ui/control_ids.h"

namespace tw {
namespace {

using test::SimFixture;

// True once the session's identification machine has reached IdDone.
bool Identified(SimFixture& f) {
    return f.wnd->Session().Identify().State() == IdentifyMachine::IdDone;
}

TEST(IdentityViewTest, LabelsAndStatusFollowIdentification) {
    SimFixture f;
    f.Start(sim::Profile{});
    // Connects to the simulated port and then runs virtual time, up to 30 seconds, until
    // identification is done.
    ASSERT_TRUE(f.wnd->Session().Connect(L"SIM"));
    ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000));
    // The labels show the model name with its number, the platform and the firmware version read
    // during identification.
    EXPECT_EQ(f.controls.GetText(ctl::kModelLabel), L"Model : MDL-03 (163)");
    EXPECT_EQ(f.controls.GetText(ctl::kPlatformLabel), L"Platform : P21");
    EXPECT_EQ(f.controls.GetText(ctl::kFirmwareLabel), L"Firmware version : 4.2.0");
    EXPECT_EQ(f.controls.GetIcon(ctl::kStatusIcon), 30);
    // Choosing the same port again changes nothing.
    EXPECT_TRUE(f.wnd->Session().Connect(L"SIM"));
    EXPECT_TRUE(Identified(f));
}

TEST(IdentityViewTest, StatusOfABootloaderAndOfNoController) {
    // A controller that starts in either bootloader and announces itself at first open still
    // finishes identifying, and is expected to get the same status icon.
    for (sim::Program start : {sim::Program::Autobootloader, sim::Program::Minibootloader}) {
        SimFixture f;
        sim::Profile p;
        p.start = start;
        p.announceAtFirstOpen = true;
        f.Start(p);
        f.wnd->Session().Connect(L"SIM");
        ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000));
        EXPECT_EQ(f.controls.GetIcon(ctl::kStatusIcon), 30) << sim::ProgramName(start);
    }
    SimFixture f;
    sim::Profile p;
    // With replies to 0x207A withheld, after a minute of virtual time the window is expected to
    // show Not Connected.
    p.faults.noReplyAddresses = {0x207A};
    f.Start(p);
    f.wnd->Session().Connect(L"SIM");
    f.loop.RunFor(60000);
    f.wnd->ShowController();
    EXPECT_EQ(f.controls.GetText(ctl::kStatusText), L"Not Connected");
    EXPECT_EQ(f.controls.GetIcon(ctl::kStatusIcon), 20);
}

}  // namespace
}  // namespace tw
