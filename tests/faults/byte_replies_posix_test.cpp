// A controller that answers its 8-bit points with one data byte B: the backup holds B x 256,
// and that backup must restore to the controller it came from, in virtual time against the
// in-process simulator.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "fault_jobs.h"

namespace tw {
namespace {

// An INT16 answered in two bytes, and a UINT8, an INT8 and a BOOLEAN answered in one.
constexpr char kContract[] = R"({
    "contract_version" : "2.0",
    "languages" : [ { "name" : "English",
                      "categories" : [ { "name" : "All", "group" : "all" } ] } ],
    "device" : { "model" : "", "db_rev" : "", "db_points" : [
        { "id" : "0x2101", "name" : { "English" : "Heating setpoint" }, "type" : "INT16",
          "model_numbers" : [ "163" ], "platforms" : [ "21" ], "category_groups" : [ "all" ],
          "added_in_db_rev" : "1" },
        { "id" : "0x2104", "name" : { "English" : "Backlight" }, "type" : "UINT8",
          "model_numbers" : [ "163" ], "platforms" : [ "21" ], "category_groups" : [ "all" ],
          "added_in_db_rev" : "1" },
        { "id" : "0x2106", "name" : { "English" : "Sensor offset" }, "type" : "INT8",
          "model_numbers" : [ "163" ], "platforms" : [ "21" ], "category_groups" : [ "all" ],
          "added_in_db_rev" : "1" },
        { "id" : "0x2107", "name" : { "English" : "Buzzer" }, "type" : "BOOLEAN",
          "model_numbers" : [ "163" ], "platforms" : [ "21" ], "category_groups" : [ "all" ],
          "added_in_db_rev" : "1" } ] }
})";

using Points = std::map<std::uint16_t, std::uint16_t>;

// The byte each 8-bit point holds: 7, -5 and true.
const Points kHeld = {{0x2101, 4166}, {0x2104, 7}, {0x2106, 0xFB}, {0x2107, 1}};
// What the backup of it holds: each byte as the high byte of its word.
const Points kBackedUp = {{0x2101, 4166}, {0x2104, 0x0700}, {0x2106, 0xFB00}, {0x2107, 0x0100}};

sim::Profile ByteController(const Points& points) {
    sim::Profile p;
    p.points = points;
    p.bytePoints = {0x2104, 0x2106, 0x2107};
    return p;
}

TEST(ByteReplies, BackupRestoresToTheControllerItCameFrom) {
    test::TempFolder dir;
    const std::string catalog =
        "[Product_Lists]\nList_1=LineA\n[LineA]\nVersion_1=A52\n"
        "[A52]\nPlatform_Model_1=21,163\nLabel=LineA 5.2.0\nFirmware=lineA/app.bin\n"
        "BackupRestoreContract=lineA/contract.json\n";
    const std::wstring package = FromUtf8(test::MakeCatalogPackage(
        dir.path().string(), catalog,
        {{"lineA/app.bin", test::Firmware()}, {"lineA/contract.json", kContract}}));
    const std::wstring file = dir.File("room.zbk");

    CommandLineOptions backup;
    backup.package = package;
    backup.groups = L"*";
    backup.backupFile = file;
    const test::Outcome saved = test::RunJob(ByteController(kHeld), backup);
    test::ExpectGolden(saved, "backup");
    ASSERT_EQ(saved.code, 0) << saved.log;
    std::ifstream in{std::filesystem::path(file)};
    const std::string text{std::istreambuf_iterator<char>(in), {}};
    ContractDocument doc;
    ASSERT_TRUE(LoadBackupText(text, doc, test::ControllerInfo(21, 163, 3)));
    EXPECT_TRUE(doc.invalidPoints.empty());
    Points values;
    for (const auto& [id, p] : doc.points) values[static_cast<std::uint16_t>(id)] = p.value;
    EXPECT_EQ(values, kBackedUp);

    // The controller as it was backed up, and as it is after someone changed it.
    const Points changed = {{0x2101, 4000}, {0x2104, 3}, {0x2106, 0x05}, {0x2107, 0}};
    const struct {
        const char* title;
        Points controller;
        bool preview;
        const char* says;
    } rows[] = {
        {"restore to the same controller", kHeld, false, "Restore procedure finished"},
        {"restore to the controller changed since", changed, false, "Restore procedure finished"},
        {"preview against the same controller", kHeld, true,
         "Restore preview: 0 of 4 selected point(s) would change; nothing was written"},
        // Information only: the values read and written are the words, marked.
        {"preview against the controller changed since", changed, true,
         "Backlight (0x2104): controller 768 (outside the usual range of UINT8), file 1792 "
         "(outside the usual range of UINT8)"},
    };
    for (const auto& row : rows) {
        CommandLineOptions restore;
        restore.package = package;
        restore.groups = L"*";
        restore.restoreFile = file;
        restore.preview = row.preview;
        const test::Outcome r = test::RunJob(ByteController(row.controller), restore);
        test::ExpectGolden(r, row.title);
        EXPECT_EQ(r.code, 0) << row.title << "\n" << r.log;
        EXPECT_NE(r.log.find(row.says), std::string::npos) << row.title << "\n" << r.log;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> writes;
        for (const sim::PointWrite& w : r.summary.pointWrites) {
            EXPECT_EQ(w.status, 0) << row.title;
            writes.emplace_back(w.address, w.value);
        }
        std::vector<std::pair<std::uint16_t, std::uint16_t>> expected;
        if (!row.preview)
            for (int cycle = 0; cycle < 2; ++cycle)
                expected.insert(expected.end(), kBackedUp.begin(), kBackedUp.end());
        EXPECT_EQ(writes, expected) << row.title;
        // The controller holds what it held when it was backed up.
        EXPECT_EQ(r.points, row.preview ? row.controller : kHeld) << row.title;
    }
}

}  // namespace
}  // namespace tw
