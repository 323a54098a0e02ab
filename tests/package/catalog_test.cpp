/*
 * Tests ProfileFile, a parser for INI text whose GetString answers like the profile string reader.
 * It also tests Package::ParseCatalog, which starts at [Product_Lists]: List_n names list
 * sections, their Version_n entries name version sections, and a version is offered when one of
 * its Platform_Model_n entries matches the controller. Each TestWindow supplies the controller's
 * platform and model, the combo box, settings and a recording log. A test parses a catalog, then
 * inspects the offered UpdateRecords and what the window shows.
 */
#include <gtest/gtest.h>

#include "package/package.h"
#include "package/profile_file.h"
#include "package_test_util.h"

namespace tw {
namespace {

using test::TestWindow;

ProfileFile Profile(const std::string& text) {
    return ProfileFile::Parse(text);
}

// Section and key names compare without case, and blanks around keys and values are trimmed. The
// first of two equal keys or sections wins, and lines before any section or without '=' give
// nothing. One pair of enclosing quotes is stripped and text after ']' is ignored; CR LF, LF and a
// lone CR all end a line.
TEST(ProfileFile, AnswersLikeTheProfileStringReader) {
    const ProfileFile ini = Profile(
        "stray=before any section\r\n"
        "[Alpha]\r\n"
        "  Key One =  value with blanks  \r\n"
        "Quoted=\"  in quotes \"\r\n"
        "Half=\"open\n"
        "Twice=\"\"x\"\"\n"
        "key one=second, ignored\n"
        "Empty=\n"
        "NoEquals\n"
        "[ alpha ]\n"
        "Other=in the second Alpha\n"
        "[Beta]  trailing text\r"
        "Long=0123456789\r");
    const struct {
        const wchar_t* section;
        const wchar_t* key;
        std::size_t buffer;
        const wchar_t* value;
    } cases[] = {
        {L"ALPHA", L"key one", 100, L"value with blanks"},  // case, blanks, first key wins
        {L"Alpha", L"Quoted", 100, L"  in quotes "},        // one pair of quotes stripped
        {L"Alpha", L"Half", 100, L"\"open"},
        {L"Alpha", L"Twice", 100, L"\"x\""},
        {L"Alpha", L"Empty", 100, L""},
        {L"Alpha", L"NoEquals", 100, L""},
        {L"Alpha", L"Other", 100, L""},  // only the first section of a name is read
        {L"Alpha", L"stray", 100, L""},
        {L"beta", L"long", 100, L"0123456789"},
        {L"Beta", L"Long", 5, L"0123"},  // cut to the buffer, terminator included
        {L"Gamma", L"Long", 100, L""},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ini.GetString(c.section, c.key, c.buffer), c.value) << c.section << L"/" << c.key;
}

// Text with a UTF-8 byte order mark, with a UTF-16 little-endian one, or with no mark is read.
// Without a mark, the lone byte 0xE9, which is not valid UTF-8 here, still comes back as U+00E9.
TEST(ProfileFile, ReadsByteOrderMarkedText) {
    EXPECT_EQ(Profile("\xEF\xBB\xBF[S]\nK=caf\xC3\xA9").GetString(L"S", L"K", 10), L"caf\u00e9");
    // The explicit length 16 keeps the embedded zero bytes, where a plain C string would end.
    EXPECT_EQ(Profile(std::string("\xFF\xFE[\0S\0]\0\n\0K\0=\0v\0", 16)).GetString(L"S", L"K", 10),
              L"v");
    EXPECT_EQ(Profile("[S]\nK=caf\xE9").GetString(L"S", L"K", 10), L"caf\u00e9");
}

// Two lists, LineA with two versions and LineB with one; the versions' Platform_Model entries
// decide which of them a controller is offered.
const char kWorkedExample[] = R"([Product_Lists]
List_1=LineA
List_2=LineB

[LineA]
Version_1=LineA_5_2
Version_2=LineA_5_1

[LineA_5_2]
Platform_Model_1=21,163
Platform_Model_2=21,162
Label=LineA 5.2.0 (Platform 21)
BootLoader=lineA/boot_5_2.bin
Firmware=lineA/app_5_2.bin
Graphics=lineA/fonts_5_2.bin
Lua=lineA/main_5_2.lua
BackupRestoreContract=lineA/contract_5_2.json

[LineA_5_1]
Platform_Model_1=21,*
Label=LineA 5.1.0 (Platform 21)
Firmware=lineA/app_5_1.bin

[LineB]
Version_1=LineB_2_0

[LineB_2_0]
Platform_Model_1=*,87
Label=LineB 2.0.0
Firmware=lineB/app_2_0.bin
XCM=lineB/xcm_2_0.bin
)";

// Collects the labels of the parsed updates in the order they were offered.
std::vector<std::wstring> Labels(const Package& package) {
    std::vector<std::wstring> labels;
    for (const UpdateRecord& r : package.Updates()) labels.push_back(r.label);
    return labels;
}

// For 21,163, LineA_5_2 matches its first entry and LineA_5_1 matches 21,*. LineB_2_0 needs model
// 87, so two updates are offered, in list order.
TEST(Catalog, WorkedExampleForAKnownAndAnUnknownModel) {
    TestWindow known(21, 163);
    Package package;
    ASSERT_TRUE(package.ParseCatalog(known.Window(), Profile(kWorkedExample)));
    ASSERT_EQ(Labels(package), (std::vector<std::wstring>{L"LineA 5.2.0 (Platform 21)",
                                                          L"LineA 5.1.0 (Platform 21)"}));
    const UpdateRecord& full = package.Updates()[0];
    // BootLoader, Firmware, Graphics and Lua fill the step files, with Graphics going to
    // kStepFonts. BackupRestoreContract is kept apart, and a missing XCM key leaves that step
    // empty.
    EXPECT_EQ(full.files[kStepBootloader], L"lineA/boot_5_2.bin");
    EXPECT_EQ(full.files[kStepFirmware], L"lineA/app_5_2.bin");
    EXPECT_EQ(full.files[kStepFonts], L"lineA/fonts_5_2.bin");
    EXPECT_EQ(full.files[kStepLua], L"lineA/main_5_2.lua");
    EXPECT_EQ(full.contractMember, L"lineA/contract_5_2.json");
    EXPECT_EQ(full.files[kStepXcm], L"");
    const UpdateRecord& firmwareOnly = package.Updates()[1];
    EXPECT_EQ(firmwareOnly.files[kStepFirmware], L"lineA/app_5_1.bin");
    EXPECT_TRUE(firmwareOnly.files[kStepBootloader].empty() &&
                firmwareOnly.files[kStepFonts].empty());
    // The combo box lists the labels, each entry pointing at its record; the first is chosen.
    EXPECT_EQ(known.ComboItems(), Labels(package));
    EXPECT_EQ(SelectedUpdate(known.controls, package), &package.Updates()[0]);
    EXPECT_TRUE(known.controls.IsEnabled(ctl::kUpdatesList));
    // Each offered update is also logged at level 0 with its label.
    EXPECT_TRUE(known.log.Contains(L"<0>LineA 5.1.0 (Platform 21)\r\n"));

    // A model of 0 matches every model, so LineB_2_0's *,87 is offered too and all three come
    // back.
    TestWindow unknownModel(21, 0);
    ASSERT_TRUE(package.ParseCatalog(unknownModel.Window(), Profile(kWorkedExample)));
    EXPECT_EQ(Labels(package).size(), 3u);

    // A platform of 0 matches no entry, so the list is empty, disabled and without a selection.
    TestWindow unknownPlatform(0, 0);
    ASSERT_TRUE(package.ParseCatalog(unknownPlatform.Window(), Profile(kWorkedExample)));
    EXPECT_TRUE(package.Updates().empty());
    EXPECT_FALSE(unknownPlatform.controls.IsEnabled(ctl::kUpdatesList));
    EXPECT_EQ(unknownPlatform.controls.GetCurSel(ctl::kUpdatesList), -1);

    // A controller whose application does not start: every update is offered, marked, its
    // label kept for -u and the stored choice.
    unknownPlatform.everyUpdate = true;
    ASSERT_TRUE(package.ParseCatalog(unknownPlatform.Window(), Profile(kWorkedExample)));
    EXPECT_EQ(Labels(package).size(), 3u);
    EXPECT_EQ(unknownPlatform.ComboItems()[0], L"LineA 5.2.0 (Platform 21) (platform not checked)");
    EXPECT_EQ(package.Updates()[0].label, L"LineA 5.2.0 (Platform 21)");
    EXPECT_TRUE(unknownPlatform.log.Contains(L"every update of the package is offered"));
    // For a controller that matches, matching updates keep their plain text. LineB_2_0 does not
    // match, yet it is still offered at index 2 and flagged platformUnchecked.
    known.everyUpdate = true;
    ASSERT_TRUE(package.ParseCatalog(known.Window(), Profile(kWorkedExample)));
    EXPECT_EQ(known.ComboItems()[0], L"LineA 5.2.0 (Platform 21)");
    EXPECT_TRUE(package.Updates()[2].platformUnchecked);
}

// Entries are read as Platform_Model_1, _2 and so on until one is missing, and an entry without a
// comma ends the search. Blanks around either number are allowed, digits stop at the first other
// character, and fields after the model are ignored. A controller platform of 0 matches nothing,
// not even * or 0, while a model of 0 matches any model.
TEST(Catalog, PlatformModelEntries) {
    const struct {
        const char* entries;
        std::uint32_t platform, model;
        bool matches;
    } cases[] = {
        {"Platform_Model_1=21\nPlatform_Model_2=21,163", 21, 163,
         false},  // no comma ends the search
        {"Platform_Model_1=*,*", 21, 163, true},
        {"Platform_Model_1=*,*", 0, 163, false},
        {"Platform_Model_1= 21 ,163", 21, 163, true},
        {"Platform_Model_1=21, 163", 21, 163, true},
        {"Platform_Model_1=21,163,extra", 21, 163, true},
        {"Platform_Model_1=21,1", 21, 163, false},
        {"Platform_Model_1=21,1", 21, 0, true},
        {"Platform_Model_1=22,163\nPlatform_Model_2=21,163", 21, 163, true},
        {"Platform_Model_1=22,163\nPlatform_Model_3=21,163", 21, 163,
         false},  // numbering stops at a gap
        {"Platform_Model_1=21x,163y", 21, 163, true},
        {"Platform_Model_1=,163", 21, 163, false},
        {"Platform_Model_1=0,*", 0, 5, false},
        {"platform_model_1=\"21,163\"", 21, 163, true},
    };
    for (const auto& c : cases) {
        DeviceInfo device;
        device.platform = c.platform;
        device.model = c.model;
        // Only the [V] section is given, and MatchesController reads its entries for the device.
        EXPECT_EQ(
            Package::MatchesController(Profile(std::string("[V]\n") + c.entries), L"V", device),
            c.matches)
            << c.entries << " for " << c.platform << "," << c.model;
    }
}

// List_4 and Version_3 follow gaps, so list C and version W are never read. V is named by both A
// and B and is offered twice.
TEST(Catalog, ListsAndVersions) {
    const std::string version = "[V]\nPlatform_Model_1=21,163\nLabel=Same\nFirmware=app.bin\n";
    // Two lists naming one version list it twice; numbering stops at the first gap.
    TestWindow w;
    Package package;
    ASSERT_TRUE(package.ParseCatalog(
        w.Window(),
        Profile(
            "[Product_Lists]\nList_1=A\nList_2=B\nList_4=C\n[A]\nVersion_1=V\n[B]\nVersion_1=V\n"
            "Version_3=W\n[C]\nVersion_1=Missing\n" +
            version + "[W]\nPlatform_Model_1=21,163\nLabel=Skipped\n")));
    EXPECT_EQ(w.ComboItems(), (std::vector<std::wstring>{L"Same", L"Same"}));

    // A version without a label is not offered; its keys are member names as written.
    TestWindow unlabelled;
    // A version without a Label gives no update, even though its platform matches.
    ASSERT_TRUE(package.ParseCatalog(
        unlabelled.Window(),
        Profile("[Product_Lists]\nList_1=A\n[A]\nVersion_1=V\n[V]\nPlatform_Model_1=21,163\n")));
    EXPECT_TRUE(package.Updates().empty());

    const std::string longName(100, 'N');
    // Each of these fails the parse, leaves the package in kPackageInvalid, logs the same level-2
    // message and adds no combo items. A section name of 100 characters counts as missing.
    const struct {
        const char* what;
        std::string text;
    } unusable[] = {
        {"no List_1", "[Product_Lists]\nList_2=A\n[A]\nVersion_1=V\n" + version},
        {"no catalog at all", ""},
        {"a list without Version_1",
         "[Product_Lists]\nList_1=A\nList_2=B\n[A]\nVersion_1=V\n[B]\nVersion_2=V\n" + version},
        {"list name of 100 characters",
         "[Product_Lists]\nList_1=" + longName + "\n[" + longName + "]\nVersion_1=V\n" + version},
        {"version name of 100 characters",
         "[Product_Lists]\nList_1=A\n[A]\nVersion_1=" + longName + "\n"},
    };
    for (const auto& c : unusable) {
        TestWindow bad;
        EXPECT_FALSE(package.ParseCatalog(bad.Window(), Profile(c.text))) << c.what;
        EXPECT_EQ(package.State(), kPackageInvalid) << c.what;
        EXPECT_EQ(bad.log.Text(), L"<2>ini file entry missing\r\n") << c.what;
        EXPECT_EQ(bad.controls.GetCount(ctl::kUpdatesList), 0) << c.what;
    }
    // 99 characters are still a name.
    const std::string name99(99, 'N');
    // A name of 99 characters still parses, so the limit falls between 99 and 100.
    TestWindow fine;
    EXPECT_TRUE(
        package.ParseCatalog(fine.Window(), Profile("[Product_Lists]\nList_1=" + name99 + "\n[" +
                                                    name99 + "]\nVersion_1=V\n" + version)));
}

// The label saved under Updates, keyed by the package's setting name, is chosen again when it
// matches a label in any case. With nothing saved the first update is chosen, and a label no
// longer in the package leaves no selection.
TEST(Catalog, SavedSelectionIsRestoredIgnoringCase) {
    const struct {
        std::optional<std::wstring> saved;
        int selection;
    } cases[] = {
        {std::nullopt, 0},
        {L"linea 5.1.0 (PLATFORM 21)", 1},
        {L"LineA 4.0.0 (Platform 21)", -1},  // gone from the package: nothing chosen
    };
    for (const auto& c : cases) {
        TestWindow w;
        // "release" is the setting name of the release.zpk copy made below, not of the path given
        // to Choose.
        if (c.saved) w.settings.Write(L"Updates", L"release", *c.saved);
        Package package;
        package.Choose(L"/somewhere/else/other.zpk");
        // The setting is named after the package being loaded.
        std::filesystem::path copy = std::filesystem::temp_directory_path() / "release.zpk";
        // The fixture is copied to release.zpk, so the setting name differs from the fixture's own
        // name.
        std::filesystem::copy_file(std::filesystem::path(test::FixturePath("catalog_layout.zpk")),
                                   copy, std::filesystem::copy_options::overwrite_existing);
        ASSERT_EQ(package.OpenPackage(w.Window(), copy.wstring()), OpenResult::Loaded);
        EXPECT_EQ(w.controls.GetCurSel(ctl::kUpdatesList), c.selection);
        package.CloseArchive();  // Windows: the open archive cannot be deleted
        std::filesystem::remove(copy);
    }
    // Only the folder and the last extension are dropped, with either separator: release.v2.zpk
    // gives release.v2, and a name without an extension stays as it is.
    EXPECT_EQ(Package::SelectionSettingName(L"C:\\Updates\\release.v2.zpk"), L"release.v2");
    EXPECT_EQ(Package::SelectionSettingName(L"/tmp/pkg/release"), L"release");
}

}  // namespace
}  // namespace tw
