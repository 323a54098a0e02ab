/*
 * Tests Package, which opens an encrypted package from a chosen path, reads its update catalog or
 * folder layout, and fills the test window's update list and log. Also tests TransferSource, which
 * hands on a single member through a temporary copy, or a plain file through its own path. Each
 * case builds a TestWindow whose platform and model decide which updates match, calls Choose and
 * then OpenPackage, and checks the returned OpenResult, State(), the list and the exact log text.
 * Header faults come from shifting one field in a copy of a fixture with ShiftedFixture, and each
 * copy is deleted afterwards.
 */
#include "package/package.h"

#include <gtest/gtest.h>

#include <cstdlib>

#include "package/package_password.h"
#include "package/transfer_source.h"
#include "package_test_util.h"

namespace tw {
namespace {

using test::FixturePath;
using test::MemberBytes;
using test::TestWindow;

// Opens through the path Package itself stored, so a successful load can be checked against the
// same path Choose set.
OpenResult Open(Package& package, TestWindow& w, const std::string& fixture) {
    package.Choose(FixturePath(fixture));
    return package.OpenPackage(w.Window(), package.Path());
}

TEST(Password, BuiltInTextAndItsOverrides) {
    EXPECT_EQ(BuiltInPackagePassword(), Widen(test::DefaultPackagePassword()));
    EXPECT_EQ(BuiltInPackagePassword().size(), 39u);
    // With no setting stored, PackagePassword falls back to the built-in text; a 'Package
    // Password' value under 'Settings' replaces it.
    test::FakeSettings settings;
    EXPECT_EQ(PackagePassword(settings), BuiltInPackagePassword());
    settings.Write(L"Settings", L"Package Password", L"from settings");
    EXPECT_EQ(PackagePassword(settings), L"from settings");
}

TEST(OpenPackage, CatalogLayoutLoads) {
    // Platform 21 and model 163; both versions listed match this pair, and the combo and the log
    // list them in the same order, 5.2.0 before 5.1.0.
    TestWindow w(21, 163);
    Package package;
    ASSERT_EQ(Open(package, w, "catalog_layout.zpk"), OpenResult::Loaded);
    EXPECT_EQ(package.State(), kPackageLoaded);
    EXPECT_TRUE(package.IsOpen());
    EXPECT_EQ(w.controls.GetText(ctl::kZpkPathEdit), FixturePath("catalog_layout.zpk"));
    EXPECT_EQ(w.ComboItems(), (std::vector<std::wstring>{L"LineA 5.2.0 (Platform 21)",
                                                         L"LineA 5.1.0 (Platform 21)"}));
    EXPECT_EQ(w.log.Text(),
              L"<0>Looking for updates...\r\n<0>LineA 5.2.0 (Platform 21)\r\n<0>LineA 5.1.0 "
              L"(Platform 21)\r\n"
              L"<0>2 update(s) available\r\n");

    // The same Package is opened again for another platform and model: the load still succeeds,
    // but nothing matches, so the log says so and the updates list is disabled.
    TestWindow otherModel(22, 99);
    ASSERT_EQ(Open(package, otherModel, "catalog_layout.zpk"), OpenResult::Loaded);
    EXPECT_TRUE(otherModel.log.Contains(L"<1>No updates found for this model\r\n"));
    EXPECT_FALSE(otherModel.controls.IsEnabled(ctl::kUpdatesList));

    // Before a controller is identified the load succeeds, whatever the catalog says.
    TestWindow notConnected(0, 0);
    notConnected.interpreter = Interpreter::Undetermined;
    ASSERT_EQ(Open(package, notConnected, "catalog_layout.zpk"), OpenResult::Loaded);
    EXPECT_TRUE(notConnected.log.Contains(L"<0>Not Connected\r\n"));
}

TEST(OpenPackage, CatalogNameIgnoresCaseButNotFolders) {
    TestWindow w;
    Package package;
    // The catalog's name is matched whatever its case, but one inside a folder counts as missing,
    // so that open fails with CatalogUnusable after the lookup is logged.
    EXPECT_EQ(Open(package, w, "catalog_capitals.zpk"), OpenResult::Loaded);
    TestWindow inFolder;
    EXPECT_EQ(Open(package, inFolder, "catalog_in_folder.zpk"), OpenResult::CatalogUnusable);
    EXPECT_EQ(inFolder.log.Text(),
              L"<0>Looking for updates...\r\n<0>Updates catalog not found\r\n<2>Invalid ZPK\r\n");
}

TEST(OpenPackage, Failures) {
    // Each row opens one fixture after Choose("previous.zpk") and expects the failure to leave the
    // package closed and the chosen path untouched.
    const struct {
        const char* fixture;
        const char* password;  // null: dialog cancelled
        std::uint32_t platform;
        OpenResult result;
        int state;
        const wchar_t* log;
    } cases[] = {
        {"no_such_file.zpk", "", 21, OpenResult::ArchiveUnreadable, kPackageInvalid,
         L"<2>ERROR: Failed while initializing decompression engine\r\n"},
        {"make_fixtures.py", "", 21, OpenResult::ArchiveUnreadable, kPackageInvalid,
         L"<2>ERROR: Failed while initializing decompression engine\r\n"},
        {"catalog_layout.zpk", nullptr, 21, OpenResult::PasswordCancelled, kPackageProcessingFailed,
         L""},
        {"catalog_layout.zpk", "wrong", 21, OpenResult::PasswordRejected, kPackageInvalid,
         L"<2>ERROR: Failed while initializing decompression engine\r\n"},
        // An unencrypted first member condemns the package even with an encrypted catalog.
        {"plain_first.zpk", "", 21, OpenResult::UnencryptedMember, kPackageInvalid,
         L"<2>Invalid ZPK\r\n"},
        {"catalog_missing.zpk", "", 21, OpenResult::CatalogUnusable, kPackageInvalid,
         L"<0>Looking for updates...\r\n<0>Updates catalog not found\r\n<2>Invalid ZPK\r\n"},
        {"catalog_crc_wrong.zpk", "", 21, OpenResult::CatalogUnusable, kPackageInvalid,
         L"<0>Looking for updates...\r\n<0>Can't read the .ini file! Either the password is wrong "
         L"or the .ini is "
         L"corrupted!\r\n<2>Invalid ZPK\r\n"},
        {"folder_plain_member.zpk", "", 21, OpenResult::UnencryptedMember, kPackageInvalid,
         L"<2>Invalid ZPK\r\n"},
    };
    for (const auto& c : cases) {
        TestWindow w(c.platform, 163);
        // A null password empties the window's password, which stands for a cancelled dialog; an
        // empty string leaves the window's own password in place; any other text replaces it.
        if (!c.password)
            w.password.reset();
        else if (*c.password)
            w.password = Widen(c.password);
        Package package;
        package.Choose(L"previous.zpk");
        // OpenPackage gets the fixture path directly rather than the chosen one, so the Path()
        // check below shows that a failed open never replaces the previously chosen path.
        EXPECT_EQ(package.OpenPackage(w.Window(), FixturePath(c.fixture)), c.result) << c.fixture;
        EXPECT_EQ(package.State(), c.state) << c.fixture;
        EXPECT_EQ(w.log.Text(), c.log) << c.fixture;
        EXPECT_FALSE(package.IsOpen()) << c.fixture;
        EXPECT_EQ(package.Path(), L"previous.zpk") << c.fixture;
    }
}

// The catalog is read whole: one over its limit is refused before a byte is inflated, and a
// damaged one says what is wrong with it.
TEST(OpenPackage, CatalogFaultsAreNamed) {
    using test::ZipHeader;
    // Each row shifts one central-directory field of tarnwick.ini in a copy of catalog_layout.zpk:
    // adding kCatalogLimit to its recorded size puts it over the 4 MiB limit, and taking 20 from
    // its compressed size ends its data early.
    const struct {
        std::size_t field;
        std::int64_t change;
        const wchar_t* error;
    } cases[] = {
        {test::kCentralSize, kCatalogLimit,
         L"ERROR: The package member 'tarnwick.ini' is larger than its limit of 4 MiB"},
        {test::kCentralCompressedSize, -20, L"ERROR: 'tarnwick.ini' is cut short in the package"},
    };
    for (const auto& c : cases) {
        TestWindow w;
        Package package;
        package.Choose(test::ShiftedFixture("catalog_layout.zpk", "tarnwick.ini",
                                            ZipHeader::Central, c.field, c.change));
        EXPECT_EQ(package.OpenPackage(w.Window(), package.Path()), OpenResult::CatalogUnusable)
            << c.error;
        EXPECT_EQ(package.State(), kPackageInvalid);
        // The specific error is logged at level 2 between the lookup line and the closing Invalid
        // ZPK line.
        EXPECT_EQ(w.log.Text(),
                  Format(L"<0>Looking for updates...\r\n<2>%s\r\n<2>Invalid ZPK\r\n", c.error));
        // ShiftedFixture wrote a new file and Choose stored its path, so removing Path() deletes
        // that copy and leaves the fixture alone.
        std::filesystem::remove(std::filesystem::path(package.Path()));
    }
}

TEST(OpenPackage, CancelledFileDialogKeepsTheLoadedPackage) {
    TestWindow w;
    Package package;
    ASSERT_EQ(Open(package, w, "catalog_layout.zpk"), OpenResult::Loaded);
    package.NoneChosen();
    EXPECT_EQ(package.State(), kPackageNone);
    EXPECT_TRUE(package.IsOpen());
    EXPECT_EQ(w.controls.GetCount(ctl::kUpdatesList), 2);
    EXPECT_NE(SelectedUpdate(w.controls, package), nullptr);
}

TEST(OpenPackage, UnusableCatalogFailsOnlyWhenConnected) {
    TestWindow connected;
    Package package;
    // With a controller identified, an unusable catalog fails the open; the same Package reopened
    // with none identified loads and logs Not Connected instead.
    EXPECT_EQ(Open(package, connected, "catalog_unusable.zpk"), OpenResult::CatalogUnusable);
    EXPECT_EQ(package.State(), kPackageInvalid);
    EXPECT_EQ(connected.log.Text(),
              L"<0>Looking for updates...\r\n<2>ini file entry missing\r\n<2>Invalid ZPK\r\n");

    TestWindow notConnected(0, 0);
    notConnected.interpreter = Interpreter::Undetermined;
    EXPECT_EQ(Open(package, notConnected, "catalog_unusable.zpk"), OpenResult::Loaded);
    EXPECT_EQ(package.State(), kPackageLoaded);
    EXPECT_TRUE(notConnected.log.Contains(L"<0>Not Connected\r\n"));
}

TEST(OpenPackage, FolderLayout) {
    const struct {
        std::uint32_t platform;
        std::vector<std::wstring> labels;
    } cases[] = {
        // P021 is octal: platform 17, not 21; P0x15 is 21. Members with fewer than seven
        // components, folders and unknown kinds add nothing but their record.
        {17, {L"LineA-5.2", L"LineA-5.1", L"LineC-1.0"}},
        {21, {L"LineB-2.0"}},
        {0, {}},
    };
    // Platform 17 matches three versions from the P021 folders, 21 matches only LineB, and 0
    // matches none. The folder layout logs no 'Looking for updates' line, unlike the catalog
    // layout.
    for (const auto& c : cases) {
        TestWindow w(c.platform, 0);
        Package package;
        ASSERT_EQ(Open(package, w, "folder_layout.zpk"), OpenResult::Loaded);
        EXPECT_EQ(w.ComboItems(), c.labels);
        EXPECT_EQ(w.log.Text().find(L"Looking"), std::wstring::npos);
        if (c.platform == 17) {
            // Each step's file is the member's full path, starting at its top folder firmpack.zpk;
            // a version with no firmware member keeps an empty string for that step.
            const UpdateRecord& a52 = package.Updates()[0];
            EXPECT_EQ(a52.files[kStepFirmware], L"firmpack.zpk/P021/LineA/5.2/Firmware/x/app.bin");
            EXPECT_EQ(a52.files[kStepFonts], L"firmpack.zpk/P021/LineA/5.2/Fonts/x/fonts.bin");
            EXPECT_EQ(package.Updates()[1].files[kStepBootloader],
                      L"firmpack.zpk/P021/LineA/5.1/Bootloader/x/boot.bin");
            EXPECT_EQ(package.Updates()[2].files[kStepFirmware], L"");
        }
    }
}

TEST(TransferSource, MemberIsCopiedToATemporaryFileAndRemovedOnClose) {
    TestWindow w;
    Package package;
    ASSERT_EQ(Open(package, w, "catalog_layout.zpk"), OpenResult::Loaded);
    // Both binary reads through Read and text reads through Stream must return the member's exact
    // bytes.
    for (bool textMode : {false, true}) {
        TransferSource source;
        ASSERT_TRUE(source.Open(package.Archive(), L"lineA/app_5_2.bin", &package.Password(),
                                textMode, w.log));
        EXPECT_EQ(source.Name(), L"lineA/app_5_2.bin");
        const std::wstring temp = source.TempName();
        const std::wstring file = std::filesystem::path(temp).filename().wstring();
        // "zpx", the unique number in hexadecimal (Wine writes it without leading zeros), ".tmp".
        EXPECT_EQ(file.substr(0, 3), L"zpx");
        // Three letters, one to four hex digits and ".tmp" give 3+1+4 = 8 up to 3+4+4 = 11
        // characters; the find_first_not_of check then requires every character between the prefix
        // and ".tmp" to be a hex digit.
        ASSERT_GE(file.size(), 8u);
        EXPECT_LE(file.size(), 11u);
        EXPECT_EQ(file.substr(file.size() - 4), L".tmp");
        EXPECT_EQ(file.find_first_not_of(L"0123456789ABCDEFabcdef", 3), file.size() - 4);
        // Where the system allows, the open copy has left the folder already.
        EXPECT_EQ(std::filesystem::exists(std::filesystem::path(temp)), !OpenFilesMayBeRemoved());
        std::string read;
        if (textMode) {
            ASSERT_NE(source.Stream(), nullptr);
            read.assign(std::istreambuf_iterator<char>(*source.Stream()), {});
        } else {
            // read is still empty here, so Size() must equal the member's whole byte count before
            // any read.
            EXPECT_EQ(source.Size(), read.size() + MemberBytes("lineA/app_5_2.bin").size());
            char buffer[kCopyChunk];
            std::size_t n = 0;
            while (source.Read(buffer, sizeof buffer, &n) && n > 0) read.append(buffer, n);
        }
        EXPECT_EQ(read, MemberBytes("lineA/app_5_2.bin"));
        source.Close();
        // Close deletes the temporary copy and clears the name; a second Close finds nothing open
        // and does nothing.
        EXPECT_FALSE(std::filesystem::exists(std::filesystem::path(temp)));
        EXPECT_TRUE(source.Name().empty());
        source.Close();  // again: nothing happens
        EXPECT_FALSE(source.IsOpen());
        EXPECT_FALSE(source.Alert());
    }
}

TEST(TransferSource, Failures) {
    TestWindow w;
    Package package;
    package.Choose(FixturePath("damaged_members.zpk"));
    ASSERT_EQ(package.OpenPackage(w.Window(), package.Path()), OpenResult::Loaded);
    // The open's log entries are cleared so that each check below sees only what TransferSource
    // wrote.
    w.log.entries.clear();

    TransferSource source;
    // Names are compared exactly.
    EXPECT_FALSE(
        source.Open(package.Archive(), L"LINEA/app_5_2.bin", &package.Password(), false, w.log));
    // A name that is not found is reported through Alert rather than the log, and not in the
    // foreground.
    ASSERT_TRUE(source.Alert());
    EXPECT_EQ(source.Alert()->text.Resolve(),
              L"ERROR: File not found in archive:'LINEA/app_5_2.bin'");
    EXPECT_FALSE(source.Alert()->foreground);
    EXPECT_TRUE(w.log.entries.empty());

    // A damaged member is never handed on, and leaves no temporary file behind.
    for (const wchar_t* name : {L"bad_crc.bin", L"bad_deflate.bin"}) {
        w.log.entries.clear();
        EXPECT_FALSE(source.Open(package.Archive(), name, &package.Password(), false, w.log));
        EXPECT_FALSE(source.IsOpen());
        EXPECT_TRUE(source.TempName().empty());
        EXPECT_EQ(w.log.Text(),
                  Format(L"<2>ERROR: Failed reading '%s' from the package\r\n", name));
    }
    const std::wstring wrong = L"wrong";
    // A wrong password and a null one both fail the open; only the result is checked here.
    EXPECT_FALSE(source.Open(package.Archive(), L"lineA/app_5_2.bin", &wrong, false, w.log));
    EXPECT_FALSE(source.Open(package.Archive(), L"lineA/app_5_2.bin", nullptr, false, w.log));

    w.log.entries.clear();
    const std::wstring missing = FixturePath("missing.bin");
    // With no archive, the name is taken as a file path. A missing file logs "Unable to open"
    // followed by the system's error, so only that prefix is compared: rfind at position 0
    // returning 0 means the text starts with it.
    EXPECT_FALSE(source.Open(nullptr, missing, nullptr, false, w.log));
    EXPECT_EQ(w.log.Text().rfind(Format(L"<2>Unable to open - '%s': error ", missing), 0), 0u)
        << w.log.Text();
    EXPECT_FALSE(source.Open(nullptr, missing, nullptr, true, w.log));

    // A plain file keeps its own path and no temporary copy.
    ASSERT_TRUE(source.Open(nullptr, FixturePath("make_fixtures.py"), nullptr, false, w.log));
    EXPECT_EQ(source.Name(), FixturePath("make_fixtures.py"));
    EXPECT_TRUE(source.TempName().empty());
    source.Close();
    EXPECT_TRUE(std::filesystem::exists(std::filesystem::path(FixturePath("make_fixtures.py"))));
}

// Each fault of a member's headers is said for what it is, naming the member; the contract,
// which is read whole, is refused over its limit. lineA/app_5_2.bin is stored with its sizes
// in its local header, lineA/fonts_5_2.bin deflated; lineA/boot_5_2.bin, deflated too, has its
// header first, at 0.
TEST(TransferSource, MemberFaultsAreNamed) {
    using test::ZipHeader;
    // fonts' name first occurs in its own local header, 30 bytes after the header's start, so a
    // shift of 30 minus that position moves its directory offset to exactly 0, where boot's header
    // is.
    const std::string good = test::ReadBytes(FixturePath("catalog_layout.zpk"));
    const struct {
        const char* member;
        std::size_t field;
        std::int64_t change;
        std::uint32_t limit;
        const wchar_t* error;
    } cases[] = {
        {"lineA/app_5_2.bin", test::kCentralSize, 1, 0,
         L"ERROR: The size of 'lineA/app_5_2.bin' in the package does not match its data"},
        {"lineA/fonts_5_2.bin", test::kCentralLocalOffset,
         30 - static_cast<std::int64_t>(good.find("lineA/fonts_5_2.bin")), 0,
         L"ERROR: The package's directory entry for 'lineA/fonts_5_2.bin' leads to other data"},
        {"lineA/fonts_5_2.bin", test::kCentralCompressedSize, -20, 0,
         L"ERROR: 'lineA/fonts_5_2.bin' is cut short in the package"},
        {"lineA/contract_5_2.json", test::kCentralSize, kContractLimit, kContractLimit,
         L"ERROR: The package member 'lineA/contract_5_2.json' is larger than its limit of 16 "
         L"MiB"},
    };
    // A row's limit is passed as Open's last argument; the contract row sets it to kContractLimit
    // and raises the recorded size by as much, so the member exceeds its 16 MiB limit.
    for (const auto& c : cases) {
        TestWindow w;
        Package package;
        package.Choose(test::ShiftedFixture("catalog_layout.zpk", c.member, ZipHeader::Central,
                                            c.field, c.change));
        // The faults lie in members the open does not read, so the package still loads.
        ASSERT_EQ(package.OpenPackage(w.Window(), package.Path()), OpenResult::Loaded) << c.member;
        w.log.entries.clear();
        TransferSource source;
        EXPECT_FALSE(source.Open(package.Archive(), Widen(c.member), &package.Password(), false,
                                 w.log, c.limit));
        EXPECT_EQ(w.log.Text(), Format(L"<2>%s\r\n", c.error));
        EXPECT_TRUE(source.TempName().empty());
        EXPECT_FALSE(source.Alert());
        package.CloseArchive();
        std::filesystem::remove(std::filesystem::path(package.Path()));
    }
}

}  // namespace
}  // namespace tw
