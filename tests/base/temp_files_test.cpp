// The process's temporary files: what is kept is removed by RemoveTempFiles, what was
// forgotten (removed or handed on) is left alone, and an entry serves again once free.
#include "base/temp_files.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "backup_fixtures.h"

namespace tw {
namespace {

TEST(TempFiles, KeptAreRemovedForgottenAreLeft) {
    test::TempFolder dir;
    auto make = [&](const char* name) {
        const std::wstring path = dir.File(name);
        std::ofstream(std::filesystem::path(path)) << name;
        return path;
    };
    const std::wstring member = make("zpx0001.tmp"), catalog = make("zpx0002.tmp"),
                       handedOn = make("bmp0003.tmp");
    for (const std::wstring& path : {member, catalog, handedOn}) KeepTempFile(path);
    ForgetTempFile(handedOn);
    RemoveTempFiles();
    EXPECT_EQ(dir.Names(), std::vector<std::string>{"bmp0003.tmp"});

    // Freed entries take new files; removing again touches only what is kept now.
    const std::wstring again = make("zpx0004.tmp");
    KeepTempFile(again);
    make("zpx0001.tmp");  // a name used before, kept by nobody now
    RemoveTempFiles();
    RemoveTempFiles();
    std::vector<std::string> left = dir.Names();
    std::sort(left.begin(), left.end());
    EXPECT_EQ(left, (std::vector<std::string>{"bmp0003.tmp", "zpx0001.tmp"}));
}

}  // namespace
}  // namespace tw
