/*
 * Defines the exported constants; each larger tick unit is a constant product of the one above it,
 * so no value waits for run-time initialisation.
 */
#include "quorin/core/data_objects.h"

namespace quorin {

extern const i64 TicksPerSecond = 10000000;
extern const i64 TicksPerMinute = 60 * TicksPerSecond;
extern const i64 TicksPerHour = 60 * TicksPerMinute;
extern const i64 TicksPerDay = 24 * TicksPerHour;

extern const char HexDigits[16] = {'0', '1', '2', '3', '4', '5', '6', '7',
                                   '8', '9', 'A', 'B', 'C', 'D', 'E', 'F'};

extern const char DefaultMethod[4] = "GET";

}  // namespace quorin
