// The backup file a restore reads: what is refused before anything is written, and how it is
// said.
#include "backup/restore_file.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backup_fixtures.h"
#include "base/files.h"

namespace tw {
namespace {

using test::ControllerInfo;
using Messages = std::vector<std::pair<int, std::wstring>>;

struct Restore {
    test::TempFolder folder;
    test::RecordingLog log;
    ContractDocument doc;
    std::wstring Write(const std::string& text) {
        std::ofstream(folder.path() / "unit.zbk", std::ios::binary) << text;
        return folder.File("unit.zbk");
    }
    RestoreFileResult Load(const std::wstring& path) {
        return LoadRestoreDocument(log, ControllerInfo(21, 163, 3), 0, path, doc);
    }
};

// A backup file of the controller (platform 21, model 163, database revision 3).
std::string BackupWith(const std::string& points) {
    return R"({ "device" : { "model" : "163", "db_rev" : "3", "db_points" : [ )" + points +
           " ] } }";
}

std::string PointOf(const std::string& id, const std::string& name, const std::string& type,
                    const std::string& value) {
    return R"({ "id" : ")" + id + R"(", "name" : { "English" : ")" + name + R"(" }, "type" : ")" +
           type + R"(", "value" : ")" + value +
           R"(", "model_numbers" : [ "163" ], "platforms" : [ "21" ], "added_in_db_rev" : "1" })";
}

TEST(RestoreFileTest, ReadingStopsAtTheLimitAndAtWhatIsNoRegularFile) {
    test::TempFolder folder;
    const struct {
        const char* what;
        std::string contents;  // written to the file; none: the folder itself
        bool read;
        bool tooLarge;
        FileKind kind;
    } cases[] = {
        {"at the limit", "12345678", true, false, FileKind::Regular},
        {"empty", "", true, false, FileKind::Regular},
        {"one byte more", "123456789", false, true, FileKind::Regular},
        {"a directory", {}, false, false, FileKind::Folder},
    };
    for (const auto& c : cases) {
        std::wstring path = folder.path().wstring();
        if (c.kind == FileKind::Regular) {
            path = folder.File("unit.zbk");
            std::ofstream(folder.path() / "unit.zbk", std::ios::binary) << c.contents;
        }
        std::string text = "stale";
        ReadRefusal refusal;
        EXPECT_EQ(ReadWholeFile(path, 8, text, refusal), c.read) << c.what;
        EXPECT_EQ(text, c.read ? c.contents : "") << c.what;
        EXPECT_EQ(refusal.tooLarge, c.tooLarge) << c.what;
        EXPECT_EQ(refusal.kind, c.kind) << c.what;
        EXPECT_TRUE(refusal.reason.empty()) << c.what;
    }
    std::string text;
    ReadRefusal refusal;
    EXPECT_FALSE(ReadWholeFile(folder.File("none.zbk"), 8, text, refusal));
    EXPECT_FALSE(refusal.reason.empty());

    Restore r;
    const RestoreFileResult folderResult = r.Load(r.folder.path().wstring());
    EXPECT_FALSE(folderResult.opened);
    EXPECT_EQ(folderResult.reason, L"a directory, not a regular file");
    EXPECT_TRUE(r.log.entries.empty());
}

// A text that is no backup document says where it fails, and never that the file is of
// another model; nothing of it is kept.
TEST(RestoreFileTest, BrokenFilesSayWhereTheyFail) {
    const std::string deep = R"({ "device" : )" + std::string(1001, '[');
    const struct {
        const char* what;
        std::string text;
        std::wstring says;  // after "ERROR: <path> is not a backup file: "
    } cases[] = {
        {"empty", "",
         L"syntax error at line 1, column 1 (unexpected end of input; expected '[', '{', or a "
         L"literal)"},
        {"random bytes", "\x8f\x02\xff\x10zz",
         L"syntax error at line 1, column 1 (invalid literal)"},
        {"cut short", "{\n\t\"device\" : {\n\t\t\"db_points\" : [ {\n",
         L"syntax error at line 4, column 1 (unexpected end of input; expected string literal)"},
        // Columns count the file's own bytes: a dropped comma and a raw tab before the fault.
        {"after what the reader mends", "{ \"a\" : [ 1, ], \"b\" : @ }",
         L"syntax error at line 1, column 23 (invalid literal)"},
        {"after a raw tab", "{ \"a\" : [ 1 ],\n  \"b\" : \"x\ty\", \"c\" : @ }",
         L"syntax error at line 2, column 22 (invalid literal)"},
        {"nested too deep", deep,
         L"syntax error at line 1, column 1013 (nested deeper than 1000 levels)"},
        {"number beyond a double", R"({ "device" : 1e400 })",
         L"syntax error at line 1, column 18 (number overflow parsing '1e400')"},
        {"array", "[ 1, 2 ]", L"holds no points"},
        {"no points", R"({ "device" : { "model" : "163", "db_rev" : "3" } })", L"holds no points"},
        {"point of the wrong layout", BackupWith(R"({ "id" : "0x2101", "value" : 5 })"),
         L"holds no points"},
        // Where the text after the document starts, in the file's own lines and bytes.
        {"a second closing brace", BackupWith("") + "\n}\n",
         L"text follows the document at line 2, column 1"},
        {"a second document after a comment", BackupWith("") + " /* copy */ " + BackupWith(""),
         L"text follows the document at line 1, column 83"},
        {"a word", BackupWith(PointOf("0x2101", "Heating setpoint", "INT16", "5")) + "\n\t  end",
         L"text follows the document at line 2, column 4"},
    };
    for (const auto& c : cases) {
        Restore r;
        const std::wstring path = r.Write(c.text);
        const RestoreFileResult result = r.Load(path);
        EXPECT_TRUE(result.opened) << c.what;
        EXPECT_FALSE(result.parsed) << c.what;
        EXPECT_FALSE(result.tests.Passed()) << c.what;
        EXPECT_EQ(r.log.Messages(),
                  (Messages{{2, L"ERROR: " + path + L" is not a backup file: " + c.says}}))
            << c.what;
        EXPECT_TRUE(r.doc.points.empty() && r.doc.languages.empty() && r.doc.model == 0) << c.what;
    }
}

// A backup of a controller that gave none of its points: it loads, and a restore of it has
// nothing to write. Blanks and comments after it are no text.
TEST(RestoreFileTest, AnEmptyListOfPointsLoads) {
    for (const std::string& text : {BackupWith(""), BackupWith("") + "\n\n// kept\n \t",
                                    "\xEF\xBB\xBF" + BackupWith("") + "\r\n"}) {
        Restore r;
        const RestoreFileResult result = r.Load(r.Write(text));
        EXPECT_TRUE(result.opened && result.parsed) << text;
        EXPECT_TRUE(result.tests.Passed()) << text;
        EXPECT_TRUE(r.log.entries.empty()) << text;
        EXPECT_EQ(r.doc.model, 163u) << text;
        EXPECT_TRUE(r.doc.points.empty() && r.doc.pointsWithoutValue.empty()) << text;
    }
}

// What a backup file never holds is refused with the file and the point named on one line, and
// nothing of the kind is dropped or taken for something else. A point of another controller
// is never written: only its value's form is held against it.
TEST(RestoreFileTest, PointsAFileCannotHoldAreNamedOneLineEach) {
    const std::string good = PointOf("0x2100", "Display units", "ENUM8", "1");
    const std::string otherModel =
        R"({ "id" : "0x2101", "name" : { "English" : "Other" }, "type" : "UINT9", "value" : "5",)"
        R"( "model_numbers" : [ "162" ], "platforms" : [ "21" ] })";
    auto withValue = [](const std::string& json) {
        std::string point = PointOf("0x2101", "Heating setpoint", "INT16", "@");
        return point.replace(point.find("\"@\""), 3, json);
    };
    const struct {
        const char* what;
        std::string points;
        std::wstring says;  // after "ERROR: <path>: point "
    } cases[] = {
        {"unknown type", PointOf("0x2104", "Backlight", "UINT9", "9"),
         L"0x2104 (Backlight) has the type \"UINT9\", which is no point type"},
        {"empty type", PointOf("0x2104", "Backlight", "", "9"),
         L"0x2104 (Backlight) has the type \"\", which is no point type"},
        {"same id twice",
         PointOf("0x2101", "Heating setpoint", "INT16", "5") + "," +
             PointOf("8449", "Again", "INT16", "6"),
         L"8449 (Again) appears more than once"},
        {"same id twice, once without a value",
         PointOf("0x2101", "Heating setpoint", "INT16", "5") + "," +
             R"({ "id" : "0x2101", "name" : { "English" : "Bare" }, "type" : "INT16",)"
             R"( "model_numbers" : [ "163" ], "platforms" : [ "21" ] })",
         L"0x2101 (Bare) appears more than once"},
        {"number", withValue("5"),
         L"0x2101 (Heating setpoint) has the value 5, not a decimal number in quotes"},
        {"negative number", withValue("-5"),
         L"0x2101 (Heating setpoint) has the value -5, not a decimal number in quotes"},
        {"boolean", withValue("true"),
         L"0x2101 (Heating setpoint) has the value true, not a decimal number in quotes"},
        {"array", withValue(R"([ "5" ])"),
         L"0x2101 (Heating setpoint) has the value [\"5\"], not a decimal number in quotes"},
        {"object", withValue(R"({ "v" : "5" })"),
         L"0x2101 (Heating setpoint) has the value {\"v\":\"5\"}, not a decimal number in quotes"},
    };
    for (const auto& c : cases) {
        Restore r;
        const std::wstring path = r.Write(BackupWith(good + "," + otherModel + "," + c.points));
        const RestoreFileResult result = r.Load(path);
        EXPECT_TRUE(result.opened && result.parsed) << c.what;
        EXPECT_FALSE(result.tests.valuesValid) << c.what;
        EXPECT_FALSE(result.tests.Passed()) << c.what;
        EXPECT_EQ(
            r.log.Messages(),
            (Messages{{2, L"ERROR: " + path + L": point " + c.says + L"; nothing was written"}}))
            << c.what;
        EXPECT_EQ(r.log.Text().substr(r.log.Text().size() - 2), L"\r\n") << c.what;
    }
    // Without them the same file restores.
    Restore r;
    ASSERT_TRUE(r.Load(r.Write(BackupWith(good + "," + otherModel))).tests.Passed());
    EXPECT_TRUE(r.log.entries.empty());
    EXPECT_EQ(r.doc.points.size(), 1u);
}

// One line per point that cannot be written as the file holds it, and the restore refused; the
// file's text is shown without control characters and cut when long.
TEST(RestoreFileTest, InvalidValuesRefuseTheWholeFileWithAList) {
    Restore r;
    const std::string points = PointOf("0x2100", "Good", "UINT8", "30") + "," +
                               PointOf("0x2101", "Heating setpoint", "INT16", "70000") + "," +
                               PointOf("0x12102", "Offset", "INT16", "5") + "," +
                               PointOf("0x2103", "Mode\\u001b[2J", "ENUM8", "\\u001b[31m") + "," +
                               PointOf("0x2104", "Long", "UINT8", std::string(50, '7'));
    const std::wstring path = r.Write(BackupWith(points));
    const RestoreFileResult result = r.Load(path);
    EXPECT_TRUE(result.opened && result.parsed);
    EXPECT_TRUE(result.tests.sameModel && result.tests.notNewer && result.tests.passwordAccepted);
    EXPECT_FALSE(result.tests.valuesValid);
    EXPECT_FALSE(result.tests.Passed());
    EXPECT_FALSE(CheckRestoreTests(r.doc, ControllerInfo(21, 163, 3), 0).Passed());
    EXPECT_EQ(r.log.Messages(),
              (Messages{
                  {2, L"ERROR: " + path +
                          L" holds 4 point(s) that cannot be restored; nothing was written:"},
                  {2, L"0x2101 (Heating setpoint): value \"70000\", out of range for INT16"},
                  {2, L"0x12102 (Offset): value \"5\", not a 16-bit point id"},
                  {2, L"0x2103 (Mode?[2J): value \"?[31m\", not a number"},
                  {2, L"0x2104 (Long): value \"" + std::wstring(40, L'7') +
                          L"...\", out of range for UINT8"},
              }));
    // Every line ends, the last one too.
    EXPECT_EQ(r.log.entries.size(), 2 * r.log.Messages().size());
    EXPECT_EQ(r.log.entries.back().second, L"\r\n");
}

}  // namespace
}  // namespace tw
