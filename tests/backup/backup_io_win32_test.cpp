/*
 * Checks on Windows that BackupTargetRefusal turns down devices by what they are and read-only
 * files by their attribute, and that SaveBackupFile replaces a hidden file while keeping it
 * hidden. Both tests work in a fresh temporary folder, and the second ends by listing that folder.
 */
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <fstream>

#include "backup/backup_file.h"
#include "backup_fixtures.h"
#include "base/text_format.h"

namespace tw {
namespace {

// A device is refused by its type, whatever its name looks like.
TEST(BackupIoWin32Test, DevicesAreNoBackupFiles) {
    for (const wchar_t* device : {L"NUL", L"\\\\.\\NUL"})
        EXPECT_EQ(BackupTargetRefusal(device)->Resolve(),
                  Format(Text(TextId::BackupTargetDevice), std::wstring(device)))
            << ToUtf8(device);
}

// A read-only file is refused; a hidden one is replaced and stays hidden.
TEST(BackupIoWin32Test, AttributesAreRespectedAndKept) {
    test::TempFolder folder;
    const std::wstring locked = folder.File("locked.zbk"), hidden = folder.File("hidden.zbk");
    std::ofstream(std::filesystem::path(locked)) << "older";
    std::ofstream(std::filesystem::path(hidden)) << "older";
    ASSERT_TRUE(SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_READONLY));
    ASSERT_TRUE(SetFileAttributesW(hidden.c_str(), FILE_ATTRIBUTE_HIDDEN));

    const auto refusal = BackupTargetRefusal(locked);
    ASSERT_TRUE(refusal.has_value());
    // rfind with start 0 matches only at the front, so this checks the message's prefix and leaves
    // the system's reason after the colon unchecked.
    EXPECT_EQ(
        refusal->Resolve().rfind(L"ERROR: Backup file " + locked + L" cannot be written: ", 0), 0u)
        << ToUtf8(refusal->Resolve());

    test::RecordingLog log;
    const SaveResult r =
        SaveBackupFile(log, ContractDocument{}, test::ControllerInfo(21, 163, 3), hidden);
    ASSERT_TRUE(r.saved) << ToUtf8(r.message.Resolve());
    EXPECT_TRUE(GetFileAttributesW(hidden.c_str()) & FILE_ATTRIBUTE_HIDDEN);
    SetFileAttributesW(locked.c_str(), FILE_ATTRIBUTE_NORMAL);
    // Only the two prepared names may remain, so the save left no temporary file beside them.
    std::vector<std::string> names = folder.Names();
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"hidden.zbk", "locked.zbk"}));
}

}  // namespace
}  // namespace tw
