// The wait for a restarting controller's port, step by step on a made-up clock: when the port
// is tried, and when the wait gives up.
#include "session/port_return.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace tw {
namespace {

struct Case {
    const char* what;
    bool watched;
    // The port with the identity is listed in [goneMs, backMs) as absent, present otherwise.
    std::uint64_t goneMs, backMs;
    // When an open succeeds (the port answers), or never (0).
    std::uint64_t answersMs;
    // Expected: opened at (0: gave up at) this time.
    bool opened;
    std::uint64_t endMs;
    std::uint64_t firstTryMs;
};

TEST(PortReturn, WatchesAPortWithAnIdentityAndWaitsTheFixedTimeForOthers) {
    constexpr std::uint64_t kNever = ~std::uint64_t{0};
    const Case cases[] = {
        {"back after its restart: opened as soon as it is listed", true, 300, 1800, 1800, true,
         1800, 1800},
        {"listed but not answering at once: tried again shortly", true, 300, 1800, 2000, true, 2000,
         1800},
        {"never goes: tried as a port without an identity", true, kNever, kNever, 1, true, 5000,
         5000},
        {"gone for good: given up with the fixed waits' bound", true, 300, kNever, 0, false, 15000,
         kNever},
        {"no identity: 5 s, then a try each second", false, 0, 0, 6500, true, 7000, 5000},
        {"no identity, never answers: ten tries", false, 0, 0, 0, false, 15000, 5000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PortReturn wait;
        std::uint64_t now = 1000;  // the wait starts at 1000: times below are from its start
        now += wait.Begin(now, c.watched);
        std::uint64_t firstTry = kNever;
        int tries = 0;
        for (;;) {
            const std::uint64_t t = now - 1000;
            const PortReturn::Step step = wait.Next(
                now, [&] { return t < c.goneMs || t >= c.backMs; },
                [&] {
                    ++tries;
                    if (firstTry == kNever) firstTry = t;
                    return c.answersMs && t >= c.answersMs;
                });
            if (step.kind != PortReturn::Step::Kind::Wait) {
                EXPECT_EQ(step.kind == PortReturn::Step::Kind::Opened, c.opened);
                EXPECT_EQ(t, c.endMs);
                break;
            }
            ASSERT_LT(t, 60000u) << "the wait never ends";
            now += step.waitMs;
        }
        EXPECT_EQ(firstTry, c.firstTryMs);
        if (!c.watched && !c.opened) {
            EXPECT_EQ(tries, PortReturn::kAttempts);
        }
    }
}

}  // namespace
}  // namespace tw
