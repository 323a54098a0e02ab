// A service station (-w) in virtual time: controllers plugged into a simulated USB hub at
// different times, each served as it appears and known again by its serial number.
#include <filesystem>
#include <memory>
#include <vector>

#include "fault_jobs.h"
#include "test_stops.h"
#include "usb_hub.h"

namespace tw::test {
namespace {

struct StationRun {
    int code = 0;
    std::string log;
    std::uint64_t endMs = 0;
};

class Station : public FaultJobs {
  protected:
    StationRun Run(UsbHub& hub, VirtualLoop& loop, CommandLineOptions options,
                   StopRequests* stops = nullptr) {
        MemorySettings settings;
        test::CaptureLog log;
        options.station = true;
        loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
        StationRun run;
        run.code = RunCommandLineJob(options, loop, hub, settings, log, false, stops);
        run.endMs = loop.NowMs();
        run.log = log.Utf8();
        return run;
    }
    static std::size_t Files(UsbHub& hub, std::size_t n) {
        return hub.Link(n).controller().summary().files.size();
    }
};

sim::Profile Failing() {
    sim::Profile p = SimProfile();
    p.faults.cancelAfterBlocks = 0;
    return p;
}

TEST_F(Station, ServesEachControllerAsItIsPluggedInAndEndsAfterTheCount) {
    VirtualLoop loop;
    UsbHub hub(loop, {{L"OLD", SimProfile()},
                      {L"A1", SimProfile(), 2000},
                      {L"B2", Failing(), 9000},
                      {L"C3", SimProfile(), 20000}});
    CommandLineOptions options = Options(Job::UpdateOne);
    options.stationCount = 3;
    const StationRun run = Run(hub, loop, options);
    EXPECT_EQ(run.code, -1) << run.log;
    // Present at the start and not named: left alone.
    EXPECT_EQ(hub.Link(0).controller().summary().restarts, 0u);
    EXPECT_FALSE(hub.Link(0).controller().portOpen());
    EXPECT_EQ(Files(hub, 1), 1u);
    EXPECT_EQ(Files(hub, 3), 1u);
    for (const char* line : {"usb:A1 (platform 21, model MDL-03 (163)): done, unplug it",
                             "usb:B2 (platform 21, model MDL-03 (163)): FAILED, unplug it",
                             "usb:C3 (platform 21, model MDL-03 (163)): done, unplug it",
                             "Controller plugged in: usb:A1 on ttyACM1"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
    EXPECT_EQ(run.log.find("usb:OLD"), std::string::npos) << run.log;
    // B2 took its time failing while the others were served beside it.
    EXPECT_LT(run.log.find("usb:A1 (platform"), run.log.find("usb:C3 (platform")) << run.log;
}

TEST_F(Station, AControllerServedWithSuccessIsNotServedAgain) {
    VirtualLoop loop;
    UsbHub hub(loop, {{L"A1", SimProfile(), 1000}, {L"B2", SimProfile(), 60000}});
    // Unplugged once served, and plugged in again before the second controller comes.
    loop.Schedule(40000, [&] { hub.Unplug(0); });
    loop.Schedule(45000, [&] { hub.Plug(0); });
    CommandLineOptions options = Options(Job::UpdateOne);
    options.stationCount = 2;
    const StationRun run = Run(hub, loop, options);
    EXPECT_EQ(run.code, 0) << run.log;
    EXPECT_EQ(Files(hub, 0), 1u);
    EXPECT_EQ(Files(hub, 1), 1u);
    EXPECT_NE(run.log.find("Controller unplugged: usb:A1"), std::string::npos) << run.log;
    EXPECT_NE(run.log.find("usb:A1 was already served with success in this run: nothing is sent "
                           "to it, unplug it"),
              std::string::npos)
        << run.log;
}

TEST_F(Station, FirstStopLetsTheRunsFinishTheSecondCancelsThem) {
    const struct Case {
        const char* what;
        std::vector<std::uint64_t> stops;
        int code;
        std::size_t files;
    } cases[] = {
        {"once: the controller in progress is finished, the next one not taken", {3000}, 0, 1},
        {"twice: the controller in progress is canceled", {3000, 3500}, 130, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualLoop loop;
        UsbHub hub(loop, {{L"A1", SimProfile(), 1000}, {L"B2", SimProfile(), 4000}});
        TestStops stops(loop);
        for (std::uint64_t ms : c.stops) stops.Request({L"SIGINT", 130}, ms);
        const StationRun run = Run(hub, loop, Options(Job::UpdateOne), &stops);
        EXPECT_EQ(run.code, c.code) << run.log;
        EXPECT_EQ(Files(hub, 0), c.files);
        EXPECT_TRUE(hub.Link(0).controller().summary().violations.empty());
        EXPECT_FALSE(hub.Link(0).controller().portOpen());
        EXPECT_EQ(hub.Link(1).controller().summary().restarts, 0u) << run.log;
        EXPECT_NE(run.log.find("No new controller is taken; the 1 in progress finish"),
                  std::string::npos)
            << run.log;
        EXPECT_LT(run.endMs, 120000u) << run.log;
    }
}

TEST_F(Station, EachControllerBacksUpToAFileNamedByItsSerialNumber) {
    VirtualLoop loop;
    UsbHub hub(loop, {{L"A1", SimProfile(), 1000}, {L"B2", SimProfile(), 1500}});
    CommandLineOptions options = Options(Job::Backup);
    const std::wstring folder = Dir().File("station");
    std::filesystem::create_directories(std::filesystem::path(folder));
    options.backupFile = folder + L"/{serial}.zbk";
    options.stationCount = 2;
    const StationRun run = Run(hub, loop, options);
    EXPECT_EQ(run.code, 0) << run.log;
    for (const wchar_t* name : {L"/A1.zbk", L"/B2.zbk"})
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(folder + name)))
            << run.log;
}

}  // namespace
}  // namespace tw::test
