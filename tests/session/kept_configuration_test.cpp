/*
 * Checks that ReserveKeptBackup names a backup after the controller and the second it was taken.
 * The file is created at once, so each later call in the same second gets the next free "-2", "-3"
 * suffix, while another controller keeps the plain name. The tests also check that concurrent
 * callers never receive the same path, and that a folder where no file can be made yields no path
 * and a non-empty reason.
 */
#include "session/kept_configuration.h"

#include <gtest/gtest.h>

#include <set>
#include <thread>
#include <vector>

#include "backup_fixtures.h"
#include "base/files.h"

namespace tw {
namespace {

// A fixed local time whose clock fields appear in the expected names; tm_isdst -1 lets mktime
// decide daylight saving, so the fields come back as set and the stamp reads 090507.
std::time_t Morning() {
    std::tm t{};
    t.tm_year = 2026 - 1900;
    t.tm_mon = 11;
    t.tm_mday = 14;
    t.tm_hour = 9;
    t.tm_min = 5;
    t.tm_sec = 7;
    t.tm_isdst = -1;
    return std::mktime(&t);
}

TEST(ReserveKeptBackupTest, NamedAfterTheControllerAndTheTimeAndNeverOneThatExists) {
    test::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    std::wstring reason;
    const auto first = ReserveKeptBackup(dir, L"A1", Morning(), reason);
    ASSERT_TRUE(first);
    EXPECT_EQ(*first, JoinPath(dir, L"A1-20261214-090507.zbk"));
    // The name is taken at once: the next controller of the same second gets another.
    EXPECT_EQ(KindOfFile(*first), FileKind::Regular);
    EXPECT_EQ(ReserveKeptBackup(dir, L"A1", Morning(), reason),
              JoinPath(dir, L"A1-20261214-090507-2.zbk"));
    EXPECT_EQ(ReserveKeptBackup(dir, L"A1", Morning(), reason),
              JoinPath(dir, L"A1-20261214-090507-3.zbk"));
    EXPECT_EQ(ReserveKeptBackup(dir, L"B2", Morning(), reason),
              JoinPath(dir, L"B2-20261214-090507.zbk"));
}

// All sixteen threads use the same controller and the same second, so only the creation of each
// name can keep them apart; the set's size equals the thread count only if no path was returned
// twice.
TEST(ReserveKeptBackupTest, ControllersReservingAtOnceNeverShareAFile) {
    test::TempFolder folder;
    const std::wstring dir = folder.path().wstring();
    constexpr int kControllers = 16;
    std::vector<std::optional<std::wstring>> paths(kControllers);
    std::vector<std::thread> threads;
    for (int i = 0; i < kControllers; ++i)
        threads.emplace_back([&, i] {
            std::wstring reason;
            paths[i] = ReserveKeptBackup(dir, L"A1", Morning(), reason);
        });
    for (std::thread& t : threads) t.join();
    std::set<std::wstring> distinct;
    for (const auto& p : paths) {
        ASSERT_TRUE(p);
        distinct.insert(*p);
    }
    EXPECT_EQ(distinct.size(), static_cast<std::size_t>(kControllers));
}

TEST(ReserveKeptBackupTest, AFolderThatTakesNoFileSaysWhy) {
    test::TempFolder folder;
    std::wstring reason;
    EXPECT_FALSE(
        ReserveKeptBackup(JoinPath(folder.path().wstring(), L"missing"), L"A1", Morning(), reason));
    EXPECT_FALSE(reason.empty());
}

}  // namespace
}  // namespace tw
