/*
 * Checks the backup writer against a fixed styled JSON layout: tabs for indentation, " : " between
 * key and value, keys in sorted order, and only points that hold a value. Text escaping is
 * compared with jsoncpp's styled writer, including malformed UTF-8. The written text must load
 * back through LoadContractText with the same points. Saving to disk must replace an existing file
 * completely, log the point count, and on failure return a message while leaving what was there.
 * SampleBackupDocument is the in-memory twin of kSampleBackup and feeds most tests.
 */
#include "backup/backup_file.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "backup/json_text.h"
#include "backup_fixtures.h"
#include "base/files.h"
#include "base/text_format.h"
#include "test_paths.h"

namespace tw {
namespace {

using test::ControllerInfo;

// Model 163, database revision 3, firmware 4.2.17, contract 1.4, one point read as 65531.
const char kSampleBackup[] =
    "{\n"
    "\t\"contract_version\" : \"1.4\",\n"
    "\t\"device\" : \n"
    "\t{\n"
    "\t\t\"db_points\" : \n"
    "\t\t[\n"
    "\t\t\t{\n"
    "\t\t\t\t\"added_in_db_rev\" : \"1\",\n"
    "\t\t\t\t\"category_groups\" : \n"
    "\t\t\t\t[\n"
    "\t\t\t\t\t\"setpoints\"\n"
    "\t\t\t\t],\n"
    "\t\t\t\t\"id\" : \"0x2101\",\n"
    "\t\t\t\t\"model_numbers\" : \n"
    "\t\t\t\t[\n"
    "\t\t\t\t\t\"162\",\n"
    "\t\t\t\t\t\"163\"\n"
    "\t\t\t\t],\n"
    "\t\t\t\t\"name\" : \n"
    "\t\t\t\t{\n"
    "\t\t\t\t\t\"English\" : \"Occupied heating setpoint\"\n"
    "\t\t\t\t},\n"
    "\t\t\t\t\"platforms\" : \n"
    "\t\t\t\t[\n"
    "\t\t\t\t\t\"21\"\n"
    "\t\t\t\t],\n"
    "\t\t\t\t\"type\" : \"INT16\",\n"
    "\t\t\t\t\"value\" : \"65531\"\n"
    "\t\t\t}\n"
    "\t\t],\n"
    "\t\t\"db_rev\" : \"3\",\n"
    "\t\t\"model\" : \"163\"\n"
    "\t},\n"
    "\t\"firmware_revision\" : \"4.2.17\",\n"
    "\t\"languages\" : \n"
    "\t[\n"
    "\t\t{\n"
    "\t\t\t\"categories\" : \n"
    "\t\t\t[\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\t\"group\" : \"display\",\n"
    "\t\t\t\t\t\"name\" : \"Display\"\n"
    "\t\t\t\t},\n"
    "\t\t\t\t{\n"
    "\t\t\t\t\t\"group\" : \"setpoints\",\n"
    "\t\t\t\t\t\"name\" : \"Setpoints\"\n"
    "\t\t\t\t}\n"
    "\t\t\t],\n"
    "\t\t\t\"name\" : \"English\"\n"
    "\t\t}\n"
    "\t],\n"
    "\t\"tarnwick_revision\" : \"3.2.0-37-5v45a5z\"\n"
    "}\n";

// Builds the document that, with ControllerInfo(21, 163, 3), must write exactly kSampleBackup; the
// firmware and tarnwick revisions in that text are not set here.
ContractDocument SampleBackupDocument() {
    ContractDocument doc;
    doc.contractVersion = L"1.4";
    doc.model = 163;
    doc.databaseRevision = 3;
    // Categories are inserted as setpoints and then display, but the text lists display first, so
    // the output order follows the keys and not the insertion order.
    LanguageRecord english{L"English", {}};
    english.categories[L"setpoints"] = {L"setpoints", L"Setpoints"};
    english.categories[L"display"] = {L"display", L"Display"};
    doc.languages[L"English"] = english;
    PointRecord p;
    p.id = 0x2101;
    p.name = L"Occupied heating setpoint";
    p.hasValue = true;
    p.type = PointType::Int16;
    // 65531 is kept as the raw 16-bit value of an INT16 point and written back as the unsigned
    // text "65531".
    p.value = 65531;
    p.categoryGroups = {L"setpoints"};
    p.platforms = {21};
    p.modelNumbers = {162, 163};
    p.addedInDbRevision = 1;
    doc.points[p.id] = p;
    return doc;
}

// Reads up to 1 << 20 bytes. A failed read is reported through EXPECT_TRUE, and whatever text
// holds is still returned.
std::string ReadFile(const std::wstring& path) {
    std::string text;
    ReadRefusal why;
    EXPECT_TRUE(ReadWholeFile(path, 1 << 20, text, why));
    return text;
}

TEST(BackupFileTest, WritesTheStyledTextByteForByte) {
    std::ostringstream out;
    ASSERT_TRUE(WriteBackupDocument(out, SampleBackupDocument(), ControllerInfo(21, 163, 3)));
    EXPECT_EQ(out.str(), kSampleBackup);
}

// Without a value, the only point is dropped and the list collapses to "[]" on the db_points line.
TEST(BackupFileTest, WritesOnlyPointsWithAValue) {
    ContractDocument doc = SampleBackupDocument();
    doc.points.at(0x2101).hasValue = false;
    std::string text = BackupFileText(doc, ControllerInfo(21, 163, 3));
    EXPECT_NE(text.find("\t\t\"db_points\" : [],\n"), std::string::npos) << text;

    // The new point has id 0x2A, value 0 and no categories; its id must be written as four hex
    // digits, "0x002A", and its empty group list as "[]".
    PointRecord small = doc.points.at(0x2101);
    small.id = 0x2A;
    small.hasValue = true;
    small.value = 0;
    small.categoryGroups.clear();
    doc.points[0x2A] = small;
    text = BackupFileText(doc, ControllerInfo(21, 163, 3));
    EXPECT_NE(text.find("\"id\" : \"0x002A\""), std::string::npos);
    EXPECT_NE(text.find("\"category_groups\" : [],"), std::string::npos);
    // 0x2101 still has no value, so only the new point is written.
    EXPECT_EQ(text.find("0x2101"), std::string::npos);
}

TEST(BackupFileTest, EscapesTextAsTheStyledWriterDoes) {
    // Expected forms as jsoncpp 1.9.5's toStyledString writes them for the same bytes.
    const std::pair<std::string, std::string> cases[] = {
        {"a\"b\\c/d\te\nf\r\b\f", R"(a\"b\\c/d\te\nf\r\b\f)"},
        {"\x01\x1f\x7f", "\\u0001\\u001f\x7f"},
        {"Fran\xC3\xA7"
         "ais \xC2\xB0"
         "C \xE2\x82\xAC",
         R"(Fran\u00e7ais \u00b0C \u20ac)"},
        {"\xF0\x9F\x98\x80", R"(\ud83d\ude00)"},  // above U+FFFF: a surrogate pair
        // Bytes that are not UTF-8, as that writer decodes them.
        {"\xFF\xFE", R"(\ufffd\ufffd)"},
        {"\xC3(", R"(\u00e8)"},
        {"\xE2\x82", R"(\ufffd\ufffd)"},
        {"\xC0\x80", R"(\ufffd)"},
        {"\xED\xA0\x80", R"(\ufffd)"},
        {"\xF4\x90\x80\x80", R"(\ud800\udc00)"},
    };
    // A bare string is written quoted and followed by a newline, as the styled writer ends its
    // output.
    for (const auto& [text, escaped] : cases)
        EXPECT_EQ(StyledJsonText(nlohmann::json(text)), "\"" + escaped + "\"\n") << escaped;
}

// A contract with French and Spanish names, backed up: the file must equal, byte for byte, what
// jsoncpp's toStyledString wrote for the same document (the fixture).
TEST(BackupFileTest, NamesOutsideAsciiAreWrittenAsTheOriginalWritesThem) {
    ContractDocument doc = SampleBackupDocument();
    doc.languages[L"Français"] = {L"Français",
                                  {{L"display", {L"display", L"Affichage"}},
                                   {L"setpoints", {L"setpoints", L"Réglages été"}}}};
    doc.languages[L"Español"] = {L"Español",
                                 {{L"display", {L"display", L"Pantalla"}},
                                  {L"setpoints", {L"setpoints", L"Consignas año"}}}};
    doc.points.at(0x2101).name = L"Consigne chauffage occupé (°C)";
    // Stops early if the fixture could not be read, instead of comparing against empty text.
    const std::string expected =
        ReadFile(FromUtf8(test::SourceDir() + "/tests/backup/fixtures/french_spanish.zbk"));
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(BackupFileText(doc, ControllerInfo(21, 163, 3)), expected);
}

// The added point is a CharStr with value 0, two platforms and a category outside ASCII, so the
// round trip covers more than the sample's one INT16 point.
TEST(BackupFileTest, WriteThenLoadGivesTheSamePoints) {
    ContractDocument doc = SampleBackupDocument();
    doc.languages[L"Français"] = {L"Français", {{L"réglages", {L"réglages", L"Réglages été"}}}};
    PointRecord p = doc.points.at(0x2101);
    p.id = 0x3001;
    p.name = L"Température de consigne";
    p.type = PointType::CharStr;
    p.value = 0;
    p.categoryGroups = {L"réglages", L"setpoints"};
    p.platforms = {7, 21};
    p.modelNumbers = {163};
    doc.points[p.id] = p;

    ContractDocument loaded;
    ASSERT_TRUE(LoadContractText(BackupFileText(doc, ControllerInfo(21, 163, 3)), loaded,
                                 ControllerInfo(21, 163, 3)));
    EXPECT_EQ(loaded.model, 163u);
    EXPECT_EQ(loaded.databaseRevision, 3u);
    EXPECT_EQ(loaded.contractVersion, L"1.4");
    EXPECT_EQ(loaded.firmwareRevision, L"4.2.17");
    EXPECT_EQ(loaded.tarnwickRevision, L"3.2.0-37-5v45a5z");
    EXPECT_EQ(loaded.languages.at(L"Français").categories.at(L"réglages").name, L"Réglages été");
    ASSERT_EQ(loaded.points.size(), 2u);
    // Every original point must come back with hasValue set, since only points with a value are
    // written.
    for (const auto& [id, expected] : doc.points) {
        const PointRecord& got = loaded.points.at(id);
        EXPECT_EQ(got.name, expected.name);
        EXPECT_TRUE(got.hasValue);
        EXPECT_EQ(got.value, expected.value);
        EXPECT_EQ(got.type, expected.type);
        EXPECT_EQ(got.categoryGroups, expected.categoryGroups);
        EXPECT_EQ(got.platforms, expected.platforms);
        EXPECT_EQ(got.modelNumbers, expected.modelNumbers);
        EXPECT_EQ(got.addedInDbRevision, expected.addedInDbRevision);
    }
}

// The old file is longer than the new text, so a byte-for-byte match proves that it was replaced
// completely and not just overwritten from the start.
TEST(BackupFileTest, SaveWritesTheFileAndLogsTheCount) {
    test::TempFolder folder;
    test::RecordingLog log;
    std::wstring path = folder.File("unit.zbk");
    {
        std::ofstream(std::filesystem::path(path))
            << "an older backup that is longer than the new one";
    }
    SaveResult r = SaveBackupFile(log, SampleBackupDocument(), ControllerInfo(21, 163, 3), path);
    ASSERT_TRUE(r.saved) << ToUtf8(r.message.Resolve());
    EXPECT_EQ(ReadFile(path), kSampleBackup);
    // The count and the line break are logged as two separate entries; the folder afterwards holds
    // only unit.zbk, so no other file is left beside it.
    EXPECT_EQ(log.entries,
              (std::vector<std::pair<int, std::wstring>>{{0, L"1 point(s) saved"}, {0, L"\r\n"}}));
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"unit.zbk"});

    // A document with no points is still saved, and the count says 0.
    ContractDocument none = SampleBackupDocument();
    none.points.clear();
    log.entries.clear();
    ASSERT_TRUE(SaveBackupFile(log, none, ControllerInfo(21, 163, 3), path).saved);
    // Messages() is compared without the separate line-break entry that entries showed above.
    EXPECT_EQ(log.Messages(),
              (std::vector<std::pair<int, std::wstring>>{{0, L"0 point(s) saved"}}));
}

TEST(BackupFileTest, FailedSaveReportsWhyAndKeepsWhatWasThere) {
    test::TempFolder folder;
    test::RecordingLog log;
    // The rename cannot replace a folder: the folder and its content stay, no partial file remains.
    std::filesystem::create_directory(folder.path() / "taken.zbk");
    std::ofstream(folder.path() / "taken.zbk" / "inside") << "keep";
    std::wstring path = folder.File("taken.zbk");
    SaveResult r = SaveBackupFile(log, SampleBackupDocument(), ControllerInfo(21, 163, 3), path);
    EXPECT_FALSE(r.saved);
    EXPECT_EQ(r.message.Resolve(), L"ERROR: Backup file " + path + L" is a folder, not a file");
    EXPECT_TRUE(std::filesystem::is_directory(folder.path() / "taken.zbk"));
    EXPECT_EQ(ReadFile(folder.File("taken.zbk/inside")), "keep");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"taken.zbk"});

    // The parent folder does not exist. Only the fixed start of the message is checked, followed
    // by ": " and at least one more character of the system's reason.
    path = folder.File("missing/unit.zbk");
    r = SaveBackupFile(log, SampleBackupDocument(), ControllerInfo(21, 163, 3), path);
    EXPECT_FALSE(r.saved);
    const std::wstring start = L"ERROR: Backup file " + path +
                               L" cannot be created in the folder " + folder.File("missing");
    const std::wstring message = r.message.Resolve();
    EXPECT_EQ(message.rfind(start + L": ", 0), 0u) << ToUtf8(message);
    EXPECT_GT(message.size(), start.size() + 2);
    // Neither failed save wrote to the log; the reason reaches the caller only through the
    // result's message.
    EXPECT_TRUE(log.entries.empty());
}

}  // namespace
}  // namespace tw
