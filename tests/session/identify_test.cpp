// Identification and bootloader entry against the simulated controller, in virtual time, on a
// session with no face.
#include <gtest/gtest.h>

#include <optional>

#include "memory_source.h"
#include "package/components.h"
#include "protocol/boot_machine.h"
#include "protocol/frame_codec.h"
#include "protocol/identify_machine.h"
#include "sim_session.h"

namespace tw {
namespace {

using test::SimSession;

bool Identified(SimSession& f) {
    return f.S().Identify().State() == IdentifyMachine::IdDone;
}

TEST(IdentifyTest, ApplicationFullIdentification) {
    SimSession f;
    sim::Profile p;
    p.password = 0x1234;
    f.Start(p);
    ASSERT_TRUE(f.Connect());
    ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000));
    const DeviceInfo& d = f.S().Known().device;
    EXPECT_EQ(d.platform, 21u);
    EXPECT_EQ(d.platformText, L"P21");
    EXPECT_EQ(d.model, 163u);
    EXPECT_EQ(d.databaseVersion, 3u);
    EXPECT_EQ(d.password, 0x1234u);
    EXPECT_EQ(d.firmwareVersion, L"4.2.0");
    EXPECT_EQ(f.S().Known().interpreter, Interpreter::Application);
    EXPECT_EQ(
        f.log.Utf8(),
        "Requesting platform info...\r\nRequesting app info...\r\nRequesting model info...\r\n");
    EXPECT_TRUE(f.Summary().violations.empty());
}

// However the controller's USB port cuts up its output, identification reads the same
// identity. The password 0xA200 makes its reply spell the minibootloader's prompt "A2000".
TEST(IdentifyTest, SameIdentityWhateverTheDelivery) {
    // packet bytes, packet gap, line gap, jitter (ms), seed
    const sim::Delivery deliveries[] = {
        {}, {0, 0, 2, 1, 3}, {16, 1, 1, 2, 4}, {64, 1, 1, 2, 5}, {1, 1, 1, 2, 6}};
    for (const sim::Delivery& d : deliveries) {
        SimSession f;
        sim::Profile p;
        p.password = 0xA200;
        p.databaseRevision = 0xA200;
        p.delivery = d;
        f.Start(p);
        f.Connect();
        ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000))
            << d.packetBytes << "\n"
            << f.Device().transcript().Text();
        const DeviceInfo& i = f.S().Known().device;
        const std::string what = "packets of " + std::to_string(d.packetBytes);
        EXPECT_EQ(f.S().Known().interpreter, Interpreter::Application) << what;
        EXPECT_EQ(i.platform, 21u) << what;
        EXPECT_EQ(i.platformText, L"P21") << what;
        EXPECT_EQ(i.model, 163u) << what;
        EXPECT_EQ(i.databaseVersion, 0xA200u) << what;
        EXPECT_EQ(i.password, 0xA200u) << what;
        EXPECT_EQ(i.firmwareVersion, L"4.2.0") << what;
        EXPECT_EQ(i.autobootloaderVersion, L"2.1.0") << what;
        EXPECT_TRUE(f.Summary().violations.empty()) << what;
    }
}

TEST(IdentifyTest, RefusedReadsStoreTheirDefaults) {
    SimSession f;
    sim::Profile p;
    p.password = 7;
    for (std::uint16_t a : {0xD000, 0x2010, 0xB012}) p.refusals.push_back({a, true, false, 4, 0});
    f.Start(p);
    f.Connect();
    ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000));
    EXPECT_EQ(f.S().Known().device.databaseVersion, 0u);
    EXPECT_EQ(f.S().Known().device.password, 0xFFFFFFFFu);
    EXPECT_EQ(f.S().Known().device.firmwareVersion, L"");
    EXPECT_EQ(f.S().Known().device.model, 163u);
}

TEST(IdentifyTest, SilentPointReadsAreAskedTwiceThenSkipped) {
    SimSession f;
    sim::Profile p;
    p.faults.noReplyAddresses = {0xD000};
    f.Start(p);
    f.Connect();
    ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000));
    EXPECT_EQ(f.S().Known().device.databaseVersion, 0u);
    EXPECT_EQ(f.S().Known().device.firmwareVersion, L"4.2.0");
    EXPECT_GE(f.loop.NowMs(), 5000u);
}

TEST(IdentifyTest, BootloadersAtConnection) {
    for (sim::Program start : {sim::Program::Autobootloader, sim::Program::Minibootloader}) {
        SimSession f;
        sim::Profile p;
        p.start = start;
        p.announceAtFirstOpen = true;
        f.Start(p);
        f.Connect();
        ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000))
            << sim::ProgramName(start) << f.Device().transcript().Text() << f.log.Utf8();
        if (start == sim::Program::Autobootloader) {
            EXPECT_EQ(f.S().Known().interpreter, Interpreter::AutoBootloader);
            EXPECT_EQ(f.S().Known().zigbee, ZigbeeDetect::Internal);
            EXPECT_EQ(f.S().Known().device.autobootloaderVersion, L"2.1.0");
        } else {
            EXPECT_EQ(f.S().Known().interpreter, Interpreter::MiniBootloader);
        }
        EXPECT_EQ(f.S().Known().device.model, 0u);
    }
}

TEST(IdentifyTest, NoControllerKeepsAskingForThePlatform) {
    SimSession f;
    sim::Profile p;
    p.faults.noReplyAddresses = {0x207A};
    f.Start(p);
    f.Connect();
    f.loop.RunFor(60000);
    EXPECT_EQ(f.S().Identify().State(), IdentifyMachine::IdAwaitPlatform);
    EXPECT_EQ(f.S().Known().interpreter, Interpreter::Undetermined);
}

TEST(IdentifyTest, RestartingApplicationIsIdentifiedFromTheModelOn) {
    SimSession f;
    f.Start(sim::Profile{});
    f.Connect();
    ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000));
    // As after an update: into the autobootloader, "0" starts the application again, which
    // announces itself while identification has just begun.
    f.S().Write(kFrameRebootAutoboot);
    f.S().Reopen();
    f.S().Write("0");
    f.S().Reopen();
    Controller known = f.S().Known();
    known.device.model = 0;
    known.interpreter = Interpreter::Undetermined;
    f.S().AssumeController(known);
    f.S().Identify().Run(MachineEvent::Reset);
    f.S().Identify().Run(MachineEvent::DataAvailable);
    ASSERT_TRUE(
        f.loop.RunUntil([&] { return Identified(f) && f.S().Known().device.model == 163; }, 30000))
        << f.Device().transcript().Text();
    EXPECT_EQ(f.S().Known().interpreter, Interpreter::Application);
}

// Identifies the simulated controller, lets the last identification events pass, then starts
// the boot machine for a component as an update does. Transfer results are captured.
::testing::AssertionResult StartComponent(SimSession& f, const sim::Profile& p, int step,
                                          LineLease& lease) {
    f.Start(p);
    f.Connect();
    if (!f.loop.RunUntil([&] { return Identified(f); }, 30000))
        return ::testing::AssertionFailure() << "not identified\n"
                                             << f.Device().transcript().Text();
    f.loop.RunFor(100);
    f.S().Boot().SetComponent(step, kComponents[step].boot);
    lease = f.S().Hold(f.S().Boot());
    f.S().Boot().Run(MachineEvent::DataAvailable);
    return ::testing::AssertionSuccess();
}

// The first transfer result, within a minute of virtual time.
std::optional<TransferResult> FirstResult(SimSession& f) {
    if (!f.loop.RunUntil([&] { return !f.results.empty(); }, 60000)) return std::nullopt;
    return f.results.front();
}

// The boot machine: each start program and component.
struct BootCase {
    sim::Program start;
    int step;
    char key;
    sim::Program taker;
};

TEST(BootMachineTest, ReachesTheBootloaderAndSendsTheKey) {
    const BootCase cases[] = {
        {sim::Program::Application, 0, '2', sim::Program::Minibootloader},
        {sim::Program::Application, 2, '1', sim::Program::Autobootloader},
        {sim::Program::Application, 6, '6', sim::Program::Autobootloader},
        {sim::Program::Autobootloader, 1, '3', sim::Program::Autobootloader},
        {sim::Program::Autobootloader, 0, '2', sim::Program::Minibootloader},
        {sim::Program::Minibootloader, 3, '4', sim::Program::Autobootloader},
    };
    for (const BootCase& c : cases) {
        SimSession f;
        sim::Profile p;
        p.start = c.start;
        p.announceAtFirstOpen = true;
        f.Start(p);
        f.Connect();
        ASSERT_TRUE(f.loop.RunUntil([&] { return Identified(f); }, 30000))
            << f.Device().transcript().Text();
        f.loop.RunFor(100);
        f.S().Boot().SetComponent(c.step, kComponents[c.step].boot);
        const LineLease lease = f.S().Hold(f.S().Boot());
        f.S().Boot().Run(MachineEvent::DataAvailable);
        // The file prompt passes the line on to the sender.
        ASSERT_TRUE(f.loop.RunUntil([&] { return f.S().Holds(f.S().Sender()); }, 60000)) << c.step;
        EXPECT_EQ(f.Device().program(), c.taker) << c.step;
        EXPECT_EQ(f.S().Boot().State(), BootMachine::BootAwaitReady);
    }
}

TEST(BootMachineTest, SkipsWhatCannotBeSent) {
    // No radio module: the XCM step is skipped with its message.
    SimSession f;
    sim::Profile p;
    p.radio = sim::RadioModule::None;
    LineLease lease;
    ASSERT_TRUE(StartComponent(f, p, 6, lease));
    EXPECT_EQ(FirstResult(f), TransferResult::Skipped);
    EXPECT_NE(f.log.Utf8().find("Attempting to upload zigbee, but NO ZIGBEE detected, skipped\r\n"),
              std::string::npos);
}

TEST(BootMachineTest, NoPromptMeansCanceledByUserAndSilenceIsBounded) {
    SimSession f;
    sim::Profile p;
    p.faults.neverPromptForFile = true;
    LineLease lease;
    ASSERT_TRUE(StartComponent(f, p, 2, lease));
    EXPECT_EQ(FirstResult(f), TransferResult::CanceledByUser);

    // A minibootloader that never speaks after the reboot: the 1 s bound logs and moves on.
    SimSession g;
    sim::Profile q;
    q.faults.silentAfterRestart = true;
    LineLease leaseToo;
    ASSERT_TRUE(StartComponent(g, q, 0, leaseToo));
    ASSERT_TRUE(FirstResult(g).has_value());
    EXPECT_NE(g.log.Utf8().find("[b]THE BOOTLOADER IS NOT RESPONDING[/b]"), std::string::npos)
        << g.log.Utf8() << g.Device().transcript().Text();
}

// The fuzz targets pass over the 15 ms polls that would find nothing. A whole firmware update
// (identification, the restart into the minibootloader, the transfer), with the controller's
// output cut into packets, then the controller unplugged, shows that nothing the controller or
// the user could see moves: the same bytes at the same times, the same lights, messages, result
// and notices of the lost port.
TEST(SessionPollTest, PassingOverIdlePollsChangesNothing) {
    const auto play = [](bool skipIdlePolls) {
        SimSession f;
        std::string seen;
        f.listener.onLight = [&](Light light) {
            seen += (light == Light::Receive ? "rx" : "tx") +
                    std::string(f.S().LightOn(light) ? "+" : "-") + "@" +
                    std::to_string(f.loop.NowMs()) + " ";
        };
        f.listener.onPortUnanswered = [&] {
            seen += "gone@" + std::to_string(f.loop.NowMs()) + " ";
        };
        if (skipIdlePolls) f.loop.SetQuietTimer(kTimerPortPoll, [&] { return f.S().PollIdle(); });
        sim::Profile p;
        p.delivery = {16, 1, 3, 2, 7};
        p.faults.vanishAtMs = 100000;
        p.faults.vanishForGood = true;
        f.Start(p);
        test::MemorySource source;
        source.data.assign(3000, 'f');
        f.S().Sender().SetSource(&source);
        f.Connect();
        f.loop.RunFor(20000);
        EXPECT_TRUE(Identified(f));
        f.S().Boot().SetComponent(0, kComponents[0].boot);
        const LineLease lease = f.S().Hold(f.S().Boot());
        f.S().Boot().Run(MachineEvent::DataAvailable);
        f.loop.RunFor(80100);
        EXPECT_EQ(f.results, std::vector<TransferResult>{TransferResult::Succeeded});
        EXPECT_EQ(f.Summary().files.size(), 1u);
        return seen + "\n" + f.log.Utf8() + f.Device().transcript().Text();
    };
    EXPECT_EQ(play(true), play(false));
}

}  // namespace
}  // namespace tw
