#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "base/text_format.h"
#include "inspection_fixture.h"
#include "test_paths.h"

namespace tw {
namespace {

using nlohmann::json;
using test::Inspect;

std::wstring Fixture(const std::string& name) {
    return Widen(test::SourceDir() + "/tests/package/fixtures/" + name);
}

std::vector<std::string> Verdicts(const json& update) {
    std::vector<std::string> verdicts;
    for (const json& c : update["components"])
        verdicts.push_back(c["component"].get<std::string>() + "=" + c["crc"].get<std::string>());
    if (!update["contract"].is_null())
        verdicts.push_back("contract=" + update["contract"]["crc"].get<std::string>());
    return verdicts;
}

// No controller is connected: every update is listed with the controllers it is for, not
// only those one controller would be offered.
TEST(PackageInspection, ListsEveryUpdateWithItsRules) {
    const struct {
        const char* fixture;
        const char* layout;
        std::vector<std::pair<std::string, json>> updates;  // label, rules
    } cases[] = {
        {"catalog_layout.zpk",
         "catalog",
         {{"LineA 5.2.0 (Platform 21)", json::parse(R"([{"text":"21,163","platform":21,"model":163},
                           {"text":"21,162","platform":21,"model":162}])")},
          {"LineA 5.1.0 (Platform 21)",
           json::parse(R"([{"text":"21,*","platform":21,"model":"*"}])")},
          {"LineB 2.0.0", json::parse(R"([{"text":"*,87","platform":"*","model":87}])")}}},
        // Platform folders in C notation; P021 and P17 are both platform 17.
        {"folder_layout.zpk",
         "folders",
         {{"LineA-5.2", json::parse(R"([{"text":"P021","platform":17,"model":"*"}])")},
          {"LineA-5.1", json::parse(R"([{"text":"P021","platform":17,"model":"*"}])")},
          {"LineB-2.0", json::parse(R"([{"text":"P0x15","platform":21,"model":"*"}])")},
          {"LineC-1.0", json::parse(R"([{"text":"P17","platform":17,"model":"*"}])")}}},
    };
    for (const auto& c : cases) {
        const test::Inspected run = Inspect(Fixture(c.fixture), true);
        EXPECT_EQ(run.code, 0) << c.fixture;
        EXPECT_EQ(run.log, L"") << c.fixture;
        ASSERT_EQ(run.events.size(), c.updates.size() + 2) << c.fixture;
        EXPECT_EQ(run.events[0]["type"], "package");
        EXPECT_EQ(run.events[0]["layout"], c.layout);
        EXPECT_EQ(run.events[0]["updates"], c.updates.size());
        for (std::size_t i = 0; i < c.updates.size(); ++i) {
            const json& update = run.events[i + 1];
            EXPECT_EQ(update["type"], "update");
            EXPECT_EQ(update["label"], c.updates[i].first) << c.fixture;
            EXPECT_EQ(update["rules"], c.updates[i].second) << c.fixture;
            for (const std::string& verdict : Verdicts(update))
                EXPECT_EQ(verdict.substr(verdict.find('=')), "=ok") << verdict;
        }
    }
    // Each member once, by its component's name, the folder layout's by their kind folders.
    const test::Inspected folders = Inspect(Fixture("folder_layout.zpk"), false);
    EXPECT_NE(folders.log.find(L"LineA-5.1\r\n  Platform folder: P021 (platform 17)\r\n"
                               L"  Bootloader: firmpack.zpk/P021/LineA/5.1/Bootloader/x/boot.bin, "
                               L"2000 bytes, CRC ok\r\nLineB-2.0"),
              std::wstring::npos)
        << folders.log;
}

// The events' types, an error's with its code.
std::vector<std::string> Kinds(const std::vector<json>& events) {
    std::vector<std::string> kinds;
    for (const json& e : events) {
        std::string kind = e["type"].get<std::string>();
        if (kind == "error") kind.append(":").append(e["code"].get<std::string>());
        kinds.push_back(kind);
    }
    return kinds;
}

std::vector<json> Updates(const std::vector<json>& events) {
    std::vector<json> updates;
    for (const json& e : events)
        if (e["type"] == "update") updates.push_back(e);
    return updates;
}

// A package that does not open says so as an update run would, and lists nothing.
TEST(PackageInspection, PackagesThatDoNotOpen) {
    const struct {
        const char* fixture;
        const wchar_t* password;
        const wchar_t* log;
        std::vector<std::string> events;
    } cases[] = {
        {"catalog_layout.zpk",
         L"not the password",
         L"[b]ERROR: Failed while initializing decompression engine[/b]\r\n",
         {"error:decompression-failed", "summary"}},
        {"catalog_missing.zpk",
         L"",
         L"Looking for updates...\r\nUpdates catalog not found\r\n[b]Invalid ZPK[/b]\r\n",
         {"error:catalog-missing", "error:package-invalid", "summary"}},
        // Refused even though no controller is connected, as an update would refuse it.
        {"catalog_unusable.zpk",
         L"",
         L"Looking for updates...\r\n[b]ini file entry missing[/b]\r\n[b]Invalid ZPK[/b]\r\n",
         {"error:catalog-entry-missing", "error:package-invalid", "summary"}},
        {"plain_first.zpk", L"", L"[b]Invalid ZPK[/b]\r\n", {"error:package-invalid", "summary"}},
    };
    for (const auto& c : cases) {
        const test::Inspected text = Inspect(Fixture(c.fixture), false, c.password);
        EXPECT_EQ(text.code, -1) << c.fixture;
        EXPECT_EQ(text.log, c.log) << c.fixture;

        // With events the log carries only the errors, each an event of its own.
        const test::Inspected events = Inspect(Fixture(c.fixture), true, c.password);
        std::wstring errors = c.log;
        const std::wstring progress = L"Looking for updates...\r\n";
        if (errors.rfind(progress, 0) == 0) errors.erase(0, progress.size());
        EXPECT_EQ(events.log, errors) << c.fixture;
        EXPECT_EQ(Kinds(events.events), c.events) << c.fixture;
        for (const json& e : events.events) {
            if (e["type"] == "error") {
                EXPECT_NE(errors.find(FromUtf8(e["message"].get<std::string>())),
                          std::wstring::npos);
            }
        }
    }
}

// A copy of the catalog fixture whose stored member lineA/app_5_2.bin has one byte changed
// past its encryption header: it decrypts, but its CRC-32 no longer matches.
std::wstring DamagedCopy() {
    std::ifstream in(std::filesystem::path(Fixture("catalog_layout.zpk")), std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string name = "lineA/app_5_2.bin";
    const std::size_t at = bytes.find(name);  // its local header comes first
    EXPECT_EQ(bytes.substr(at - 30, 4), "PK\x03\x04");
    bytes[at + name.size() + 12 + 100] ^= 0x55;
    const std::filesystem::path copy =
        std::filesystem::temp_directory_path() / "tarnwick_inspect_damaged.zpk";
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy.wstring();
}

TEST(PackageInspection, DamagedAndMissingMembersFail) {
    const std::wstring damaged = DamagedCopy();
    const test::Inspected text = Inspect(damaged, false);
    EXPECT_EQ(text.code, -1);
    // Reported as an update reports it, then listed; the others still check out.
    EXPECT_NE(text.log.find(L"[b]ERROR: Failed reading 'lineA/app_5_2.bin' from the package[/b]"
                            L"\r\n[b]  Firmware: lineA/app_5_2.bin, 720 bytes, CRC FAILED[/b]\r\n"
                            L"  Lua: lineA/main_5_2.lua, 760 bytes, CRC ok\r\n"),
              std::wstring::npos)
        << text.log;

    const test::Inspected events = Inspect(damaged, true);
    std::filesystem::remove(std::filesystem::path(damaged));
    EXPECT_EQ(events.code, -1);
    EXPECT_EQ(events.log, L"[b]ERROR: Failed reading 'lineA/app_5_2.bin' from the package[/b]\r\n");
    EXPECT_EQ(Kinds(events.events),
              (std::vector<std::string>{"package", "error:member-unreadable", "update", "update",
                                        "update", "summary"}));
    const std::vector<json> updates = Updates(events.events);
    ASSERT_EQ(updates.size(), 3u);
    EXPECT_EQ(Verdicts(updates[0]),
              (std::vector<std::string>{"Bootloader=ok", "Fonts=ok", "Firmware=FAILED", "Lua=ok",
                                        "contract=ok"}));
    EXPECT_EQ(updates[0]["components"][2]["size"], 720);
    EXPECT_EQ(Verdicts(updates[1]), std::vector<std::string>{"Firmware=ok"});

    // Members the catalog names but the archive lacks.
    const test::Inspected missing = Inspect(Fixture("damaged_members.zpk"), true);
    EXPECT_EQ(missing.code, -1);
    EXPECT_NE(missing.log.find(L"[b]ERROR: File not found in archive:'lineA/boot_5_2.bin'[/b]"),
              std::wstring::npos);
    EXPECT_EQ(missing.events[1]["code"], "member-missing");
    const std::vector<json> lacking = Updates(missing.events);
    ASSERT_EQ(lacking.size(), 3u);
    EXPECT_EQ(Verdicts(lacking[0]),
              (std::vector<std::string>{"Bootloader=missing", "Fonts=missing", "Firmware=ok",
                                        "Lua=missing", "contract=missing"}));
    EXPECT_TRUE(lacking[0]["components"][0]["size"].is_null());
}

// Labels, rules and member names come from the package: the console shows their control
// characters as \xNN, so none clears the screen or sets the title; events carry them as they are.
TEST(PackageInspection, PackageTextReachesTheConsoleEscaped) {
    const std::wstring member =
        L"lineA/\x1b]0;owned\x07"
        L"app.bin";
    const test::Inspected text = Inspect(Fixture("label_escapes.zpk"), false);
    EXPECT_EQ(text.code, 0) << text.log;
    EXPECT_EQ(text.log.find_first_of(L"\x07\x1b\x7f\x9b"), std::wstring::npos) << text.log;
    EXPECT_NE(text.log.find(L"\r\nLine\\x1B[2J\\x1B[HA 5.2\\x7F\r\n"
                            L"  Rules (platform,model): 21,\\x9B163\r\n"
                            L"  Firmware: lineA/\\x1B]0;owned\\x07app.bin, 960 bytes, CRC ok\r\n"),
              std::wstring::npos)
        << text.log;

    const test::Inspected events = Inspect(Fixture("label_escapes.zpk"), true);
    EXPECT_EQ(events.code, 0);
    const std::vector<json> updates = Updates(events.events);
    ASSERT_EQ(updates.size(), 1u);
    EXPECT_EQ(updates[0]["label"], ToUtf8(L"Line\x1b[2J\x1b[HA 5.2\x7f"));
    EXPECT_EQ(updates[0]["rules"][0]["text"], ToUtf8(L"21,\x9b"
                                                     L"163"));
    EXPECT_EQ(updates[0]["components"][0]["member"], ToUtf8(member));
}

// Every member must be encrypted, not only the first: one that is not is named and fails the
// inspection, though it reads back intact.
TEST(PackageInspection, UnencryptedMemberFails) {
    const std::wstring error =
        L"[b]ERROR: 'lineA/app_5_2.bin' in the package is not encrypted[/b]\r\n";
    const test::Inspected text = Inspect(Fixture("plain_member.zpk"), false);
    EXPECT_EQ(text.code, -1);
    EXPECT_NE(text.log.find(L"3 update(s)\r\n" + error + L"LineA 5.2.0"), std::wstring::npos)
        << text.log;
    EXPECT_NE(text.log.find(L"  Firmware: lineA/app_5_2.bin, 720 bytes, CRC ok\r\n"),
              std::wstring::npos);

    const test::Inspected events = Inspect(Fixture("plain_member.zpk"), true);
    EXPECT_EQ(events.code, -1);
    EXPECT_EQ(events.log, error);
    EXPECT_EQ(Kinds(events.events),
              (std::vector<std::string>{"package", "error:package-unencrypted", "update", "update",
                                        "update", "summary"}));
}

}  // namespace
}  // namespace tw
