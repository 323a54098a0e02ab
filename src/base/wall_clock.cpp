#include "base/wall_clock.h"

#include <chrono>

namespace tw {

namespace {

// Floor division: a time before 1970 still falls in the right day.
std::int64_t FloorDiv(std::int64_t a, std::int64_t b) {
    return a / b - (a % b != 0 && (a < 0) != (b < 0) ? 1 : 0);
}

}  // namespace

std::int64_t SystemWallClockMs() {
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::system_clock::now().time_since_epoch())
        .count();
}

std::string UtcTimeText(std::int64_t ms) {
    constexpr std::int64_t kDaySeconds = 86400;
    const std::int64_t seconds = FloorDiv(ms, 1000);
    const std::int64_t days = FloorDiv(seconds, kDaySeconds);
    const std::int64_t inDay = seconds - days * kDaySeconds;
    // The civil date of a day number, by 400-year eras of 146097 days starting on 1 March, so
    // that the leap day ends a year (gmtime_r and gmtime_s differ between the targets).
    const std::int64_t z = days + 719468;
    const std::int64_t era = FloorDiv(z, 146097);
    const std::int64_t dayOfEra = z - era * 146097;
    const std::int64_t yearOfEra =
        (dayOfEra - dayOfEra / 1460 + dayOfEra / 36524 - dayOfEra / 146096) / 365;
    const std::int64_t dayOfYear = dayOfEra - (365 * yearOfEra + yearOfEra / 4 - yearOfEra / 100);
    const std::int64_t monthFromMarch = (5 * dayOfYear + 2) / 153;
    const std::int64_t day = dayOfYear - (153 * monthFromMarch + 2) / 5 + 1;
    const std::int64_t month = monthFromMarch < 10 ? monthFromMarch + 3 : monthFromMarch - 9;
    const std::int64_t year = yearOfEra + era * 400 + (month <= 2 ? 1 : 0);
    auto digits = [](std::int64_t n, std::size_t width) {
        std::string text = std::to_string(n);
        return std::string(text.size() < width ? width - text.size() : 0, '0') + text;
    };
    return digits(year, 4) + "-" + digits(month, 2) + "-" + digits(day, 2) + "T" +
           digits(inDay / 3600, 2) + ":" + digits(inDay / 60 % 60, 2) + ":" +
           digits(inDay % 60, 2) + "Z";
}

}  // namespace tw
