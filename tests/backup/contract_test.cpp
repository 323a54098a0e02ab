/*
 * Tests the contract reader. LoadContractDocument and LoadContractText parse lenient JSON into a
 * ContractDocument and keep only the points whose platform, model and database revision fit the
 * ControllerInfo given. The checks cover parsing of numeric strings, type names, the rules for
 * repeated ids and names, the strict 16-bit check that fills invalidPoints, the reader's leniency
 * and nesting limit, refusal of malformed text, reset, and UTF-16 ordering. WithPoints and Point
 * build small documents, so each case changes just one member.
 */
#include "backup/contract.h"

#include <gtest/gtest.h>

#include <optional>
#include <sstream>

#include "backup/backup_file.h"
#include "backup_fixtures.h"
#include "base/text_format.h"

namespace tw {
namespace {

using test::ControllerInfo;

// A document with the given point objects for platform 21, model 163.
std::string WithPoints(const std::string& points) {
    return R"({ "device" : { "model" : "163", "db_rev" : "3", "db_points" : [ )" + points +
           " ] } }";
}

// The defaults (UINT16, model 163, platform 21, added in revision 3) fit ControllerInfo(21, 163,
// 3), so such a point is kept. `extra` follows the defaults, and a repeated member takes its last
// value, so `extra` overrides a default.
std::string Point(const std::string& id, const std::string& extra = "") {
    return R"({ "id" : ")" + id + R"(", "name" : { "English" : "P)" + id +
           R"(" }, "type" : "UINT16", "model_numbers" : [ "163" ], "platforms" : [ "21" ],
              "category_groups" : [ "g" ], "added_in_db_rev" : "3" )" +
           extra + " }";
}

TEST(ContractTest, SampleContractKeepsOnlyThePointsOfTheController) {
    ContractDocument doc;
    std::istringstream in(test::kSampleContract);
    ASSERT_TRUE(LoadContractDocument(in, doc, ControllerInfo(21, 163, 3)));

    EXPECT_EQ(doc.contractVersion, L"1.4");
    EXPECT_EQ(doc.model, 0u);
    EXPECT_EQ(doc.databaseRevision, 0u);
    ASSERT_EQ(doc.languages.size(), 2u);
    EXPECT_EQ(doc.languages.at(L"English").categories.at(L"setpoints").name, L"Setpoints");
    EXPECT_EQ(doc.languages.at(L"Français").categories.at(L"display").name, L"Affichage");
    ASSERT_EQ(doc.points.size(), 1u);  // 0x2140 arrived in database revision 4
    const PointRecord& p = doc.points.at(0x2101);
    EXPECT_EQ(p.id, 0x2101u);
    EXPECT_EQ(p.name, L"Occupied heating setpoint");
    EXPECT_EQ(p.type, PointType::Int16);
    EXPECT_FALSE(p.hasValue);
    EXPECT_EQ(p.value, 0);
    EXPECT_EQ(p.categoryGroups, std::vector<std::wstring>{L"setpoints"});
    EXPECT_EQ(p.modelNumbers, (std::vector<std::uint32_t>{162, 163}));
    EXPECT_EQ(p.platforms, std::vector<std::uint32_t>{21});
    EXPECT_EQ(p.addedInDbRevision, 1u);

    // Revision 4 also admits 0x2140. Model 162 keeps only the point listing 162. Platform 0
    // matches no point.
    ASSERT_TRUE(LoadContractText(test::kSampleContract, doc, ControllerInfo(21, 163, 4)));
    EXPECT_EQ(doc.points.size(), 2u);
    ASSERT_TRUE(LoadContractText(test::kSampleContract, doc, ControllerInfo(21, 162, 9)));
    EXPECT_EQ(doc.points.size(), 1u);
    ASSERT_TRUE(LoadContractText(test::kSampleContract, doc,
                                 ControllerInfo(0, 0, 9)));  // not identified yet
    EXPECT_TRUE(doc.points.empty());
}

// The base comes from the prefix: 0x means hex, a leading 0 means octal ("020401" = 2·4096 + 4·64
// + 1 = 8449), and anything else is decimal. Reading stops at the first digit the base cannot hold
// ("12abc" gives 12, "08" gives 0). Leading space and a sign are taken, "-5" wraps to 0xFFFFFFFB,
// and an overflow is held at 0xFFFFFFFF.
TEST(ContractTest, NumericStringsTakeTheirBaseFromThePrefix) {
    const std::pair<const char*, std::uint32_t> cases[] = {
        {"0x2101", 8449},
        {"8449", 8449},
        {"020401", 8449},
        {"0X2a", 42},
        {"", 0},
        {"0x", 0},
        {"abc", 0},
        {"12abc", 12},
        {"08", 0},
        {" +42", 42},
        {"-5", 0xFFFFFFFB},
        {"4294967295", 0xFFFFFFFF},
        {"99999999999", 0xFFFFFFFF},
        {"0xFFFFFFFFF", 0xFFFFFFFF},
    };
    for (const auto& [text, expected] : cases)
        EXPECT_EQ(ParseNumericString(text), expected) << text;
}

// A name must match whole, ignoring case only, so a trailing space gives Invalid. PointTypeName
// writes upper case and gives "" for Invalid.
TEST(ContractTest, TypeNamesIgnoreCaseAndWriteUpperCase) {
    const std::pair<const char*, PointType> cases[] = {
        {"INT16", PointType::Int16},     {"uint16", PointType::UInt16},
        {"Bitmap8", PointType::Bitmap8}, {"BOOLEAN", PointType::Boolean},
        {"enum8", PointType::Enum8},     {"INT8", PointType::Int8},
        {"uint8", PointType::UInt8},     {"char_str", PointType::CharStr},
        {"WORD", PointType::Invalid},    {"INT16 ", PointType::Invalid},
        {"", PointType::Invalid},
    };
    for (const auto& [name, type] : cases) EXPECT_EQ(PointTypeFromName(name), type) << name;
    EXPECT_EQ(PointTypeName(PointType::CharStr), "CHAR_STR");
    EXPECT_EQ(PointTypeName(PointType::Invalid), "");
}

// Ids in any base name the same point: 0x002A, 42 and 052 (octal) are all 42, so only 42 and 43
// remain. Id 0, or "zero" read as 0, is dropped. "0xA3" is model 163, but "021" is octal 17 rather
// than platform 21. A point from a later revision, or one lacking the lists, is dropped.
TEST(ContractTest, DeviceFilterDropsPointsThatDoNotApply) {
    struct Case {
        const char* what;
        std::string points;
        std::vector<std::uint32_t> kept;
    };
    const Case cases[] = {
        {"id forms",
         Point("0x002A") + "," + Point("42") + "," + Point("052") + "," + Point("0x2B"),
         {42, 43}},
        {"id 0", Point("0") + "," + Point("zero"), {}},
        {"type",
         Point("1", R"(, "type" : "uint8")") + "," + Point("2", R"(, "type" : "WORD")"),
         {1}},
        {"model",
         Point("1", R"(, "model_numbers" : [ "162" ])") + "," +
             Point("2", R"(, "model_numbers" : [ "0xA3" ])"),
         {2}},
        {"platform",
         Point("1", R"(, "platforms" : [ "22", "021" ])") + "," +
             Point("2", R"(, "platforms" : [ "22", "21" ])"),
         {2}},
        {"revision",
         Point("1", R"(, "added_in_db_rev" : "3")") + "," +
             Point("2", R"(, "added_in_db_rev" : "4")"),
         {1}},
        {"missing lists", R"({ "id" : "1", "name" : { "English" : "x" }, "type" : "INT8" })", {}},
    };
    for (const Case& c : cases) {
        ContractDocument doc;
        ASSERT_TRUE(LoadContractText(WithPoints(c.points), doc, ControllerInfo(21, 163, 3)))
            << c.what;
        std::vector<std::uint32_t> kept;
        for (const auto& [id, p] : doc.points) kept.push_back(id);
        EXPECT_EQ(kept, c.kept) << c.what;
    }
}

// "42" and "0x2A" are the same id, so the second point is ignored and the value 1 of the first
// stays.
TEST(ContractTest, FirstPointOfAnIdWins) {
    ContractDocument doc;
    std::string points =
        Point("42", R"(, "value" : "1")") + "," + Point("0x2A", R"(, "value" : "2")");
    ASSERT_TRUE(LoadContractText(WithPoints(points), doc, ControllerInfo(21, 163, 3)));
    ASSERT_EQ(doc.points.size(), 1u);
    EXPECT_EQ(doc.points.at(42).name, L"P42");
    EXPECT_EQ(doc.points.at(42).value, 1);
}

// A missing, null, array or object value means no value. Any string counts, and "" reads as 0. The
// loose reading keeps 16 bits: "-5" gives 65531 and "70000" gives 70000 − 65536 = 4464. The strict
// check below lists "70000", "-5" and "0x10" as invalid, yet the point still loads here with these
// values.
TEST(ContractTest, ValueFormsAndTheirMeaning) {
    struct Case {
        const char* member;
        bool hasValue;
        std::uint16_t value;
    };
    const Case cases[] = {
        {"", false, 0},
        {R"(, "value" : null)", false, 0},
        {R"(, "value" : [])", false, 0},
        {R"(, "value" : {})", false, 0},
        {R"(, "value" : "")", true, 0},
        {R"(, "value" : "65531")", true, 65531},
        {R"(, "value" : "-5")", true, 65531},    // a negative INT16 in its 16-bit form
        {R"(, "value" : "70000")", true, 4464},  // kept to 16 bits
        {R"(, "value" : "0x10")", true, 16},
    };
    for (const Case& c : cases) {
        ContractDocument doc;
        ASSERT_TRUE(
            LoadContractText(WithPoints(Point("7", c.member)), doc, ControllerInfo(21, 163, 3)))
            << c.member;
        ASSERT_EQ(doc.points.size(), 1u) << c.member;
        EXPECT_EQ(doc.points.at(7).hasValue, c.hasValue) << c.member;
        EXPECT_EQ(doc.points.at(7).value, c.value) << c.member;
    }
}

// A backup file holds each point's 16-bit word in unsigned decimal ("65531" is -5 of an INT16),
// as the writer writes it, whatever the point's type: an 8-bit point answered with one byte B
// holds B x 256 ("1792" for 7). Any other form, a word beyond 16 bits or an id beyond 16 bits
// marks the point invalid (a restore then refuses the file); every valid value reads and is
// written back unchanged.
TEST(ContractTest, PointValuesAndIdsAreCheckedAsSixteenBitWords) {
    // An empty optional marks a case that must raise no fault.
    const std::optional<PointFault> ok;
    const PointFault range = PointFault::OutOfRange, nan = PointFault::NotANumber,
                     id = PointFault::IdNot16Bit;
    // Strict values are plain unsigned decimal up to 65535, whatever the type. A sign, space,
    // prefix, leading zero, fraction or exponent gives NotANumber, while digits that are too large
    // or a minus before digits give OutOfRange. Ids are read by prefix but must be whole and fit
    // 16 bits: "0xFFFF" passes, "0x12101" and "0x2101 " do not.
    const struct {
        const char* type;
        const char* id;
        std::string value;
        std::optional<PointFault> fault;
    } cases[] = {
        {"INT16", "0x2101", "0", ok},
        {"INT16", "0x2101", "65535", ok},
        {"INT16", "0x2101", "65536", range},
        {"INT16", "0x2101", "70000", range},
        {"INT16", "0x2101", "-1", range},
        {"INT16", "0x2101", "99999999999999999999999", range},
        {"UINT16", "0x2101", "65535", ok},
        {"UINT16", "0x2101", "65536", range},
        {"CHAR_STR", "0x2101", "65535", ok},
        {"CHAR_STR", "0x2101", "65536", range},
        // One byte's reply, B x 256: the type does not narrow what a write carries.
        {"UINT8", "0x2101", "255", ok},
        {"UINT8", "0x2101", "1792", ok},
        {"UINT8", "0x2101", "65535", ok},
        {"UINT8", "0x2101", "65536", range},
        {"UINT8", "0x2101", "-1", range},
        {"ENUM8", "0x2101", "256", ok},
        {"ENUM8", "0x2101", "65536", range},
        {"BITMAP8", "0x2101", "65280", ok},
        {"BITMAP8", "0x2101", "65536", range},
        {"BOOLEAN", "0x2101", "0", ok},
        {"BOOLEAN", "0x2101", "1", ok},
        {"BOOLEAN", "0x2101", "256", ok},
        {"BOOLEAN", "0x2101", "65536", range},
        {"INT8", "0x2101", "255", ok},
        {"INT8", "0x2101", "64256", ok},
        {"INT8", "0x2101", "65535", ok},
        {"INT8", "0x2101", "65536", range},
        {"UINT16", "0x2101", "", nan},
        {"UINT16", "0x2101", "abc", nan},
        {"UINT16", "0x2101", "1e400", nan},
        {"UINT16", "0x2101", "4.0", nan},
        {"UINT16", "0x2101", "0x10", nan},
        {"UINT16", "0x2101", "010", nan},
        {"UINT16", "0x2101", " 5", nan},
        {"UINT16", "0x2101", "5 ", nan},
        {"UINT16", "0x2101", "+5", nan},
        {"UINT16", "0x2101", "-", nan},
        {"UINT16", "0xFFFF", "1", ok},
        {"UINT16", "65535", "1", ok},
        {"UINT16", "0x12101", "1", id},
        {"UINT16", "65536", "1", id},
        {"UINT16", "zz", "1", id},
        {"UINT16", "", "1", id},
        {"UINT16", "0x", "1", id},
        {"UINT16", "0x2101 ", "1", id},
        {"UINT16", "-1", "1", id},
    };
    for (const auto& c : cases) {
        const std::string what = std::string(c.type) + " " + c.id + " = " + c.value;
        const std::string member =
            std::string(R"(, "type" : ")") + c.type + R"(", "value" : ")" + c.value + "\"";
        ContractDocument doc;
        ASSERT_TRUE(
            LoadContractText(WithPoints(Point(c.id, member)), doc, ControllerInfo(21, 163, 3)))
            << what;
        // A faulty point is recorded with its id and value text exactly as written, its type, and
        // its English name ("P" + id).
        if (c.fault) {
            ASSERT_EQ(doc.invalidPoints.size(), 1u) << what;
            const InvalidPoint& p = doc.invalidPoints[0];
            EXPECT_EQ(p.fault, *c.fault) << what;
            EXPECT_EQ(p.id, c.id) << what;
            EXPECT_EQ(p.value, c.value) << what;
            EXPECT_EQ(PointTypeName(p.type), c.type) << what;
            EXPECT_EQ(p.name, FromUtf8(std::string("P") + c.id)) << what;
            continue;
        }
        EXPECT_TRUE(doc.invalidPoints.empty()) << what;
        ASSERT_EQ(doc.points.size(), 1u) << what;
        // A valid value reads back as the same decimal text, and BackupFileText writes that text
        // unchanged.
        EXPECT_EQ(std::to_string(doc.points.begin()->second.value), c.value) << what;
        const std::string written = BackupFileText(doc, ControllerInfo(21, 163, 3));
        EXPECT_NE(written.find("\"value\" : \"" + c.value + "\""), std::string::npos) << what;
    }
    // A point of another controller is never written, and not checked.
    ContractDocument doc;
    // Platform 22 drops the point, so its "abc" value is never checked.
    ASSERT_TRUE(
        LoadContractText(WithPoints(Point("1", R"(, "platforms" : [ "22" ], "value" : "abc")")),
                         doc, ControllerInfo(21, 163, 3)));
    EXPECT_TRUE(doc.invalidPoints.empty());
}

// Languages are keyed by name and categories by group. The second "English" is ignored whole, so
// group "h" never appears, and within "g" the first category "A" wins. A language with no name and
// a category with no group are both keyed by "".
TEST(ContractTest, FirstLanguageAndFirstCategoryOfAKeyWin) {
    const char* text = R"({ "device" : {}, "languages" : [
        { "name" : "English", "categories" : [ { "name" : "A", "group" : "g" }, { "name" : "B", "group" : "g" } ] },
        { "name" : "English", "categories" : [ { "name" : "C", "group" : "h" } ] },
        { "categories" : [ { "name" : "D" } ] } ] })";
    ContractDocument doc;
    ASSERT_TRUE(LoadContractText(text, doc, ControllerInfo(21, 163, 3)));
    ASSERT_EQ(doc.languages.size(), 2u);
    const LanguageRecord& english = doc.languages.at(L"English");
    ASSERT_EQ(english.categories.size(), 1u);
    EXPECT_EQ(english.categories.at(L"g").name, L"A");
    EXPECT_EQ(doc.languages.at(L"").categories.at(L"").name, L"D");
}

TEST(ContractTest, ReaderAcceptsCommentsTrailingTextAndRepeatedMembers) {
    const char* text =
        "\xEF\xBB\xBF// written by hand\n"
        R"({ /* old */ "contract_version" : "1.0", "contract_version" : "2.0",
                            "device" : { "model" : "1", "model" : "7" } } trailing } garbage ] ")";
    ContractDocument doc;
    ASSERT_TRUE(LoadContractText(text, doc, ControllerInfo(21, 163, 3)));
    EXPECT_EQ(doc.contractVersion, L"2.0");
    EXPECT_EQ(doc.model, 7u);
}

// What jsoncpp's default reader takes beyond strict JSON, and files written before names were
// escaped: each reads as the same document as its strict, escaped form.
TEST(ContractTest, ReaderAcceptsWhatTheOriginalReaderAccepts) {
    // One point named `name`, written into the text as it stands.
    auto named = [](const std::string& name) {
        // Replaces the default name "P16" with the raw text, unescaped.
        std::string point = Point("16");
        return WithPoints(point.replace(point.find("P16"), 3, name));
    };
    const struct {
        const char* what;
        std::string lenient;
        std::wstring name;
    } cases[] = {
        {"raw tab and line end", named("a\tb\nc"), L"a\tb\nc"},
        {"bytes that are not UTF-8",
         named("a\xFF"
               "b\xC3"),
         L"a\uFFFDb\uFFFD"},
        {"raw UTF-8, as older files hold it",
         named("Fran\xC3\xA7"
               "ais"),
         L"Français"},
        {"escaped, as files are written now", named(R"(Fran\u00e7ais \ud83d\ude00)"),
         L"Français \U0001F600"},
        {"trailing commas", WithPoints(Point("16", ",") + ", /* c */ "), L"P16"},
    };
    for (const auto& c : cases) {
        ContractDocument doc;
        ASSERT_TRUE(LoadContractText(c.lenient, doc, ControllerInfo(21, 163, 3))) << c.what;
        ASSERT_EQ(doc.points.size(), 1u) << c.what;
        EXPECT_EQ(doc.points.at(16).name, c.name) << c.what;
    }
    // A bad escape is still refused, as that reader refuses it.
    ContractDocument doc;
    // An unknown escape such as \q still fails the whole load.
    EXPECT_FALSE(LoadContractText(named(R"(a\q)"), doc, ControllerInfo(21, 163, 3)));
}

TEST(ContractTest, NestingDeeperThanTheLimitIsRefused) {
    // The result is nested `levels` deep. For example, nested(3) is { "device" : {}, "x" : [[]] },
    // with the object at level 1 and two arrays below it. Depth 1000 is accepted and anything
    // deeper is refused.
    auto nested = [](int levels) {  // the root object is level 1, "x" holds the rest
        return R"({ "device" : {}, "x" : )" + std::string(levels - 1, '[') +
               std::string(levels - 1, ']') + " }";
    };
    ContractDocument doc;
    EXPECT_TRUE(LoadContractText(nested(1000), doc, ControllerInfo(21, 163, 3)));
    EXPECT_FALSE(LoadContractText(nested(1001), doc, ControllerInfo(21, 163, 3)));
    EXPECT_FALSE(LoadContractText(nested(200000), doc, ControllerInfo(21, 163, 3)));
}

TEST(ContractTest, MalformedDocumentsAreRefusedAndLeaveTheDocumentEmpty) {
    const std::string good = Point("5");
    // The types must be as the reader expects: text where strings go, an object for device and
    // name, and arrays for the lists. A number for a model, id or value is refused, and so is a
    // name object with no English entry.
    const std::pair<const char*, std::string> cases[] = {
        {"empty", ""},
        {"not json", "{ \"device\" : "},
        {"root array", "[ { \"device\" : {} } ]"},
        {"root string", "\"device\""},
        {"no device", R"({ "contract_version" : "1" })"},
        {"device null", R"({ "device" : null })"},
        {"device string", R"({ "device" : "163" })"},
        {"model number", R"({ "device" : { "model" : 163 } })"},
        {"version array", R"({ "contract_version" : [ "1" ], "device" : {} })"},
        {"version bool", R"({ "contract_version" : true, "device" : {} })"},
        {"languages object", R"({ "languages" : {}, "device" : {} })"},
        {"language string", R"({ "languages" : [ "English" ], "device" : {} })"},
        {"categories string", R"({ "languages" : [ { "categories" : "x" } ], "device" : {} })"},
        {"points object", R"({ "device" : { "db_points" : {} } })"},
        {"point string", WithPoints(good + R"(, "0x10")")},
        {"point null", WithPoints(good + ", null")},
        {"id number", WithPoints(good + R"(, { "id" : 16, "name" : { "English" : "x" } })")},
        {"no name", WithPoints(good + R"(, { "id" : "16" })")},
        {"name string", WithPoints(good + R"(, { "id" : "16", "name" : "x" })")},
        {"no English", WithPoints(good + R"(, { "id" : "16", "name" : { "Français" : "x" } })")},
        {"English number", WithPoints(good + R"(, { "id" : "16", "name" : { "English" : 1 } })")},
        {"model entry number", WithPoints(Point("16", R"(, "model_numbers" : [ 163 ])"))},
        {"groups string", WithPoints(Point("16", R"(, "category_groups" : "g")"))},
        {"value number", WithPoints(Point("16", R"(, "value" : 5)"))},
        {"value array", WithPoints(Point("16", R"(, "value" : [ "5" ])"))},
        // A malformed point is refused even when the filter would have dropped it.
        {"dropped point", WithPoints(Point("16", R"(, "platforms" : [ "9" ], "value" : 5)"))},
    };
    for (const auto& [what, text] : cases) {
        ContractDocument doc;
        // Loading the sample first fills the document, so the check below proves that a failed
        // load clears what an earlier load left.
        ASSERT_TRUE(LoadContractText(test::kSampleContract, doc, ControllerInfo(21, 163, 3)));
        EXPECT_FALSE(LoadContractText(text, doc, ControllerInfo(21, 163, 3))) << what;
        EXPECT_TRUE(doc.points.empty() && doc.languages.empty() && doc.contractVersion.empty())
            << what;
    }
}

TEST(ContractTest, ResetEmptiesEverything) {
    ContractDocument doc;
    ASSERT_TRUE(LoadContractText(test::kSampleContract, doc, ControllerInfo(21, 163, 3)));
    // The sample leaves pointsWithoutValue unfilled, so a record is added by hand to show that
    // reset clears it too.
    doc.pointsWithoutValue.push_back(PointRecord{});
    ResetContractDocument(doc);
    EXPECT_TRUE(doc.contractVersion.empty() && doc.languages.empty() && doc.points.empty() &&
                doc.pointsWithoutValue.empty());
}

// Utf16Less compares UTF-16 code units. "English" < "Español" because 'g' < 's', and "Franz" <
// "Français" because 'z' (0x7A) < 'ç' (0xE7).
TEST(ContractTest, NamesOrderByUtf16CodeUnits) {
    Utf16Less less;
    EXPECT_TRUE(less(L"English", L"Español"));
    EXPECT_TRUE(less(L"Franz", L"Français"));  // byte order, not dictionary order
    // A character beyond the basic plane is a surrogate pair, which sorts below U+E000.
    EXPECT_TRUE(less(std::wstring(1, static_cast<wchar_t>(0xD83D)) + static_cast<wchar_t>(0xDE00),
                     L"\uE000"));
    // Where wchar_t holds a whole code point, 0x1F600 must still sort below U+E000. The comparison
    // therefore uses its UTF-16 form, a pair led by 0xD83D, rather than the raw wchar_t value.
    if constexpr (sizeof(wchar_t) == 4) {
        EXPECT_TRUE(less(std::wstring(1, static_cast<wchar_t>(0x1F600)), L"\uE000"));
    }
}

}  // namespace
}  // namespace tw
