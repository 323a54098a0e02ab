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

// An error is known by the text it was made from, in whatever language it was said: the same
// lookup gives the same code in English, French and Spanish. Free text is never an error, even
// one that reads like one, and neither are the texts of progress and results.
TEST(ErrorCodesTest, CodesComeFromTheTextsIdInEveryLanguage) {
    struct Case {
        std::function<TextRef()> text;  // made in the language of the run
        std::optional<std::string> code;
    } cases[] = {
        {[] { return Said(TextId::ControllerSilent, L"/dev/ttyACM0", 60u); }, "controller-silent"},
        {[] { return TextRef(TextId::TransferCanceledByDevice); }, "transfer-canceled-by-device"},
        {[] { return Said(TextId::FileError, L"room.zbk", L"No such file"); }, "file-unreadable"},
        {[] { return Said(TextId::MemberTooLarge, L"tarnwick.ini", 4u); }, "member-too-large"},
        {[] { return Said(TextId::IsAPipe, L"/tmp/fifo"); }, "not-a-file"},
        {[] { return Said(TextId::BackupTargetDevice, L"/dev/null"); }, "backup-target-refused"},
        {[] {
             return Said(TextId::BackupSyntaxError, L"room.zbk", 3u, 7u) + L" (invalid literal)";
         },
         "restore-file-invalid"},
        {[] { return Said(TextId::Interrupted, L"SIGINT"); }, "interrupted"},
        {[] { return TextRef(TextId::OutOfMemory); }, "out-of-memory"},
        {[] { return Said(TextId::RestoreInvalidValues, L"room.zbk", 2u); },
         "restore-invalid-values"},
        {[] {
             return Said(TextId::RestoreUnknownType, L"room.zbk", L"0x2104", L"Backlight", L"U8");
         },
         "restore-unknown-type"},
        {[] { return Said(TextId::RestoreRepeatedPoint, L"room.zbk", L"0x2104", L"Backlight"); },
         "restore-repeated-point"},
        {[] {
             return Said(TextId::RestoreValueNotText, L"room.zbk", L"0x2104", L"Backlight", L"9");
         },
         "restore-value-not-text"},
        {[] { return Said(TextId::BackupTrailingText, L"room.zbk", 40u, 2u); },
         "restore-file-invalid"},
        {[] { return Said(TextId::RestoreIncomplete, 1u, 3u); }, "restore-incomplete"},
        {[] { return Said(TextId::FileUnableToOpen, L"/tmp/room.lua", 2ul); }, "open-failed"},
        // The run gives these their codes itself (by the port's reason, by the option): the
        // texts must not give a second one.
        {[] { return Said(TextId::PortNotValid, L"/dev/ttyACM0"); }, std::nullopt},
        {[] { return Said(TextId::UpdateNotFound, L"LineA 5.2.0"); }, std::nullopt},
        {[] { return TextRef(TextId::SettingMode); }, std::nullopt},
        // Its point lines and the other texts of a run are no errors.
        {[] {
             return Said(TextId::InvalidValue, L"0x2101", L"Setpoint", L"70000", L"out of range");
         },
         std::nullopt},
        {[] { return Said(TextId::PartlyRestored, 2u, 3u); }, std::nullopt},
        {[] { return Said(TextId::SecondPassCut, 3u, 3u); }, std::nullopt},
        {[] { return Said(TextId::WriteUnanswered, 0x2101u, L"Setpoint"); }, std::nullopt},
        {[] { return TextRef(TextId::AllUpdatesDone); }, std::nullopt},
        {[] { return TextRef(L"ERROR: Invalid ZPK"); }, std::nullopt},
    };
    const unsigned before = LanguageBase();
    for (const Case& c : cases) {
        for (unsigned language : {kLangEnglish, kLangFrench, kLangSpanish}) {
            SetLanguageBase(language);
            std::vector<std::string> lines;
            JsonEvents out([&](const std::string& line) { lines.push_back(line); });
            test::CaptureLog console;
            // Through a several-port log, which cuts text at line ends.
            PortLog portLog(console, L"COM5: ");
            ErrorTap tap(portLog, &out, L"COM5");
            const TextRef text = c.text();
            tap.Line(2, text);
            const std::string said = ToUtf8(text.Resolve());
            EXPECT_EQ(tap.Told(), c.code.has_value()) << said;
            if (!c.code) {
                EXPECT_TRUE(lines.empty()) << said;
                continue;
            }
            ASSERT_EQ(lines.size(), 1u) << said;
            const auto event = nlohmann::json::parse(lines[0]);
            EXPECT_EQ(event["code"], *c.code) << said;
            EXPECT_EQ(event["message"], said);
        }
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
