// A signed span of time in the unit of Timestamp: 100-nanosecond ticks. The library's tick
// constants (TicksPerSecond ... TicksPerDay, core/data_objects.h) are Durations of one unit each.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

class Duration {
public:
    Duration() : ticks(0) {}

    // `seconds` seconds, negative ones included.
    explicit Duration(i32 seconds);

    // Whole milliseconds and whole seconds, truncated toward zero.
    i64 milliseconds() const;
    i64 seconds() const;

    i64 ticks;
};

}  // namespace quorin
