// Command-line jobs (updates of one or two components, a backup, a restore) run in virtual
// time against the in-process simulator, from a package made once per test suite.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <regex>
#include <string>

#include "app/command_line_run.h"
#include "backup_fixtures.h"
#include "base/memory_settings.h"
#include "golden.h"
#include "package_fixtures.h"
#include "procedure_fixtures.h"

namespace tw::test {

// Every job here ends well within this much virtual time; a run still going then is a hang.
constexpr std::uint64_t kBoundMs = 15 * 60 * 1000;
constexpr int kHung = 99;
const wchar_t kLabel[] = L"LineA 5.2.0";

inline std::string Pattern(std::size_t n, unsigned seed) {
    std::string s(n, '\0');
    for (std::size_t i = 0; i < n; ++i)
        s[i] = static_cast<char>((i * 131 + seed * 7 + i / 97) & 0xFF);
    return s;
}

inline const std::string& Firmware() {
    static const std::string s = Pattern(5000, 1);
    return s;
}
inline const std::string& Fonts() {
    static const std::string s = Pattern(2100, 2);
    return s;
}

struct Outcome {
    int code = 0;
    std::string log;
    sim::Summary summary;
    std::map<std::uint16_t, std::uint16_t> points;  // the controller's points at the end
    std::uint64_t endMs = 0;
    bool portOpen = false;
    std::string record;  // the golden transcript of the run
};

// Every line indented; a text that does not end with a line end says so.
inline std::string Indented(const std::string& text) {
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t end = std::min(text.find('\n', start), text.size());
        out += "  " + text.substr(start, end - start) + "\n";
        start = end + 1;
    }
    if (!text.empty() && text.back() != '\n') out += "  (no final line end)\n";
    return out;
}

// Exit code, console, stored settings, the backup file written and what the controller saw.
// The temporary folder's name varies from run to run and is shown as <dir>.
inline std::string Record(const Outcome& out, const CommandLineOptions& options,
                          const MemorySettings& settings, sim::Controller& controller) {
    std::string text = "exit code: " + std::to_string(out.code) + "\nconsole:\n" +
                       Indented(out.log) + "stored settings:\n";
    for (const auto& [key, value] : settings.Values())
        text += "  " + ToUtf8(key.first) + "\\" + ToUtf8(key.second) + " = " + ToUtf8(value) + "\n";
    if (options.backupFile) {
        std::ifstream in{std::filesystem::path(*options.backupFile), std::ios::binary};
        text += "backup file:\n" +
                (in ? Indented(std::string(std::istreambuf_iterator<char>(in), {})) : "  none\n");
    }
    text += sim::RecordText(controller.summary(), controller.transcript());
    static const std::regex kDir("[^ '\"]*tw-backup-[0-9]+");
    return std::regex_replace(text, kDir, "<dir>");
}

// `portSearch`: the run follows its port with the periodic port search, as the native Windows
// console does.
inline Outcome RunJob(const sim::Profile& profile, CommandLineOptions options,
                      bool portSearch = false) {
    VirtualLoop loop;
    sim::InProcessLink link(loop, profile);
    link.Start();
    MemorySettings settings;
    test::CaptureLog log;
    options.port = L"SIM";
    loop.Schedule(kBoundMs, [&] { loop.Quit(kHung); });
    Outcome out;
    out.code = RunCommandLineJob(options, loop, link, settings, log, portSearch);
    out.endMs = loop.NowMs();
    out.log = log.Utf8();
    out.summary = link.controller().summary();
    out.points = link.controller().points();
    out.portOpen = link.portOpen();
    out.record = Record(out, options, settings, link.controller());
    return out;
}

enum class Job { UpdateOne, UpdateTwo, UpdateFonts, UpdateBootloader, Backup, Restore, Mode };

// Compares a run with its golden transcript, tests/golden/faults/<test>/<title>.txt.
inline void ExpectGolden(const Outcome& r, const std::string& title) {
    const std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    const std::string diff = CheckGolden("faults/" + test + "/" + GoldenFileName(title), r.record);
    EXPECT_TRUE(diff.empty()) << title << ": " << diff;
}

class FaultJobs : public ::testing::Test {
  public:
    static void SetUpTestSuite() {
        dir_ = new TempFolder;
        const std::string catalog =
            "[Product_Lists]\nList_1=LineA\n[LineA]\nVersion_1=A52\n"
            "[A52]\nPlatform_Model_1=21,163\nLabel=LineA 5.2.0\nFirmware=lineA/app.bin\n"
            "Graphics=lineA/fonts.bin\nBootLoader=lineA/boot.bin\n"
            "BackupRestoreContract=lineA/contract.json\n";
        package_ =
            new std::wstring(FromUtf8(MakeCatalogPackage(dir_->path().string(), catalog,
                                                         {{"lineA/app.bin", Firmware()},
                                                          {"lineA/fonts.bin", Fonts()},
                                                          {"lineA/boot.bin", Fonts()},
                                                          {"lineA/contract.json", kSimContract}})));
        // The restore jobs read what a clean backup wrote.
        CommandLineOptions o = Options(Job::Backup, "source.zbk");
        Outcome clean = RunJob(SimProfile(), o);
        ASSERT_EQ(clean.code, 0) << clean.log;
    }
    static void TearDownTestSuite() {
        delete package_;
        delete dir_;
    }

    static CommandLineOptions Options(Job job, const char* backupName = "out.zbk") {
        CommandLineOptions o;
        o.package = *package_;
        switch (job) {
            case Job::UpdateOne:
            case Job::UpdateTwo:
            case Job::UpdateFonts:
            case Job::UpdateBootloader:
                o.updateName = kLabel;
                o.updateText = job == Job::UpdateOne     ? L"i"
                               : job == Job::UpdateTwo   ? L"io"
                               : job == Job::UpdateFonts ? L"o"
                                                         : L"bi";
                o.updateOptions = ParseUpdateOptions(*o.updateText);
                break;
            case Job::Backup:
                o.backupFile = dir_->File(backupName);
                o.groups = L"*";
                break;
            case Job::Restore:
                o.restoreFile = dir_->File("source.zbk");
                o.groups = L"*";
                break;
            case Job::Mode:
                o.mode = 6;
                break;
        }
        return o;
    }

    static TempFolder& Dir() { return *dir_; }
    inline static TempFolder* dir_ = nullptr;
    inline static std::wstring* package_ = nullptr;
};

}  // namespace tw::test
