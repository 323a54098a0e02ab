// Controllers served side by side on one loop, in virtual time: a pause one of them waits
// through (the mode's answer, the bootloader's moment before "1", a restart) leaves the loop to
// the others, so two controllers take no longer than one.
#include <algorithm>
#include <memory>
#include <vector>

#include "fault_jobs.h"
#include "session/port_return.h"
#include "usb_hub.h"

namespace tw::test {
namespace {

// The ports "A" and "B", each with a simulated controller of its own.
class TwoControllers : public SerialSystem {
  public:
    TwoControllers(VirtualLoop& loop, const sim::Profile& profile) {
        for (const wchar_t* name : {L"A", L"B"}) {
            sim::LinkOptions options;
            options.name = name;
            links_.push_back(std::make_unique<sim::InProcessLink>(loop, profile, options));
            links_.back()->Start();
        }
    }
    std::unique_ptr<SerialPort> Open(const std::wstring& path, PortOpenError* error) override {
        return Link(path).Open(path, error);
    }
    std::wstring DevicePath(const std::wstring& name) const override { return name; }
    std::vector<std::wstring> EnumeratePorts() override { return {L"A", L"B"}; }
    StPortFound FindStVirtualComPort(const std::wstring*) override { return StPortFound::None; }
    sim::InProcessLink& Link(const std::wstring& port) { return *links_.at(port == L"A" ? 0 : 1); }

  private:
    std::vector<std::unique_ptr<sim::InProcessLink>> links_;
};

using SeveralControllers = FaultJobs;

TEST_F(SeveralControllers, ARunFollowsItsControllerWhenARestartGivesItsNameToAnother) {
    VirtualLoop loop;
    UsbHub hub(loop, {{L"SER-A", SimProfile()}, {L"SER-B", SimProfile()}});
    // While the first restarts, the second is replugged and comes back first: it takes the
    // first one's name.
    hub.WhenGone(0, [&] {
        hub.Unplug(1);
        hub.Plug(1);
    });
    MemorySettings settings;
    test::CaptureLog log;
    CommandLineOptions options = Options(Job::UpdateOne);
    options.port = L"ttyACM0";
    loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
    const int code = RunCommandLineJob(options, loop, hub, settings, log);
    EXPECT_EQ(code, 0) << log.Utf8();
    ASSERT_EQ(hub.Name(1), L"ttyACM0") << "the restart left the names as they were";
    // The controller being updated took its file; the one that took its name heard nothing.
    const sim::Summary& own = hub.Link(0).controller().summary();
    const sim::Summary& other = hub.Link(1).controller().summary();
    EXPECT_EQ(own.files.size(), 1u);
    EXPECT_TRUE(own.violations.empty());
    EXPECT_TRUE(other.files.empty());
    EXPECT_TRUE(other.violations.empty());
    EXPECT_FALSE(hub.Link(1).controller().portOpen());
}

// A port with a USB identity is watched through the restart: the run goes on when the
// controller is back, not when a fixed wait is over.
// One firmware update of a controller on a USB port, its port watched through its restarts.
Outcome UpdateOnUsb(const sim::Profile& profile) {
    VirtualLoop loop;
    UsbHub hub(loop, {{L"SER-A", profile}});
    MemorySettings settings;
    test::CaptureLog log;
    CommandLineOptions options = FaultJobs::Options(Job::UpdateOne);
    options.port = L"ttyACM0";
    loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
    Outcome outcome;
    outcome.code = RunCommandLineJob(options, loop, hub, settings, log);
    outcome.log = log.Utf8();
    outcome.summary = hub.Link(0).controller().summary();
    outcome.endMs = loop.NowMs();
    return outcome;
}

TEST_F(SeveralControllers, ARestartLastsAsLongAsTheControllerTakes) {
    const sim::Profile profile = SimProfile();
    const Outcome fixed = RunJob(profile, Options(Job::UpdateOne));
    ASSERT_EQ(fixed.code, 0) << fixed.log;
    const Outcome watched = UpdateOnUsb(profile);
    ASSERT_EQ(watched.code, 0) << watched.log;
    EXPECT_EQ(watched.summary.files.size(), 1u);
    EXPECT_EQ(watched.summary.restarts, fixed.summary.restarts);
    // Each restart saves the fixed wait less the controller's own time, to a look or two.
    const std::uint64_t saved = (PortReturn::kFirstWaitMs - profile.timing.restartDelayMs -
                                 2 * PortReturn::kWatchPeriodMs) *
                                fixed.summary.restarts;
    EXPECT_LE(watched.endMs + saved, fixed.endMs)
        << "watched: " << watched.endMs << " ms, fixed: " << fixed.endMs << " ms";
}

TEST_F(SeveralControllers, ABootloaderSlowToSpeakAfterAnEarlyReturnHasTheTimeTheFixedWaitsGive) {
    // Each program speaks 3 s after its port is back: later than the second a bootloader has
    // once its port is opened, within the closed phase and that second together.
    sim::Profile profile = SimProfile();
    profile.timing.announceAfterReturnMs = 3000;
    const Outcome fixed = RunJob(profile, Options(Job::UpdateOne));
    ASSERT_EQ(fixed.code, 0) << fixed.log;
    const Outcome watched = UpdateOnUsb(profile);
    ASSERT_EQ(watched.code, 0) << watched.log;
    EXPECT_EQ(watched.log.find("NOT RESPONDING"), std::string::npos) << watched.log;
    EXPECT_EQ(watched.summary.files.size(), 1u);
    EXPECT_LT(watched.endMs, fixed.endMs)
        << "watched: " << watched.endMs << " ms, fixed: " << fixed.endMs << " ms";
}

TEST_F(SeveralControllers, NoControllerWaitsForAnothersPause) {
    const struct Case {
        const char* what;
        Job job;
    } cases[] = {
        {"operational mode", Job::Mode},
        // Restarts into the bootloaders and back, and the moment before "1".
        {"firmware update", Job::UpdateOne},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const Outcome one = RunJob(SimProfile(), Options(c.job));
        ASSERT_EQ(one.code, 0) << one.log;

        VirtualLoop loop;
        TwoControllers ports(loop, SimProfile());
        MemorySettings settings;
        test::CaptureLog log;
        CommandLineOptions options = Options(c.job);
        options.port = L"A,B";
        loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
        const int code = RunCommandLineJob(options, loop, ports, settings, log);
        EXPECT_EQ(code, 0) << log.Utf8();
        for (const wchar_t* port : {L"A", L"B"}) {
            const sim::Summary& summary = ports.Link(port).controller().summary();
            EXPECT_TRUE(summary.violations.empty()) << ToUtf8(port);
        }
        // Side by side: only the loop's turns between the two, never a second pause.
        EXPECT_LT(loop.NowMs(), one.endMs + 250) << log.Utf8();
    }
}

}  // namespace
}  // namespace tw::test
