// A record that cannot go in whole (a full disk, a file size limit) leaves no part of itself:
// the file is as it was, and the next record lands on a line of its own.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "backup_fixtures.h"
#include "base/files.h"
#include "base/text_format.h"

namespace tw {
namespace {

// Appends `record` in a child process whose files may grow to `limit` bytes only; the child's
// exit status tells: 0 refused with a reason, 1 written, 2 refused without one.
int AppendUnderLimit(const std::wstring& path, const std::string& record, rlim_t limit) {
    const pid_t child = ::fork();
    if (child == 0) {
        ::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small {
            limit, limit
        };
        if (::setrlimit(RLIMIT_FSIZE, &small) != 0) ::_exit(3);
        std::wstring reason;
        if (AppendRecord(path, record, reason)) ::_exit(1);
        ::_exit(reason.empty() ? 2 : 0);
    }
    int status = 0;
    if (child < 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status)) return -1;
    return WEXITSTATUS(status);
}

TEST(AppendRecordPosix, ARecordCutShortLeavesTheFileAsItWas) {
    const std::string earlier = "{\"n\":0}\n{\"n\":1}\n";
    const std::string record =
        nlohmann::json{{"n", 2}, {"fill", std::string(300, 'r')}}.dump() + "\n";
    const struct {
        const char* what;
        std::string before;
        std::size_t room;  // bytes the file may still grow by
    } cases[] = {
        {"part of the record goes in", earlier, 10},
        {"the line end before it goes in, nothing more", "{\"n\":0}\n{\"n\":1", 1},
        {"nothing goes in", earlier, 0},
        {"a new file takes part of it", "", 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        test::TempFolder dir;
        const std::wstring path = dir.File("records.jsonl");
        if (!c.before.empty())
            std::ofstream(std::filesystem::path(path), std::ios::binary) << c.before;
        EXPECT_EQ(AppendUnderLimit(path, record, c.before.size() + c.room), 0);
        EXPECT_EQ(test::ReadBytes(path), c.before);
        EXPECT_EQ(dir.Names(), std::vector<std::string>{"records.jsonl"});

        // Room again: the next record is a line of its own that parses.
        std::wstring reason;
        ASSERT_TRUE(AppendRecord(path, record, reason)) << ToUtf8(reason);
        const std::string after = test::ReadBytes(path);
        ASSERT_EQ(after.rfind(c.before, 0), 0u);
        const std::size_t start = after.rfind('\n', after.size() - 2) + 1;
        EXPECT_EQ(after.substr(start), record);
        EXPECT_EQ(nlohmann::json::parse(after.substr(start))["n"], 2);
    }
}

}  // namespace
}  // namespace tw
