// What a POSIX system adds to the file services: the mode a record file is made with, and a
// file's digest as coreutils' sha256sum gives it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "backup_fixtures.h"
#include "base/files.h"
#include "base/sha256.h"
#include "base/text_format.h"

namespace tw {
namespace {

TEST(FilesPosix, ARecordFileIsMadeReadableByAll) {
    test::TempFolder dir;
    const std::wstring path = dir.File("records.jsonl");
    const mode_t old = ::umask(022);
    std::wstring reason;
    const bool appended = AppendRecord(path, "{}\n", reason);
    ::umask(old);
    ASSERT_TRUE(appended) << ToUtf8(reason);
    struct stat st {};
    ASSERT_EQ(::stat(ToUtf8(path).c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0644u);
}

TEST(FilesPosix, AFilesDigestIsWhatSha256sumSays) {
    test::TempFolder dir;
    const std::filesystem::path path = dir.path() / "package.zpk";
    {
        std::ofstream out(path, std::ios::binary);
        for (int i = 0; i < 300000; ++i) out.put(static_cast<char>(i * 7 + i / 1000));
    }
    const std::string command = "sha256sum '" + path.string() + "'";
    FILE* tool = ::popen(command.c_str(), "r");
    ASSERT_NE(tool, nullptr);
    char printed[65] = {};
    const std::size_t got = std::fread(printed, 1, 64, tool);
    ASSERT_EQ(::pclose(tool), 0);
    ASSERT_EQ(got, 64u);
    EXPECT_EQ(FileSha256Hex(path.wstring()), std::string(printed));
}

}  // namespace
}  // namespace tw
