// Records appended to one file by several writers at once: each arrives whole, on a line of its
// own. Two threads here each hold their own handle of the file, as two processes would.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <nlohmann/json.hpp>
#include <sstream>
#include <thread>
#include <vector>

#include "backup_fixtures.h"
#include "base/files.h"
#include "base/text_format.h"

namespace tw {
namespace {

TEST(AppendRecord, WritersAtOnceNeverInterleave) {
    test::TempFolder dir;
    const std::wstring path = dir.File("records.jsonl");
    constexpr int kWriters = 2;
    constexpr int kRecords = 300;
    auto writer = [&](int id) {
        for (int n = 0; n < kRecords; ++n) {
            // Lengths from a few bytes to past a pipe's atomic size (4096): a record is whole
            // because it is one append, not because it is small.
            const nlohmann::json record = {
                {"writer", id}, {"n", n}, {"fill", std::string((n * 37) % 6000, 'a' + id)}};
            std::wstring reason;
            ASSERT_TRUE(AppendRecord(path, record.dump() + "\n", reason)) << ToUtf8(reason);
        }
    };
    std::vector<std::thread> threads;
    for (int id = 0; id < kWriters; ++id) threads.emplace_back(writer, id);
    for (std::thread& t : threads) t.join();

    std::istringstream lines(test::ReadBytes(path));
    std::map<int, int> next;
    std::string line;
    int count = 0;
    while (std::getline(lines, line)) {
        ++count;
        const nlohmann::json record = nlohmann::json::parse(line, nullptr, false);
        ASSERT_FALSE(record.is_discarded()) << "line " << count << ": " << line.substr(0, 80);
        const int id = record["writer"];
        EXPECT_EQ(record["n"], next[id]++) << "line " << count;
        EXPECT_EQ(record["fill"], std::string((record["n"].get<int>() * 37) % 6000, 'a' + id));
    }
    EXPECT_EQ(count, kWriters * kRecords);
}

TEST(AppendRecord, TheFileIsMadeItsFolderIsNot) {
    test::TempFolder dir;
    const std::wstring path = dir.File("records.jsonl");
    std::wstring reason;
    ASSERT_TRUE(AppendRecord(path, "{\"n\":1}\n", reason)) << ToUtf8(reason);
    ASSERT_TRUE(AppendRecord(path, "{\"n\":2}\n", reason)) << ToUtf8(reason);
    EXPECT_EQ(test::ReadBytes(path), "{\"n\":1}\n{\"n\":2}\n");

    const std::wstring inMissing = dir.File("missing") + L"/records.jsonl";
    EXPECT_FALSE(AppendRecord(inMissing, "{}\n", reason));
    EXPECT_FALSE(reason.empty());
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "missing"));

    reason.clear();
    std::filesystem::create_directory(dir.path() / "folder");
    EXPECT_FALSE(AppendRecord(dir.File("folder"), "{}\n", reason));
    EXPECT_FALSE(reason.empty());
}

// A file another program (or an older release) left without a line end at its end: the record
// starts a line of its own, and the fragment stays as it was.
TEST(AppendRecord, ARecordAfterAFragmentStartsALineOfItsOwn) {
    const struct {
        const char* before;
        const char* after;
    } cases[] = {
        {"", "{\"n\":1}\n"},
        {"{\"n\":0}\n", "{\"n\":0}\n{\"n\":1}\n"},
        {"{\"n\":0", "{\"n\":0\n{\"n\":1}\n"},
        {"\n", "\n{\"n\":1}\n"},
        {"x\r", "x\r\n{\"n\":1}\n"},
    };
    for (const auto& c : cases) {
        test::TempFolder dir;
        const std::wstring path = dir.File("records.jsonl");
        std::ofstream(std::filesystem::path(path), std::ios::binary) << c.before;
        std::wstring reason;
        ASSERT_TRUE(AppendRecord(path, "{\"n\":1}\n", reason)) << ToUtf8(reason);
        EXPECT_EQ(test::ReadBytes(path), c.after) << c.before;
    }
}

}  // namespace
}  // namespace tw
