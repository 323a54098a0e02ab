// The settings file shared by processes that run at the same time.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <nlohmann/json.hpp>
#include <string>

#include "base/file_settings.h"
#include "test_paths.h"

namespace tw {
namespace {

constexpr int kProcesses = 4;
constexpr int kRounds = 8;
constexpr int kKeysPerRound = 10;

std::wstring KeyName(int process, int round, int key) {
    return L"p" + std::to_wstring(process) + L"-r" + std::to_wstring(round) + L"-k" +
           std::to_wstring(key);
}

// Four processes write keys of their own at once, round after round, each through a store it
// opened before the others wrote: after every round the file parses and holds every key written
// so far, and the site's package password.
TEST(FileSettingsPosixTest, ConcurrentProcessesKeepEveryKey) {
    const std::filesystem::path dir = std::filesystem::path(test::BinaryDir()) / "settings-posix";
    std::filesystem::remove_all(dir);
    const std::filesystem::path path = dir / "settings.json";
    ASSERT_TRUE(FileSettings(path).Write(L"Settings", L"Package Password", L"site-secret"));

    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("round " + std::to_string(round));
        pid_t children[kProcesses];
        for (int p = 0; p < kProcesses; ++p) {
            children[p] = ::fork();
            ASSERT_GE(children[p], 0);
            if (children[p] == 0) {
                FileSettings store(path);
                bool ok = true;
                for (int k = 0; k < kKeysPerRound; ++k)
                    ok = store.Write(L"Run", KeyName(p, round, k), L"v") && ok;
                ::_exit(ok ? 0 : 1);
            }
        }
        for (pid_t child : children) {
            int status = 0;
            ASSERT_EQ(::waitpid(child, &status, 0), child);
            EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
        }
        std::ifstream in(path, std::ios::binary);
        const auto doc = nlohmann::json::parse(std::string(std::istreambuf_iterator<char>(in), {}),
                                               nullptr, false);
        ASSERT_TRUE(doc.is_object());
        FileSettings after(path);
        EXPECT_TRUE(after.TakeNotices().empty());
        EXPECT_EQ(after.Read(L"Settings", L"Package Password"), L"site-secret");
        for (int r = 0; r <= round; ++r)
            for (int p = 0; p < kProcesses; ++p)
                for (int k = 0; k < kKeysPerRound; ++k)
                    EXPECT_EQ(after.Read(L"Run", KeyName(p, r, k)), L"v")
                        << p << " " << r << " " << k;
    }
    for (auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_TRUE(entry.path().filename() == "settings.json" ||
                    entry.path().filename() == "settings.json.lock")
            << entry.path();
    std::filesystem::remove_all(dir);
}

// A value the file holds already is not written again (the file stays the same inode), yet the
// store takes up what another process wrote meanwhile; a changed or new value, even an empty
// one, is written.
TEST(FileSettingsPosixTest, AValueStoredAlreadyLeavesTheFileAsItIs) {
    const std::filesystem::path dir = std::filesystem::path(test::BinaryDir()) / "settings-same";
    std::filesystem::remove_all(dir);
    const std::filesystem::path path = dir / "settings.json";
    auto inode = [&] {
        struct stat st {};
        return ::stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
    };
    FileSettings store(path);
    ASSERT_TRUE(store.Write(L"Settings", L"Lua", L"0"));
    ASSERT_TRUE(FileSettings(path).Write(L"Updates", L"pkg", L"MDL-03"));
    const auto written = inode();
    ASSERT_NE(written, 0u);

    EXPECT_TRUE(store.Write(L"Settings", L"Lua", L"0"));
    EXPECT_EQ(inode(), written);
    EXPECT_EQ(store.Read(L"Updates", L"pkg"), L"MDL-03");

    // A rewrite makes its temporary file while the old file still holds its inode.
    const struct {
        const wchar_t* name;
        const wchar_t* value;
    } changes[] = {{L"Lua Path", L""}, {L"Lua", L"1"}};
    for (const auto& c : changes) {
        const auto before = inode();
        EXPECT_TRUE(store.Write(L"Settings", c.name, c.value));
        EXPECT_NE(inode(), before) << c.name;
    }
    FileSettings after(path);
    EXPECT_EQ(after.Read(L"Settings", L"Lua Path"), L"");
    EXPECT_EQ(after.Read(L"Settings", L"Lua"), L"1");
    EXPECT_EQ(after.Read(L"Updates", L"pkg"), L"MDL-03");
    std::filesystem::remove_all(dir);
}

}  // namespace
}  // namespace tw
