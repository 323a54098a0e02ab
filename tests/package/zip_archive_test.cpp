/*
 * Tests ZipArchive, a reader for encrypted ZIP packages that walks the central directory, finds
 * members by exact name and streams their decrypted, inflated contents. A member is reached by
 * LocateFile or by GoToFirstFile and GoToNextFile, then read with OpenCurrentFile and a password,
 * ReadCurrentFile until it returns 0 or a negative code, and CloseCurrentFile; ReadCurrent wraps
 * that sequence. Damaged archives are built in memory by patching bytes of a fixture and opened
 * with OpenMemory, which reports through ZipOpenError why a directory was refused.
 */
#include "package/zip_archive.h"

#include <gtest/gtest.h>

#include <set>

#include "package/package_files.h"
#include "package_test_util.h"

namespace tw {
namespace {

using test::DefaultPackagePassword;
using test::FixturePath;
using test::MemberBytes;

std::vector<std::uint8_t> FixtureBytes(const std::string& name) {
    std::string bytes = test::ReadBytes(FixturePath(name));
    return {bytes.begin(), bytes.end()};
}

// Reports a failed open without stopping the test, and returns null so the caller's ASSERT ends
// it.
std::unique_ptr<ZipArchive> OpenFixture(const std::string& name) {
    auto archive = OpenZipFile(FixturePath(name));
    EXPECT_NE(archive, nullptr) << name;
    return archive;
}

// Reads the current member whole; the result code of the last read in *result.
std::string ReadCurrent(ZipArchive& archive, const char* password, int* result) {
    // result holds in turn the open's code, the last read's return (0 at the end, negative on
    // error) and, only after a clean end, the close's code, so a fault the close reports is not
    // hidden.
    std::string data;
    *result = archive.OpenCurrentFile(password);
    if (*result != kZipOk) return data;
    char buffer[100];  // small, so reads cross the inflate buffer's edges
    int n;
    while ((n = archive.ReadCurrentFile(buffer, sizeof buffer)) > 0) data.append(buffer, n);
    *result = n;
    int closed = archive.CloseCurrentFile();
    if (*result == 0) *result = closed;
    return data;
}

std::vector<std::string> Names(ZipArchive& archive) {
    std::vector<std::string> names;
    for (int r = archive.GoToFirstFile(); r == kZipOk; r = archive.GoToNextFile()) {
        ZipFileInfo info;
        EXPECT_EQ(archive.GetCurrentFileInfo(&info), kZipOk);
        names.push_back(info.name);
    }
    return names;
}

TEST(ZipArchive, WalksInDirectoryOrderAndReadsEveryMember) {
    auto archive = OpenFixture("catalog_layout.zpk");
    ASSERT_TRUE(archive);
    EXPECT_EQ(archive->Comment(), "Tarnwick test package");
    const std::vector<std::string> names = Names(*archive);
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names[0], "lineA/boot_5_2.bin");
    EXPECT_EQ(names[3], "tarnwick.ini");
    EXPECT_EQ(names[8], "lineB/xcm_2_0.bin");

    // Stored and deflated members, with and without a data descriptor (whose check byte is
    // the time's high byte rather than the CRC's).
    std::set<std::pair<int, bool>> kinds;
    for (const std::string& name : names) {
        if (name == "tarnwick.ini") continue;
        ASSERT_EQ(archive->LocateFile(name), kZipOk);
        ZipFileInfo info;
        archive->GetCurrentFileInfo(&info);
        EXPECT_TRUE(info.IsEncrypted());
        EXPECT_EQ(info.externalAttributes, 0x20u);
        EXPECT_EQ(info.modTime, 0x6A21);
        // Each member adds its method and descriptor pair; three distinct pairs show that every
        // kind was read.
        kinds.insert({info.method, info.HasDataDescriptor()});
        int result = 0;
        EXPECT_EQ(ReadCurrent(*archive, DefaultPackagePassword().c_str(), &result),
                  MemberBytes(name))
            << name;
        EXPECT_EQ(result, kZipOk) << name;
    }
    EXPECT_EQ(kinds.size(), 3u);  // deflated with and without descriptor, stored
}

TEST(ZipArchive, WrongPasswordFailsTheHeaderCheck) {
    auto archive = OpenFixture("catalog_layout.zpk");
    ASSERT_TRUE(archive);
    for (const char* name : {"lineA/boot_5_2.bin", "lineA/app_5_2.bin"}) {  // descriptor, none
        ASSERT_EQ(archive->LocateFile(name), kZipOk);
        // Checked on members with and without a data descriptor, since their check bytes come from
        // different fields; a null password is a parameter error, not a failed check.
        EXPECT_EQ(archive->OpenCurrentFile("not the password"), kZipBadPassword) << name;
        EXPECT_EQ(archive->OpenCurrentFile(nullptr), kZipParamError) << name;
    }
}

TEST(ZipArchive, LocateIsExactAndKeepsPositionWhenNotFound) {
    auto archive = OpenFixture("catalog_layout.zpk");
    ASSERT_TRUE(archive);
    // After a failed lookup the current member stays where the last success left it; a
    // 300-character name is refused as a parameter error rather than searched for.
    ASSERT_EQ(archive->LocateFile("lineA/fonts_5_2.bin"), kZipOk);
    EXPECT_EQ(archive->LocateFile("LINEA/app_5_2.bin"), kZipEndOfList);
    EXPECT_EQ(archive->LocateFile("lineA"), kZipEndOfList);
    EXPECT_EQ(archive->LocateFile(std::string(300, 'a')), kZipParamError);
    ZipFileInfo info;
    ASSERT_EQ(archive->GetCurrentFileInfo(&info), kZipOk);
    EXPECT_EQ(info.name, "lineA/fonts_5_2.bin");
}

TEST(ZipArchive, DamagedMembersNeverReadAsComplete) {
    auto archive = OpenFixture("damaged_members.zpk");
    ASSERT_TRUE(archive);
    int result = 0;
    // bad_crc fails its CRC, bad_deflate fails with some negative code, and a good member read
    // afterwards still succeeds, so one bad member does not spoil the archive.
    ASSERT_EQ(archive->LocateFile("bad_crc.bin"), kZipOk);
    ReadCurrent(*archive, DefaultPackagePassword().c_str(), &result);
    EXPECT_EQ(result, kZipCrcError);
    ASSERT_EQ(archive->LocateFile("bad_deflate.bin"), kZipOk);
    ReadCurrent(*archive, DefaultPackagePassword().c_str(), &result);
    EXPECT_LT(result, 0);
    ASSERT_EQ(archive->LocateFile("lineA/app_5_2.bin"), kZipOk);
    ReadCurrent(*archive, DefaultPackagePassword().c_str(), &result);
    EXPECT_EQ(result, kZipOk);
}

// Headers that lie about a member are told apart, and never make the reader hand out more than
// the directory records. lineA/app_5_2.bin is stored with its sizes in its local header,
// lineA/boot_5_2.bin deflated with a data descriptor; boot comes first in the archive.
TEST(ZipArchive, LyingHeadersAreToldApart) {
    using test::ZipHeader;
    struct Patch {
        const char* member;
        ZipHeader header;
        std::size_t field;
        std::int64_t change;  // added to the field's value
    };
    const char* app = "lineA/app_5_2.bin";
    const char* boot = "lineA/boot_5_2.bin";
    const Patch appSizeUp{app, ZipHeader::Central, test::kCentralSize, 1};
    const std::string good = test::ReadBytes(FixturePath("catalog_layout.zpk"));
    // Deflated too, so that only its name tells it apart; boot's header is at 0.
    const auto fontsHeader = static_cast<std::int64_t>(good.find("lineA/fonts_5_2.bin")) - 30;
    const struct {
        const char* what;
        std::vector<Patch> patches;
        int result;
    } cases[] = {
        {"central size differs from the local one", {appSizeUp}, kZipSizeMismatch},
        {"stored, both sizes larger than the data",
         {appSizeUp, {app, ZipHeader::Local, test::kLocalSize, 1}},
         kZipSizeMismatch},
        {"deflated, recorded size smaller than the data",
         {{boot, ZipHeader::Central, test::kCentralSize, -100}},
         kZipSizeMismatch},
        {"deflated, recorded size larger than the data",
         {{boot, ZipHeader::Central, test::kCentralSize, 100}},
         kZipSizeMismatch},
        {"offset at another member's header",
         {{boot, ZipHeader::Central, test::kCentralLocalOffset, fontsHeader}},
         kZipForeignHeader},
        {"offset inside another member's data",
         {{boot, ZipHeader::Central, test::kCentralLocalOffset, fontsHeader + 100}},
         kZipForeignHeader},
        {"offset past the end",
         {{boot, ZipHeader::Central, test::kCentralLocalOffset, 1 << 20}},
         kZipForeignHeader},
        {"deflate stream cut short",
         {{boot, ZipHeader::Central, test::kCentralCompressedSize, -20}},
         kZipTruncated},
        {"data past the end of the archive",
         {{boot, ZipHeader::Central, test::kCentralCompressedSize, 1 << 20}},
         kZipTruncated},
    };
    // Each case patches a fresh copy and reads the first patched member whole; whatever code comes
    // back, the bytes handed out never exceed the directory's uncompressed size.
    for (const auto& c : cases) {
        std::string bytes = good;
        for (const Patch& p : c.patches)
            test::ShiftMemberField(bytes, p.member, p.header, p.field, p.change);
        auto archive = ZipArchive::OpenMemory(bytes.data(), bytes.size());
        ASSERT_TRUE(archive) << c.what;
        ASSERT_EQ(archive->LocateFile(c.patches[0].member), kZipOk) << c.what;
        ZipFileInfo info;
        ASSERT_EQ(archive->GetCurrentFileInfo(&info), kZipOk);
        int result = 0;
        const std::string data = ReadCurrent(*archive, DefaultPackagePassword().c_str(), &result);
        EXPECT_EQ(result, c.result) << c.what;
        EXPECT_LE(data.size(), info.uncompressedSize) << c.what;
    }
}

TEST(ZipArchive, RefusesZip64AndOtherDirectories) {
    const std::vector<std::uint8_t> good = FixtureBytes("catalog_missing.zpk");
    // The end record is the last 22 bytes only because this fixture has no archive comment.
    const std::size_t end = good.size() - 22;  // no comment
    auto patched = [&](std::size_t at, std::vector<std::uint8_t> bytes) {
        std::vector<std::uint8_t> copy = good;
        std::copy(bytes.begin(), bytes.end(), copy.begin() + at);
        return copy;
    };
    // The first central-directory entry: its sizes at +20, its local header offset at +42.
    std::uint32_t directory = good[end + 16] | (good[end + 17] << 8);
    std::vector<std::uint8_t> locator = good;
    // A 20-byte record, which the case below calls a Zip64 locator, is inserted just before the
    // end record.
    locator.insert(locator.begin() + end,
                   {0x50, 0x4b, 0x06, 0x07, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0});
    // An offset of 0x00FFFFFF is not the all-ones value that marks Zip64, but lies past the end,
    // so it is refused as having no directory.
    const struct {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ZipOpenError error;
    } cases[] = {
        {"entry count 0xFFFF", patched(end + 8, {0xFF, 0xFF, 0xFF, 0xFF}), ZipOpenError::Zip64},
        {"directory offset 0xFFFFFFFF", patched(end + 16, {0xFF, 0xFF, 0xFF, 0xFF}),
         ZipOpenError::Zip64},
        {"Zip64 locator", locator, ZipOpenError::Zip64},
        {"member size 0xFFFFFFFF", patched(directory + 20, {0xFF, 0xFF, 0xFF, 0xFF}),
         ZipOpenError::Zip64},
        {"second disk", patched(end + 4, {1, 0}), ZipOpenError::MultiDisk},
        {"directory beyond the end", patched(end + 16, {0xFF, 0xFF, 0xFF, 0x00}),
         ZipOpenError::NoDirectory},
        {"no end record", std::vector<std::uint8_t>(good.begin(), good.begin() + end),
         ZipOpenError::NoDirectory},
        {"empty", {}, ZipOpenError::NoDirectory},
    };
    for (const auto& c : cases) {
        // Every case must fail to open and name that cause.
        ZipOpenError error = ZipOpenError::None;
        EXPECT_EQ(ZipArchive::OpenMemory(c.bytes.data(), c.bytes.size(), &error), nullptr)
            << c.what;
        EXPECT_EQ(error, c.error) << c.what;
    }
}

// Any cut or any flipped byte may fail, but must not crash, hang or be read as a good member.
TEST(ZipArchive, SurvivesTruncationAndCorruption) {
    // contents is filled from the intact archive; afterwards, any member that reads as complete
    // must match one of those two.
    const std::vector<std::uint8_t> good = FixtureBytes("catalog_capitals.zpk");
    std::set<std::string> contents;  // what the intact members hold
    auto exercise = [&contents](const std::vector<std::uint8_t>& bytes, bool record) {
        auto archive = ZipArchive::OpenMemory(bytes.data(), bytes.size());
        if (!archive) return;
        for (int r = archive->GoToFirstFile(); r == kZipOk; r = archive->GoToNextFile()) {
            int result = 0;
            std::string data = ReadCurrent(*archive, DefaultPackagePassword().c_str(), &result);
            if (record) {
                contents.insert(data);
            } else if (result == kZipOk) {
                EXPECT_TRUE(contents.count(data));
            }
        }
    };
    exercise(good, true);
    ASSERT_EQ(contents.size(), 2u);
    // Every prefix from empty to one byte short of the whole file is opened and walked, and then
    // every copy with one byte flipped by XOR 0x5A.
    for (std::size_t cut = 0; cut < good.size(); ++cut)
        exercise(std::vector<std::uint8_t>(good.begin(), good.begin() + cut), false);
    for (std::size_t at = 0; at < good.size(); ++at) {
        std::vector<std::uint8_t> bytes = good;
        bytes[at] ^= 0x5A;
        exercise(bytes, false);
    }
}

}  // namespace
}  // namespace tw
