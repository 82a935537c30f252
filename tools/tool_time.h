// The tool's own form of a time: RFC 3339 in UTC, "2002-01-01T00:00:00Z", every field zero-padded
// and a fraction of the second only when there is one (".5"), as `date --rfc-3339`, JSON users and
// Python's datetime.fromisoformat read it. The library's ISO 8601 text ("2002-1-1T0:00:00Z") stays
// the library's.
#pragma once

#include <cstdint>
#include <string>

#include "quorin/time/timestamp.h"

namespace tool {

// The instant `stamp` stands for as signed ticks: the library keeps an instant before 1970 as the
// unsigned wrap of a negative count.
inline int64_t signedTicks(const quorin::Timestamp& stamp) { return static_cast<int64_t>(stamp.ticks); }

// Whole seconds since 1970, rounded down (-1 for 1969-12-31T23:59:59.5Z).
int64_t secondsSince1970(const quorin::Timestamp& stamp);

// The RFC 3339 text; "" for no time (ticks 0) and for years outside 0001 to 9999.
std::string rfc3339Text(const quorin::Timestamp& stamp);

}  // namespace tool
