#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>

#include "package/package_files.h"
#include "package/transfer_source.h"
#include "package_test_util.h"

namespace tw {
namespace {

namespace fs = std::filesystem;
using test::TestWindow;

// A pipe with no writer would hold the open itself; a device or a folder is no package either.
// Each is refused at once, and the package says what it is.
TEST(OpenFileForReading, RefusesWhatIsNoFile) {
    const fs::path dir = fs::temp_directory_path() / ("tarnwick_kinds_" + std::to_string(getpid()));
    fs::create_directories(dir);
    const fs::path fifo = dir / "firmpack.zpk";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    const struct {
        std::wstring path;
        FileKind kind;
        const wchar_t* says;
    } cases[] = {
        {fifo.wstring(), FileKind::Pipe, L"is a pipe (FIFO) or a socket, not a file"},
        {L"/dev/null", FileKind::Device, L"is a device, not a file"},
        {dir.wstring(), FileKind::Folder, L"is a folder, not a file"},
    };
    for (const auto& c : cases) {
        unsigned long error = 0;
        FileKind kind = FileKind::Regular;
        EXPECT_EQ(OpenFileForReading(c.path, &error, &kind), nullptr);
        EXPECT_EQ(kind, c.kind) << c.path;

        TestWindow w;
        Package package;
        package.Choose(c.path);
        EXPECT_EQ(package.OpenPackage(w.Window(), package.Path()), OpenResult::ArchiveUnreadable);
        EXPECT_EQ(w.log.Text(), Format(L"<2>ERROR: '%s' %s\r\n", c.path, c.says));
    }
    FileKind kind = FileKind::Folder;
    EXPECT_NE(OpenFileForReading(test::FixturePath("catalog_layout.zpk"), nullptr, &kind), nullptr);
    EXPECT_EQ(kind, FileKind::Regular);
    fs::remove_all(dir);
}

// A write that finds no room says the temporary folder is full, not that the member is bad.
TEST(CopyMemberToFile, FullTemporaryFolderIsSaid) {
    auto archive = OpenZipFile(test::FixturePath("catalog_layout.zpk"));
    ASSERT_TRUE(archive);
    ASSERT_EQ(archive->LocateFile("lineA/app_5_2.bin"), kZipOk);
    test::RecordingLog log;
    EXPECT_EQ(
        CopyMemberToFile(*archive, test::DefaultPackagePassword().c_str(), L"/dev/full", 0, log),
        MemberCopy::TempWriteFailed);
    EXPECT_EQ(log.Text(), L"<2>ERROR: The temporary folder '/dev' is full\r\n");
}

}  // namespace
}  // namespace tw
