// Packages written by Info-ZIP and 7-Zip, read back here and compared with unzip's output.
#include <gtest/gtest.h>
#include <unistd.h>

#include "package/package_password.h"
#include "package/transfer_source.h"
#include "package_test_util.h"

namespace tw {
namespace {

using test::DefaultPackagePassword;
using test::ShellQuote;
using test::TestWindow;
using test::ZipWriter;

// A catalog with one list whose single version matches platform 21, model 163 and names the app,
// fonts and Lua members written beside it.
const char kCatalog[] =
    "[Product_Lists]\nList_1=LineA\n[LineA]\nVersion_1=LineA_5_2\n[LineA_5_2]\nPlatform_Model_1=21,"
    "163\n"
    "Label=LineA 5.2.0\nFirmware=lineA/app.bin\nGraphics=lineA/fonts.bin\nLua=main.lua\n";

// Incompressible and compressible contents, larger than the copy chunk and the inflate buffer.
test::MemberMap Members() {
    // The noise is the top byte of a linear congruential generator, so it barely compresses yet is
    // the same on every run; the fonts member is 50,003 bytes, nearly all one letter.
    std::string noise;
    std::uint32_t x = 12345;
    for (int i = 0; i < 20000; ++i)
        noise += static_cast<char>((x = x * 1103515245u + 12345u) >> 24);
    return {{"lineA/app.bin", noise},
            {"lineA/fonts.bin", std::string(50000, 'F') + "end"},
            {"main.lua", "print(1)\r\n"}};
}

// The process id keeps concurrent runs out of each other's folder; each test removes the folder
// when done.
std::string TestDir() {
    std::string dir =
        (std::filesystem::temp_directory_path() / ("tw-package-" + std::to_string(::getpid())))
            .string();
    std::filesystem::create_directories(dir);
    return dir;
}

// unzip -p writes the decrypted member to standard output using the default password; every
// argument is shell-quoted, and a nonzero exit fails the test for that member.
std::string Unzip(const std::string& package, const std::string& member) {
    int status = 0;
    std::string out = test::RunCommand("unzip -p -P " + ShellQuote(DefaultPackagePassword()) + " " +
                                           ShellQuote(package) + " " + ShellQuote(member),
                                       &status);
    EXPECT_EQ(status, 0) << member;
    return out;
}

// Reads each member through TransferSource in kCopyChunk pieces and compares the bytes with
// unzip's output for the same package file.
void ExpectMembersMatchUnzip(Package& package, TestWindow& w, const std::string& path,
                             const std::vector<std::string>& members) {
    for (const std::string& member : members) {
        TransferSource source;
        ASSERT_TRUE(
            source.Open(package.Archive(), Widen(member), &package.Password(), false, w.log))
            << member;
        std::string read;
        char buffer[kCopyChunk];
        std::size_t n = 0;
        while (source.Read(buffer, sizeof buffer, &n) && n > 0) read.append(buffer, n);
        EXPECT_EQ(read, Unzip(path, member)) << member;
    }
}

TEST(RealTools, CatalogLayoutFromBothWriters) {
    const std::string dir = TestDir();
    for (ZipWriter writer : {ZipWriter::InfoZip, ZipWriter::SevenZip}) {
        // Each writer builds its own package in the shared folder, which must then load with the
        // one matching update.
        const std::string path = test::MakeCatalogPackage(dir, kCatalog, Members(), writer);
        ASSERT_FALSE(path.empty());
        TestWindow w(21, 163);
        Package package;
        package.Choose(Widen(path));
        ASSERT_EQ(package.OpenPackage(w.Window(), package.Path()), OpenResult::Loaded)
            << w.log.Text();
        ASSERT_EQ(w.ComboItems(), std::vector<std::wstring>{L"LineA 5.2.0"});
        ExpectMembersMatchUnzip(package, w, path,
                                {"lineA/app.bin", "lineA/fonts.bin", "main.lua", "tarnwick.ini"});

        // The writers' random encryption headers let one wrong password in 256 pass the header
        // check, and then fail on the member's contents: never loaded, and told as a password
        // refusal for all but that one.
        int rejected = 0;
        for (const wchar_t* guess : {L"not the password", L"wrong twice", L"wrong again"}) {
            TestWindow wrong;
            wrong.password = guess;
            // Each guess reopens the same Package from its own stored path.
            const OpenResult result = package.OpenPackage(wrong.Window(), package.Path());
            EXPECT_NE(result, OpenResult::Loaded) << ToUtf8(guess);
            rejected += result == OpenResult::PasswordRejected;
        }
        EXPECT_GE(rejected, 2);
    }
    // Capitals in the catalog's name are found.
    const std::string capitals = test::MakeCatalogPackage(
        dir, kCatalog, Members(), ZipWriter::SevenZip, DefaultPackagePassword(), "TARNWICK.INI");
    TestWindow w;
    Package package;
    package.Choose(Widen(capitals));
    EXPECT_EQ(package.OpenPackage(w.Window(), package.Path()), OpenResult::Loaded);
    std::filesystem::remove_all(dir);
}

TEST(RealTools, FolderLayoutFrom7Zip) {
    const std::string dir = TestDir();
    // The top folder's name is tried in both cases, and member paths keep it exactly as written.
    for (const char* root : {"firmpack.zpk", "FIRMPACK.ZPK"}) {
        const std::string path =
            test::MakeFolderPackage(dir,
                                    {{"P021/LineA/5.2/Firmware/x/app.bin", "firmware"},
                                     {"P021/LineA/5.2/Fonts/x/fonts.bin", "fonts"}},
                                    DefaultPackagePassword(), root);
        ASSERT_FALSE(path.empty());
        // Platform 17 matches the octal P021 folder, so exactly one update is expected.
        TestWindow w(17, 0);
        Package package;
        package.Choose(Widen(path));
        ASSERT_EQ(package.OpenPackage(w.Window(), package.Path()), OpenResult::Loaded)
            << root << " " << w.log.Text();
        ASSERT_EQ(package.Updates().size(), 1u);
        const std::string prefix = std::string(root) + "/P021/LineA/5.2/";
        EXPECT_EQ(package.Updates()[0].files[kStepFirmware], Widen(prefix + "Firmware/x/app.bin"));
        ExpectMembersMatchUnzip(package, w, path,
                                {prefix + "Firmware/x/app.bin", prefix + "Fonts/x/fonts.bin"});
    }
    std::filesystem::remove_all(dir);
}

TEST(RealTools, EnvironmentPasswordWinsOverTheSetting) {
    test::FakeSettings settings;
    settings.Write(L"Settings", L"Package Password", L"from settings");
    ::setenv("TARNWICK_PACKAGE_PASSWORD", "from environment", 1);
    EXPECT_EQ(PackagePassword(settings), L"from environment");
    ::unsetenv("TARNWICK_PACKAGE_PASSWORD");
    EXPECT_EQ(PackagePassword(settings), L"from settings");
}

}  // namespace
}  // namespace tw
