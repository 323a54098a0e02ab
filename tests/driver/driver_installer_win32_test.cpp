// The Windows side of the driver offer, on the real system (under Wine in this project).
#include "driver/driver_installer_win32.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <filesystem>

namespace tw {
namespace {

// Extracted installers in the temporary folder; other tests running at the same time make and
// remove files of their own there, never programs.
std::size_t TempFileCount() {
    wchar_t dir[MAX_PATH + 1] = {};
    GetTempPathW(MAX_PATH + 1, dir);
    std::size_t count = 0;
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        if (entry.path().extension() == L".exe") ++count;
    return count;
}

TEST(DriverInstallerWin32, MissingInstallerLeavesNoFileAndBadPathDoesNotStart) {
    Win32DriverInstallerHost host;
    // Test programs carry no installer, whatever the build embeds in tarnwick.exe: id 7 never
    // exists.
    const std::size_t before = TempFileCount();
    EXPECT_FALSE(host.HasInstaller(7));
    EXPECT_FALSE(host.ExtractInstaller(7).has_value());
    EXPECT_EQ(TempFileCount(), before);
    EXPECT_FALSE(host.StartProcess(L"C:\\no such folder\\setup.exe"));
}

TEST(DriverInstallerWin32, WineIsRecognised) {
    wchar_t prefix[8];
    if (GetEnvironmentVariableW(L"WINEPREFIX", prefix, 8) == 0) GTEST_SKIP() << "not under Wine";
    EXPECT_FALSE(WineVersion().empty());
}

}  // namespace
}  // namespace tw
