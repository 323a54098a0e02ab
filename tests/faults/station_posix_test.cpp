// A service station (-w) in virtual time: controllers plugged into a simulated USB hub at
// different times, each served as it appears and known again by its serial number.
#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <tuple>
#include <vector>

#include "base/sha256.h"
#include "base/wall_clock.h"
#include "fault_jobs.h"
#include "test_stops.h"
#include "usb_hub.h"

namespace tw::test {
namespace {

// What one station run leaves for the assertions: its exit code, the whole captured log that lines
// are searched in by substring, and the virtual time at which RunCommandLineJob returned.
struct StationRun {
    int code = 0;
    std::string log;
    std::uint64_t endMs = 0;
};

class Station : public FaultJobs {
  protected:
    // Takes the options by value, so forcing station mode here never changes the caller's copy;
    // settings and log are fresh for each run, and endMs is read only after the job has returned.
    StationRun Run(UsbHub& hub, VirtualLoop& loop, CommandLineOptions options,
                   StopRequests* stops = nullptr, const WallClock& clock = nullptr) {
        MemorySettings settings;
        test::CaptureLog log;
        options.station = true;
        // If the station never reaches its count, the loop quits at kBoundMs with kHung, and that
        // shows up as run.code instead of the test blocking.
        loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
        StationRun run;
        run.code = RunCommandLineJob(options, loop, hub, settings, log, false, stops, clock);
        run.endMs = loop.NowMs();
        run.log = log.Utf8();
        return run;
    }
    // Counts the files that the controller behind the nth hub entry took whole; n is the entry's
    // position in the list the hub was built from.
    static std::size_t Files(UsbHub& hub, std::size_t n) {
        return hub.Link(n).controller().summary().files.size();
    }
};

// The controller cancels the transfer before any block is taken, so its update fails; the records
// test expects this as "canceled-by-device".
sim::Profile Failing() {
    sim::Profile p = SimProfile();
    p.faults.cancelAfterBlocks = 0;
    return p;
}

TEST_F(Station, ServesEachControllerAsItIsPluggedInAndEndsAfterTheCount) {
    VirtualLoop loop;
    // The number after a serial is the virtual time in milliseconds at which the device is plugged
    // in; OLD has none, so it is already present when the station starts.
    UsbHub hub(loop, {{L"OLD", SimProfile()},
                      {L"A1", SimProfile(), 2000},
                      {L"B2", Failing(), 9000},
                      {L"C3", SimProfile(), 20000}});
    CommandLineOptions options = Options(Job::UpdateOne);
    // The station ends after three controllers, so it must wait until C3 appears at 20000 ms.
    options.stationCount = 3;
    const StationRun run = Run(hub, loop, options);
    // B2's failure alone makes the exit -1, although A1 and C3 are both done.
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
    // OLD is never even named in the log, since only controllers that appear during the run are
    // taken.
    EXPECT_EQ(run.log.find("usb:OLD"), std::string::npos) << run.log;
    // B2 took its time failing while the others were served beside it.
    EXPECT_LT(run.log.find("usb:A1 (platform"), run.log.find("usb:C3 (platform")) << run.log;
}

TEST_F(Station, AControllerWithTheSerialNumberOfAnotherIsToldAndNeverServed) {
    VirtualLoop loop;
    // The second device reports the first one's serial number, and is plugged in while the
    // first is being updated (through its restarts).
    UsbHub hub(loop, {{L"A1", SimProfile(), 1000}, {L"A1", SimProfile(), 3000}});
    CommandLineOptions options = Options(Job::UpdateOne);
    options.stationCount = 2;
    const StationRun run = Run(hub, loop, options);
    // The exit is -1 even though the first controller's update is done.
    EXPECT_EQ(run.code, -1) << run.log;
    EXPECT_EQ(Files(hub, 0), 1u) << run.log;
    // Nothing reached the twin, not even what its namesake's run sent after a restart.
    EXPECT_EQ(Files(hub, 1), 0u) << run.log;
    EXPECT_EQ(hub.Link(1).controller().summary().restarts, 0u) << run.log;
    // A controller whose serial number is already taken is named by its hub path (1-2), not by
    // usb:A1.
    for (const char* line :
         {"Controller plugged in: path:1-2 on ", "path:1-2 reports the serial number of usb:A1",
          "usb:A1 (platform 21, model MDL-03 (163)): done, unplug it"})
        EXPECT_NE(run.log.find(line), std::string::npos) << line << "\n" << run.log;
}

TEST_F(Station, AControllerServedWithSuccessIsNotServedAgain) {
    VirtualLoop loop;
    // B2 comes at 60000 ms, after A1 has been unplugged at 40000 ms and replugged at 45000 ms, so
    // the replug is seen before the count of two is reached.
    UsbHub hub(loop, {{L"A1", SimProfile(), 1000}, {L"B2", SimProfile(), 60000}});
    // Unplugged once served, and plugged in again before the second controller comes.
    loop.Schedule(40000, [&] { hub.Unplug(0); });
    loop.Schedule(45000, [&] { hub.Plug(0); });
    CommandLineOptions options = Options(Job::UpdateOne);
    options.stationCount = 2;
    const StationRun run = Run(hub, loop, options);
    // Exit 0: turning away the replugged A1 does not fail the run.
    EXPECT_EQ(run.code, 0) << run.log;
    // Still a single file for A1: nothing was sent to it on its second appearance.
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
        // Each stop is a SIGINT with code 130 at a virtual time. At 3000 ms A1 (plugged at 1000
        // ms) is in progress and B2 (at 4000 ms) has not come yet; a second stop at 3500 ms turns
        // finishing into canceling.
        for (std::uint64_t ms : c.stops) stops.Request({L"SIGINT", 130}, ms);
        const StationRun run = Run(hub, loop, Options(Job::UpdateOne), &stops);
        EXPECT_EQ(run.code, c.code) << run.log;
        EXPECT_EQ(Files(hub, 0), c.files);
        EXPECT_TRUE(hub.Link(0).controller().summary().violations.empty());
        EXPECT_FALSE(hub.Link(0).controller().portOpen());
        // In both cases B2 is never restarted: no new controller is taken after the first stop.
        EXPECT_EQ(hub.Link(1).controller().summary().restarts, 0u) << run.log;
        // The first stop always prints this notice, so it is expected in both cases.
        EXPECT_NE(run.log.find("No new controller is taken; the 1 in progress finish"),
                  std::string::npos)
            << run.log;
        // Both cases must end well before kBoundMs, instead of waiting for B2 to be served.
        EXPECT_LT(run.endMs, 120000u) << run.log;
    }
}

TEST_F(Station, EachControllerBacksUpToAFileNamedByItsSerialNumber) {
    VirtualLoop loop;
    UsbHub hub(loop, {{L"A1", SimProfile(), 1000}, {L"B2", SimProfile(), 1500}});
    CommandLineOptions options = Options(Job::Backup);
    const std::wstring folder = Dir().File("station");
    std::filesystem::create_directories(std::filesystem::path(folder));
    // The {serial} pattern gives each controller its own file, so A1 and B2 do not overwrite one
    // backup.
    options.backupFile = folder + L"/{serial}.zbk";
    options.stationCount = 2;
    options.recordFile = folder + L"/records.jsonl";
    const StationRun run = Run(hub, loop, options);
    EXPECT_EQ(run.code, 0) << run.log;
    for (const wchar_t* name : {L"/A1.zbk", L"/B2.zbk"})
        EXPECT_TRUE(std::filesystem::is_regular_file(std::filesystem::path(folder + name)))
            << run.log;
    // Each record names its controller's own backup, as saved.
    std::ifstream in{std::filesystem::path(*options.recordFile)};
    std::map<std::string, std::string> backups;
    for (std::string line; std::getline(in, line);) {
        const nlohmann::json record = nlohmann::json::parse(line);
        EXPECT_EQ(record["job"], "backup");
        // The checksum in the record must match the file as it now lies on disk, read back through
        // the path the record gives.
        EXPECT_EQ(record["backupSha256"],
                  *FileSha256Hex(FromUtf8(record["backupFile"].get<std::string>())));
        // The records are keyed by port, so the comparison below does not depend on the order the
        // lines were written in.
        backups[record["port"]] = record["backupFile"];
    }
    EXPECT_EQ(backups,
              (std::map<std::string, std::string>{{"usb:A1", ToUtf8(folder + L"/A1.zbk")},
                                                  {"usb:B2", ToUtf8(folder + L"/B2.zbk")}}));
}

TEST_F(Station, EachControllerServedLeavesItsRecord) {
    VirtualLoop loop;
    UsbHub hub(loop, {{L"A1", SimProfile(), 1000}, {L"B2", Failing(), 4000}});
    CommandLineOptions options = Options(Job::UpdateOne);
    options.stationCount = 2;
    options.recordFile = Dir().File("station-records.jsonl");
    // The records' times are those of the virtual loop, from 2026-12-14T10:30:00Z.
    constexpr std::int64_t kOrigin = 1797244200000;
    // The records' clock is the virtual loop's time shifted by kOrigin, so their start and end
    // times can be predicted from plug times.
    const StationRun run =
        Run(hub, loop, options, nullptr, [&loop] { return kOrigin + loop.NowMs(); });
    EXPECT_EQ(run.code, -1) << run.log;

    std::ifstream in{std::filesystem::path(*options.recordFile)};
    std::vector<nlohmann::json> records;
    for (std::string line; std::getline(in, line);) records.push_back(nlohmann::json::parse(line));
    // One record for each controller served, the failed B2 included.
    ASSERT_EQ(records.size(), 2u) << run.log;
    const struct {
        const char* port;
        const char* path;
        std::uint64_t pluggedMs;
        const char* result;
        int exit;
    } expected[] = {{"usb:A1", "1-1", 1000, "sent", 0},
                    {"usb:B2", "1-2", 4000, "canceled-by-device", -1}};
    for (const auto& e : expected) {
        SCOPED_TRACE(e.port);
        // Each record is looked up by its port, not by its position in the file.
        const auto record =
            std::find_if(records.begin(), records.end(),
                         [&](const nlohmann::json& r) { return r["port"] == e.port; });
        ASSERT_NE(record, records.end());
        const nlohmann::json& r = *record;
        EXPECT_EQ(r["usb"], nlohmann::json({{"id", "0483:5740"},
                                            {"serial", std::string(e.port).substr(4)},
                                            {"path", e.path}}));
        EXPECT_EQ(r["components"],
                  nlohmann::json::array({{{"component", "Firmware"}, {"result", e.result}}}));
        EXPECT_EQ(r["exit"], e.exit);
        EXPECT_EQ(r["job"], "update");
        EXPECT_EQ(r["update"], ToUtf8(kLabel));
        EXPECT_EQ(r["package"], ToUtf8(*options.package));
        EXPECT_EQ(r["packageSha256"], *FileSha256Hex(*options.package));
        EXPECT_EQ(
            (std::tuple{r["platform"], r["model"], r["modelName"]}),
            (std::tuple{nlohmann::json(21), nlohmann::json(163), nlohmann::json("MDL-03 (163)")}));
        EXPECT_EQ(r["revisions"]["before"]["firmware"], "4.2.0");
        // Served from when it was plugged in (and first looked at) to its verdict.
        const std::string start = r["start"], end = r["end"];
        EXPECT_GE(start, UtcTimeText(kOrigin + e.pluggedMs));
        EXPECT_LE(start, UtcTimeText(kOrigin + e.pluggedMs + 1000));
        EXPECT_LT(start, end);
        EXPECT_LE(end, UtcTimeText(kOrigin + run.endMs));
    }
}

}  // namespace
}  // namespace tw::test
