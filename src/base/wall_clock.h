// The time of day, for what outlives the run (a service record): the event loop's clock counts
// from the run's start, and a virtual loop's from nothing.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace tw {

// Milliseconds since 1970-01-01 00:00 UTC.
using WallClock = std::function<std::int64_t()>;

std::int64_t SystemWallClockMs();

// "2026-12-14T10:30:05Z": ISO 8601, UTC, to the second (the milliseconds dropped).
std::string UtcTimeText(std::int64_t ms);

}  // namespace tw
