// A run stopped from outside (a signal, the console's Ctrl+C, lack of memory), in virtual time
// against the simulator: the controller hears the transfer canceled, the port is closed, the
// converted picture removed, the end said on the console and in the stream, and the run
// returns the request's exit code.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <new>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backup_fixtures.h"
#include "base/memory_settings.h"
#include "base/text_format.h"
#include "base/virtual_loop.h"
#include "console/controller_runs.h"
#include "controller_sim/in_process_link.h"
#include "image_fixture.h"
#include "support/capture_log.h"
#include "support/test_stops.h"

namespace tw {
namespace {

using test::TestStops;

// The moment the stop fires. PictureStarted is the first "step" event whose phase is "begin".
// PictureHalfSent is the first "step" event whose "position" is at least 76800; a missing position
// counts as 0.
enum class When { PictureStarted, PictureHalfSent };
// Request stops the run through TestStops::Request with the case's name and exit code. OutOfMemory
// instead makes a loop task throw std::bad_alloc.
enum class What { Request, OutOfMemory };

TEST(StopRun, EndsInOrderWhateverStopsIt) {
    test::TempFolder dir;
    const std::vector<std::uint8_t> bmp = test::MakeBmp({});
    std::ofstream(std::filesystem::path(dir.File("standby.bmp")), std::ios::binary)
        .write(reinterpret_cast<const char*>(bmp.data()), static_cast<std::streamsize>(bmp.size()));
    std::ofstream(std::filesystem::path(dir.File("custom.lua"))) << "return 1\n";
    CommandLineOptions options;
    options.port = L"SIM";
    options.standbyFile = dir.File("standby.bmp");
    options.luaFile = dir.File("custom.lua");
    options.json = true;

    // One row per way of stopping. The run must return `code`, the JSON stream must carry
    // `errorCode` as its first error, and the simulator must count `cancelsHeard` canceled
    // transfers.
    const struct {
        const char* what;
        When when;
        What stop;
        StopRequest request;
        int code;
        const char* errorCode;
        // The case stopped at the picture's "begin" step expects 0; the cases stopped halfway
        // through the transfer expect 1.
        unsigned cancelsHeard;  // CAN CAN on the line
    } cases[] = {
        {"signal during the transfer",
         When::PictureHalfSent,
         What::Request,
         {L"SIGTERM", 143},
         143,
         "interrupted",
         1},
        {"console control while the controller restarts for the picture",
         When::PictureStarted,
         What::Request,
         {L"CTRL_BREAK_EVENT", -1073741510},
         -1073741510,
         "interrupted",
         0},
        {"memory runs out during the transfer",
         When::PictureHalfSent,
         What::OutOfMemory,
         {},
         -1,
         "out-of-memory",
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        VirtualLoop loop;
        sim::InProcessLink link(loop, sim::Profile{});
        link.Start();
        MemorySettings settings;
        test::CaptureLog log;
        TestStops stops(loop);
        std::vector<nlohmann::json> events;
        bool stopped = false;
        // Each JSON line is parsed and kept for the checks below. The first matching event
        // triggers the stop. `stopped` keeps later matching events from stopping the run a second
        // time.
        JsonEvents json([&](const std::string& line) {
            events.push_back(nlohmann::json::parse(line));
            const nlohmann::json& e = events.back();
            const bool now = e["type"] == "step" &&
                             (c.when == When::PictureStarted ? e["phase"] == "begin"
                                                             : e.value("position", 0) >= 76800);
            if (!now || stopped) return;
            stopped = true;
            if (c.stop == What::Request)
                stops.Request(c.request);
            else
                loop.Schedule(0, [] { throw std::bad_alloc(); });
        });
        // A run still going after 15 virtual minutes is treated as hung: it quits with 99, which
        // no row expects.
        loop.Schedule(15 * 60 * 1000, [&] { loop.Quit(99); });

        const int code = RunControllers(options, loop, link, settings, log, &json, false, &stops);
        loop.Sleep(100);  // what was written before the port closed reaches the controller
        const sim::Summary& summary = link.controller().summary();
        const std::string text = log.Utf8();

        EXPECT_EQ(code, c.code) << text;
        EXPECT_FALSE(link.portOpen());
        EXPECT_EQ(summary.canceledTransfers, c.cancelsHeard) << text;
        EXPECT_TRUE(summary.files.empty());
        EXPECT_TRUE(summary.violations.empty());
        // The converted picture is gone (its name is in the line that started it).
        const std::string applying = "Custom Standby Image - ";
        const std::size_t at = text.find(applying);
        ASSERT_NE(at, std::string::npos) << text;
        // The path runs from just after the prefix up to the next '\r'. For example, "Custom
        // Standby Image - <path>\r\n" yields "<path>".
        const std::string picture =
            text.substr(at + applying.size(), text.find('\r', at) - at - applying.size());
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(FromUtf8(picture))));
        const std::string said =
            c.stop == What::Request
                ? "[b]ERROR: The run was interrupted by " + ToUtf8(c.request.name) + "[/b]\r\n"
                : std::string("[b]ERROR: The run stopped: out of memory[/b]\r\n");
        // The stop's own error line must be followed directly by the cancel line, so the order is
        // checked along with the content.
        EXPECT_NE(text.find(said + "[b]File-transfer canceled by user : '"), std::string::npos)
            << text;
        EXPECT_NE(text.find("[b]Custom Standby Image: FAILED, transfer canceled[/b]\r\n"
                            "[b]Custom Lua File: FAILED, not sent[/b]\r\n"),
                  std::string::npos)
            << text;

        // At least the end step, the summary and one more event must be present before the last
        // two are indexed.
        ASSERT_GE(events.size(), 3u);
        std::vector<std::string> errors;
        for (const nlohmann::json& e : events)
            if (e["type"] == "error") errors.push_back(e["code"]);
        // Exactly two errors are expected, in this order: the cause of the stop, then the canceled
        // transfer.
        EXPECT_EQ(errors, (std::vector<std::string>{c.errorCode, "transfer-canceled"}));
        // The end step must come directly before the summary, which is always the last event.
        const nlohmann::json& end = events[events.size() - 2];
        EXPECT_EQ(end["phase"], "end");
        EXPECT_EQ(end["result"], "canceled");
        EXPECT_EQ(events.back()["type"], "summary");
        EXPECT_EQ(events.back()["exit"], c.code);
        EXPECT_EQ(
            events.back()["components"],
            nlohmann::json::parse(R"([{"component":"Custom Standby Image","result":"canceled"},
                      {"component":"Custom Lua File","result":"not-sent"}])"));
    }
}

}  // namespace
}  // namespace tw
