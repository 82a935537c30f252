/*
 * Checks how Duration converts between its tick count and whole seconds or milliseconds, at 10000
 * ticks to the millisecond. Both directions are taken to the limits of their integer types.
 */
#include "quorin/time/duration.h"

#include <gtest/gtest.h>

#include "quorin/core/data_objects.h"

namespace quorin {
namespace {

TEST(Duration, SecondsAndMillisecondsTruncateTowardZero) {
    struct Case {
        i64 ticks;
        i64 milliseconds;
        // 19999999 ticks are 1999.9999 ms and 1.9999999 s, so 1999 and 1 remain; the negative
        // value mirrors this instead of rounding down to -2000 and -2.
        i64 seconds;
    } const cases[] = {
        {0, 0, 0},
        {9999, 0, 0},
        {10000, 1, 0},
        {19999999, 1999, 1},
        {-19999999, -1999, -1},
        {-9999, 0, 0},
        {INT64_MAX, 922337203685477, 922337203685},
        {INT64_MIN, -922337203685477, -922337203685},
    };
    for (const Case& c : cases) {
        Duration span;
        span.ticks = c.ticks;
        EXPECT_EQ(span.milliseconds(), c.milliseconds) << c.ticks;
        EXPECT_EQ(span.seconds(), c.seconds) << c.ticks;
    }
}

TEST(Duration, ConstructedFromSeconds) {
    // The limits need 64-bit multiplication: INT32_MAX seconds are 21474836470000000 ticks.
    for (i32 seconds : {0, 1, -1, 86400, INT32_MAX, INT32_MIN}) {
        Duration span(seconds);
        EXPECT_EQ(span.ticks, static_cast<i64>(seconds) * TicksPerSecond) << seconds;
        EXPECT_EQ(span.seconds(), seconds);
        EXPECT_EQ(span.milliseconds(), static_cast<i64>(seconds) * 1000);
    }
    EXPECT_EQ(Duration(60).ticks, TicksPerMinute);
    EXPECT_EQ(Duration(3600).ticks, TicksPerHour);
    EXPECT_EQ(Duration(86400).ticks, TicksPerDay);
}

}  // namespace
}  // namespace quorin
