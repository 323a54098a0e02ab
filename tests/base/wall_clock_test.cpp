// The time of day as a record gives it: the calendar's awkward days, and the milliseconds left
// out rather than rounded (a run may not seem to end after it did).
#include "base/wall_clock.h"

#include <gtest/gtest.h>

namespace tw {
namespace {

TEST(WallClock, UtcTimeText) {
    const struct {
        std::int64_t ms;
        const char* text;
    } cases[] = {
        {0, "1970-01-01T00:00:00Z"},
        {-1, "1969-12-31T23:59:59Z"},
        {951782400000, "2000-02-29T00:00:00Z"},   // a leap day of a century's leap year
        {4107542399999, "2100-02-28T23:59:59Z"},  // and the next day of one that is not
        {4107542400000, "2100-03-01T00:00:00Z"},
        {1735689599999, "2024-12-31T23:59:59Z"},  // the last day of a leap year
        {1797244205999, "2026-12-14T10:30:05Z"},
    };
    for (const auto& c : cases) EXPECT_EQ(UtcTimeText(c.ms), c.text) << c.ms;
    // The system's clock is on the same count.
    EXPECT_GT(SystemWallClockMs(), 1735689599999);
}

}  // namespace
}  // namespace tw
