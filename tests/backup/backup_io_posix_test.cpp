#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>

#include <fstream>

#include "backup/backup_io.h"
#include "backup_fixtures.h"

namespace tw {
namespace {

// A file-size limit makes the write itself fail half-way, which permissions cannot do for root.
TEST(BackupIoPosixTest, WriteFailingHalfWayLeavesTheOldFile) {
    test::TempFolder folder;
    std::wstring path = folder.File("unit.zbk");
    std::ofstream(folder.path() / "unit.zbk") << "old backup";

    struct rlimit saved {};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct sigaction ignore {
    }, previous{};
    ignore.sa_handler = SIG_IGN;
    sigaction(SIGXFSZ, &ignore, &previous);
    struct rlimit small = saved;
    small.rlim_cur = 4096;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &small), 0);

    std::wstring reason;
    bool written = ReplaceFileContents(path, std::string(100000, 'x'), reason);
    setrlimit(RLIMIT_FSIZE, &saved);
    sigaction(SIGXFSZ, &previous, nullptr);

    EXPECT_FALSE(written);
    EXPECT_FALSE(reason.empty());
    std::string text;
    ReadRefusal why;
    ASSERT_TRUE(ReadWholeFile(path, 1 << 20, text, why));
    EXPECT_EQ(text, "old backup");
    EXPECT_EQ(folder.Names(), std::vector<std::string>{"unit.zbk"});
}

}  // namespace
}  // namespace tw
