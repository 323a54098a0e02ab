#include "console/run_events.h"

#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "base/text_format.h"
#include "base/texts.h"
#include "console/error_codes.h"
#include "console/json_events.h"
#include "console/port_log.h"
#include "support/capture_log.h"

namespace tw {
namespace {

// Errors are known by their texts in the console's language, formatted or not; other lines
// are no errors.
TEST(ErrorCodesTest, TextsInEveryLanguage) {
    struct Case {
        unsigned language;
        std::function<std::wstring()> text;  // made in the case's language
        std::optional<std::string> code;
    } cases[] = {
        {kLangEnglish, [] { return Format(Text(1116), L"/dev/ttyACM0", 60u); },
         "controller-silent"},
        {kLangEnglish, [] { return L"File-transfer canceled by device : 'lineA/app.bin'"; },
         "transfer-canceled-by-device"},
        {kLangEnglish, [] { return Format(Text(1109), L"room.zbk", L"No such file"); },
         "file-unreadable"},
        {kLangEnglish, [] { return Format(Text(1105), L"lineA/app.bin"); }, "member-unreadable"},
        {kLangEnglish, [] { return L"File-transfer succeeded : 'lineA/app.bin'"; }, std::nullopt},
        {kLangEnglish, [] { return L"All updates performed, done."; }, std::nullopt},
        {kLangEnglish, [] { return L""; }, std::nullopt},
        {kLangEnglish, [] { return Format(Text(1171), L"tarnwick.ini", 4u); }, "member-too-large"},
        {kLangEnglish, [] { return Format(Text(1177), L"lineA/app.bin"); }, "member-truncated"},
        {kLangEnglish, [] { return Format(Text(1178), L"lineA/app.bin"); }, "package-unencrypted"},
        {kLangFrench, [] { return Format(Text(1173), L"/tmp/fifo"); }, "not-a-file"},
        {kLangSpanish, [] { return Format(Text(1170), L"/tmp"); }, "temporary-folder-full"},
        {kLangFrench, [] { return Format(Text(1116), L"COM5", 60u); }, "controller-silent"},
        {kLangSpanish, [] { return Format(Text(1135), L"COM5"); }, "port-did-not-come-back"},
        {kLangFrench, [] { return Format(Text(1160), L"SIGINT"); }, "interrupted"},
        {kLangSpanish, [] { return Text(1161); }, "out-of-memory"},
        {kLangEnglish, [] { return Format(Text(1162), L"vector::_M_realloc_insert"); },
         "unexpected-failure"},
        {kLangEnglish, [] { return Format(Text(1142), L"/dev/null"); }, "backup-target-refused"},
        {kLangFrench,
         [] { return Format(Text(1146), L"/b/x.zbk", L"/b", L"No such file or directory"); },
         "backup-target-refused"},
        {kLangSpanish, [] { return Format(Text(1148), L"/b/x.zbk", L"No space left on device"); },
         "backup-save-failed"},
        // A refused restore file: the heading is the error, its point lines are not.
        {kLangEnglish, [] { return Format(Text(1150), L"room.zbk", 2u); },
         "restore-invalid-values"},
        {kLangEnglish,
         [] { return Format(Text(1151), L"0x2101", L"Setpoint", L"70000", L"out of range"); },
         std::nullopt},
        {kLangFrench,
         [] { return Format(Text(1155), L"room.zbk", 3u, 7u) + L" (invalid literal)"; },
         "restore-file-invalid"},
        {kLangSpanish, [] { return Format(Text(1156), L"room.zbk"); }, "restore-file-invalid"},
        {kLangEnglish, [] { return Format(Text(1109), L"room.zbk", Format(Text(1158), 16u)); },
         "file-unreadable"},
        {kLangEnglish, [] { return Format(Text(1157), 2u, 3u); }, std::nullopt},
    };
    const unsigned before = LanguageBase();
    for (const Case& c : cases) {
        SetLanguageBase(c.language);
        const std::wstring text = c.text();
        EXPECT_EQ(ErrorCodeOf(text), c.code) << ToUtf8(text);
    }
    SetLanguageBase(before);
}

// Progress is told once per whole percent, or after a quiet quarter second, never more.
TEST(RunEventsTest, ProgressIsThinnedAndEveryLineCarriesThePort) {
    std::vector<std::string> lines;
    JsonEvents out([&](const std::string& line) { lines.push_back(line); });
    std::uint64_t now = 0;
    RunEvents events(out, L"COM5", [&] { return now; });
    events.StepBegin(2, L"lineA/app.bin");
    events.Progress(0, 1000);
    for (std::uint32_t at = 1; at <= 1000; ++at) events.Progress(at, 1000);  // 1000 calls
    now = 100;
    events.Progress(1000, 1000);  // same percent, too soon
    now = 400;
    events.Progress(1000, 1000);  // same percent, a quarter second later
    events.StepEnd(2, TransferResult::Succeeded);
    events.Summary(0, {});
    ASSERT_EQ(lines.size(), 1u + 1 + 100 + 1 + 1 + 1);
    for (const std::string& line : lines) {
        const auto event = nlohmann::json::parse(line);
        EXPECT_EQ(event["v"], 1);
        EXPECT_EQ(event["port"], "COM5");
    }
    const auto end = nlohmann::json::parse(lines[lines.size() - 2]);
    EXPECT_EQ(end["component"], "Firmware");
    EXPECT_EQ(end["size"], 1000);
    EXPECT_EQ(end["result"], "sent");
}

// A step the run never finished (the controller went silent mid-transfer) still ends, before
// the summary, so a reader never waits for an end that will not come.
TEST(RunEventsTest, AnUnfinishedStepEndsBeforeTheSummary) {
    std::vector<std::string> lines;
    JsonEvents out([&](const std::string& line) { lines.push_back(line); });
    RunEvents events(out, L"COM5", [] { return std::uint64_t{0}; });
    events.StepBegin(0, L"lineA/boot.bin");
    events.Progress(0, 5000);
    events.Summary(-1, {});
    ASSERT_EQ(lines.size(), 4u);
    const auto end = nlohmann::json::parse(lines[2]);
    EXPECT_EQ(end["phase"], "end");
    EXPECT_EQ(end["component"], "Bootloader");
    EXPECT_EQ(end["result"], "interrupted");
    EXPECT_EQ(nlohmann::json::parse(lines[3])["type"], "summary");
}

// Each line of a controller among several starts with its port, bold texts included.
TEST(PortLogTest, EveryLineStartsWithThePort) {
    test::CaptureLog capture;
    PortLog log(capture, L"COM5: ");
    log.Line(0, L"Requesting platform info...");
    log.Line(2, L"first\r\nsecond");
    log.Write(0, L"\r\n");
    EXPECT_EQ(
        capture.text,
        L"COM5: Requesting platform info...\r\nCOM5: [b]first\r\n[/b]COM5: [b]second[/b]\r\n\r\n");
}

}  // namespace
}  // namespace tw
