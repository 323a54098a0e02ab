/*
 * Checks that KeptBackupPath names a backup in the given folder after the controller and a local
 * time as controller-YYYYMMDD-HHMMSS.zbk. When that file already exists, the name gets -2, then
 * -3, and so on.
 */
#include "console/kept_configuration.h"

#include <gtest/gtest.h>

#include <fstream>

#include "backup_fixtures.h"
#include "base/files.h"

namespace tw {
namespace {

TEST(KeptBackupPathTest, NamedAfterTheControllerAndTheTimeAndNeverOneThatExists) {
    test::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    // A value of -1 lets mktime decide daylight saving, so the fields above come back unchanged in
    // the local-time name.
    t.tm_isdst = -1;
    const std::time_t when = std::mktime(&t);
    const std::wstring first = KeptBackupPath(dir, L"A1", when);
    EXPECT_EQ(first, JoinPath(dir, L"A1-20261214-090507.zbk"));
    // A second run on the controller within the same second keeps the first file.
    std::ofstream(std::filesystem::path(first)) << "{}";
    const std::wstring second = KeptBackupPath(dir, L"A1", when);
    EXPECT_EQ(second, JoinPath(dir, L"A1-20261214-090507-2.zbk"));
    // With both files present, the counter moves past them to 3.
    std::ofstream(std::filesystem::path(second)) << "{}";
    EXPECT_EQ(KeptBackupPath(dir, L"A1", when), JoinPath(dir, L"A1-20261214-090507-3.zbk"));
    // Suffixes are counted per controller, so another controller in the same second gets the plain
    // name.
    EXPECT_EQ(KeptBackupPath(dir, L"B2", when), JoinPath(dir, L"B2-20261214-090507.zbk"));
}

}  // namespace
}  // namespace tw
