/*
 * Builds the demo package by running the sample-package tool on tools/sample-package into a
 * temporary folder. It then inspects the package in-process, once as console text and once as JSON
 * events. Both outputs must list the same update: its label, its rules, its revisions and each
 * component's member, size and CRC result. The backup contract's size is taken from its source
 * file rather than written as a literal.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "base/text_format.h"
#include "inspection_fixture.h"
#include "package_fixtures.h"
#include "test_paths.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The demo package, written by the tool the demo uses.
class SamplePackage : public ::testing::Test {
  protected:
    void SetUp() override {
        // The process id keeps test runs in parallel processes from sharing a folder.
        dir_ = fs::temp_directory_path() / ("tarnwick_inspect_" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        path_ = (dir_ / "demo.zpk").string();
        int status = -1;
        test::RunCommand(test::ShellQuote(TW_SAMPLE_PACKAGE_TOOL) + " " +
                             test::ShellQuote(test::SourceDir() + "/tools/sample-package") + " " +
                             test::ShellQuote(path_),
                         &status);
        // An assertion in SetUp stops the test, so no inspection runs against a package that was
        // never written.
        ASSERT_EQ(status, 0);
    }
    // Removes the folder and the package inside it after each test.
    void TearDown() override { fs::remove_all(dir_); }

    // The expected contract size is read from the file the tool packs, so editing the contract
    // does not require updating the expected outputs.
    static std::uintmax_t ContractSize() {
        return fs::file_size(test::SourceDir() + "/tools/sample-package/contract.json");
    }

    fs::path dir_;
    std::string path_;
};

TEST_F(SamplePackage, ListedAsText) {
    const test::Inspected run = test::Inspect(FromUtf8(path_), false);
    EXPECT_EQ(run.code, 0);
    // Each line ends in CRLF as the log holds it, and %s and %u take the package path and the
    // contract size.
    EXPECT_EQ(run.log, Format(L"Package %s: catalog layout, 1 update(s)\r\n"
                              L"MDL-03 d5.2.0 (Platform 21, model 163)\r\n"
                              L"  Rules (platform,model): 21,163\r\n"
                              L"  Firmware revision: 5.2.0\r\n"
                              L"  Bootloader revision: 2.2.0\r\n"
                              L"  Bootloader: demo/boot_5_2.bin, 6000 bytes, CRC ok\r\n"
                              L"  Fonts: demo/fonts_5_2.bin, 12365 bytes, CRC ok\r\n"
                              L"  Firmware: demo/app_5_2.bin, 49152 bytes, CRC ok\r\n"
                              L"  Lua: demo/main_5_2.lua, 46 bytes, CRC ok\r\n"
                              L"  XCM: demo/xcm_5_2.bin, 4096 bytes, CRC ok\r\n"
                              L"  Backup contract: demo/contract_5_2.json, %u bytes, CRC ok\r\n",
                              path_, ContractSize()));
}

TEST_F(SamplePackage, ListedAsEvents) {
    const test::Inspected run = test::Inspect(FromUtf8(path_), true);
    EXPECT_EQ(run.code, 0);
    // With events on, nothing goes to the log; the run yields one package event, one update event
    // and the summary.
    EXPECT_EQ(run.log, L"");
    ASSERT_EQ(run.events.size(), 3u);
    EXPECT_EQ(run.events[0], (json{{"v", 1},
                                   {"type", "package"},
                                   {"port", nullptr},
                                   {"path", path_},
                                   {"layout", "catalog"},
                                   {"updates", 1}}));
    json update = json::parse(R"json({"v":1,"type":"update","port":null,
        "label":"MDL-03 d5.2.0 (Platform 21, model 163)",
        "firmwareRevision":"5.2.0","bootloaderRevision":"2.2.0",
        "rules":[{"text":"21,163","platform":21,"model":163}],
        "components":[
            {"component":"Bootloader","member":"demo/boot_5_2.bin","size":6000,"crc":"ok"},
            {"component":"Fonts","member":"demo/fonts_5_2.bin","size":12365,"crc":"ok"},
            {"component":"Firmware","member":"demo/app_5_2.bin","size":49152,"crc":"ok"},
            {"component":"Lua","member":"demo/main_5_2.lua","size":46,"crc":"ok"},
            {"component":"XCM","member":"demo/xcm_5_2.bin","size":4096,"crc":"ok"}],
        "contract":{"member":"demo/contract_5_2.json","crc":"ok"}})json");
    update["contract"]["size"] = ContractSize();
    EXPECT_EQ(run.events[1], update);
    EXPECT_EQ(run.events[2], (json{{"v", 1}, {"type", "summary"}, {"port", nullptr}, {"exit", 0}}));
}

}  // namespace
}  // namespace tw
