// A service record (-R) that cannot be written once its controller has been served, in virtual
// time: the job itself went through, but a site relies on the record, so the run fails, says
// which file and why, and its stream's summary tells the failing code.
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "console/controller_runs.h"
#include "console/service_record.h"
#include "fault_jobs.h"

namespace tw::test {
namespace {

using ServiceRecords = FaultJobs;

TEST_F(ServiceRecords, ARecordThatCannotBeWrittenFailsTheRun) {
    VirtualLoop loop;
    sim::InProcessLink link(loop, SimProfile());
    link.Start();
    MemorySettings settings;
    CaptureLog log;
    CommandLineOptions options = Options(Job::UpdateOne);
    options.port = L"SIM";
    options.recordFile = Dir().File("becomes-a-folder.jsonl");
    ASSERT_FALSE(RecordTargetRefusal(*options.recordFile).has_value());
    // Someone makes a folder of that name while the controller is being updated.
    loop.Schedule(1000, [&] {
        std::filesystem::create_directory(std::filesystem::path(*options.recordFile));
    });
    std::vector<nlohmann::json> events;
    JsonEvents json(
        [&](const std::string& line) { events.push_back(nlohmann::json::parse(line)); });
    const ServiceRecorder record(options,
                                 [&loop] { return static_cast<std::int64_t>(loop.NowMs()); });
    loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });

    const int code =
        RunControllers(options, loop, link, settings, log, &json, false, nullptr, &record);
    EXPECT_EQ(code, -1) << log.Utf8();
    EXPECT_EQ(link.controller().summary().files.size(), 1u) << log.Utf8();
    EXPECT_NE(log.Utf8().find("[b]ERROR: The service record was not written to " +
                              ToUtf8(*options.recordFile) + ": Is a directory[/b]\r\n"),
              std::string::npos)
        << log.Utf8();
    ASSERT_GE(events.size(), 2u);
    const nlohmann::json& error = events[events.size() - 2];
    EXPECT_EQ((std::pair{error["type"], error["code"]}),
              (std::pair{nlohmann::json("error"), nlohmann::json("record-not-written")}));
    const nlohmann::json& summary = events.back();
    EXPECT_EQ(summary["type"], "summary");
    EXPECT_EQ(summary["exit"], -1);
    EXPECT_EQ(summary["components"],
              nlohmann::json::array({{{"component", "Firmware"}, {"result", "sent"}}}));
}

}  // namespace
}  // namespace tw::test
