// Percent-encoding and decoding of bytes, for query strings and form values.
//
// The encoder keeps the letters A-Z and a-z, the digits and the five characters * - . @ _; every
// other byte (the space, every other printable character, control bytes and bytes from 0x80 up)
// becomes '%' and two upper-case hexadecimal digits. No byte becomes '+'. The decoder undoes that
// and also turns '+' into a space.
//
// Both work between caller-given positions and ends and advance the positions past what they
// consumed and produced, so a caller can go on after a full destination. Neither raises. The
// status values are those the text codecs use for the same outcomes.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

enum PercentStatus : int {
    PercentDone = 0,        // the whole source was taken
    PercentBadEscape = 2,   // '%' not followed by two hexadecimal digits; source after the three
    PercentCutEscape = 3,   // fewer than two bytes follow a '%' at the source's end; source at the '%'
    PercentOutputFull = 4,  // no room for the next byte or escape; source at that byte
};

// Encodes [source, sourceEnd) into [destination, destinationEnd). An escape is written only when
// all three of its bytes fit, so a destination never ends inside one. Returns PercentDone or
// PercentOutputFull.
int percentEncode(const char*& source, const char* sourceEnd, char*& destination,
                  char* destinationEnd);

// Decodes [source, sourceEnd) into [destination, destinationEnd): '+' gives a space, '%' and two
// hexadecimal digits (either case) give that byte, every other byte stays. Returns any status.
int percentDecode(const char*& source, const char* sourceEnd, char*& destination,
                  char* destinationEnd);

}  // namespace quorin
