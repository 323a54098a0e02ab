// Long runs must not accumulate descriptors or temporary files: each job opens the port, the
// package and a temporary copy of every member it sends, and must give all of them back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "fault_jobs.h"

namespace tw {
namespace {

std::size_t Entries(const std::filesystem::path& dir) {
    std::size_t n = 0;
    for ([[maybe_unused]] const auto& e : std::filesystem::directory_iterator(dir)) ++n;
    return n;
}

class ResourceUse : public test::FaultJobs {};

TEST_F(ResourceUse, HundredJobsLeaveNoDescriptorsOrTemporaryFilesBehind) {
    // A private temporary folder, so other processes' files do not count.
    const std::filesystem::path tmp = Dir().path() / "tmp";
    std::filesystem::create_directories(tmp);
    const char* oldTmp = std::getenv("TMPDIR");
    const std::string saved = oldTmp ? oldTmp : "";
    setenv("TMPDIR", tmp.c_str(), 1);

    // Warm-up: the first run may open what stays open for the process (locale, tables).
    ASSERT_EQ(test::RunJob(test::SimProfile(), Options(test::Job::UpdateOne)).code, 0);
    const std::size_t fds = Entries("/proc/self/fd");
    for (int i = 0; i < 100; ++i) {
        const test::Job job = i % 3 == 0   ? test::Job::UpdateTwo
                              : i % 3 == 1 ? test::Job::Backup
                                           : test::Job::UpdateOne;
        const test::Outcome r = test::RunJob(test::SimProfile(), Options(job));
        ASSERT_EQ(r.code, 0) << i << "\n" << r.log;
        ASSERT_EQ(r.summary.violations.size(), 0u) << i;
    }
    EXPECT_EQ(Entries("/proc/self/fd"), fds);
    EXPECT_EQ(Entries(tmp), 0u);

    if (oldTmp)
        setenv("TMPDIR", saved.c_str(), 1);
    else
        unsetenv("TMPDIR");
}

}  // namespace
}  // namespace tw
