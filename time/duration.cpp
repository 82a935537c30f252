/*
 * Widens seconds to 64 bits before scaling to ticks, so no i32 value overflows.
 */
#include "quorin/time/duration.h"

namespace quorin {

Duration::Duration(i32 seconds) : ticks(static_cast<i64>(seconds) * 10000000) {}

i64 Duration::milliseconds() const { return ticks / 10000; }

i64 Duration::seconds() const { return ticks / 10000000; }

}  // namespace quorin
