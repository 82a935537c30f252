// Encoding names as other software writes them (an XML encoding declaration, a charset in a
// header, a stored setting): folded into a canonical key, mapped to an EncodingId through a small
// fixed alias table that also understands code-page names with a number, and the two factories that
// make a decoder or an encoder from a name. Nothing here raises or allocates before the factories;
// a name that is not recognised selects the caller's default silently.
#pragma once

#include "quorin/core/types.h"
#include "quorin/text/decoders.h"
#include "quorin/text/encoders.h"

namespace quorin {

const u32 EncodingKeyCapacity = 64;
const u32 EncodingLettersCapacity = 32;

// Folds `name` into `key` (its letters in lower case and its digits, in order; at most 63) and
// `letters` (its letters alone, in lower case; at most 31), both NUL-terminated; the name ends at
// its zero or when either text is full, and the rest is ignored. ':', '-', '_' and '.' are dropped.
// Returns the name's digits read as one decimal number (0 when there are none), or -1 when the name
// is null, holds any other character (space, '/', '+', a byte from 0x80 up), or its number does not
// fit into 31 bits.
i32 normaliseEncodingName(const char* name, char key[EncodingKeyCapacity],
                          char letters[EncodingLettersCapacity]);

// The EncodingId of a normalised name, 0 when it is not recognised: ascii, iso646 and usascii (5),
// iso88591 and isolatin1 (4), utf8 (1), utf16 and utf16be (2), utf16le (3), and the code-page forms
// "cp" + digits (the letters exactly "cp", the key's second character 'p') and "windows" + digits
// (the key starting with 'w', the letters exactly "windows"), whose number must be a code page that
// IsValidCodePage accepts. A negative number (failed normalisation) gives 0.
EncodingId encodingIdForName(const char* key, const char* letters, i32 number);

// decoderForId of the name's id, or of `defaultId` when the name is not recognised; null when that
// id gives no decoder or memory runs out.
Decoder* decoderForName(const char* name, EncodingId defaultId);

// A CodePageEncoder on the cached table whose key the name's key is ("cp1252" for CP-1252 or
// cp1252), when the table cache holds one; otherwise encoderForId of the name's id, or of
// `defaultId` when the name is not recognised. Null when that gives no encoder or memory runs out.
Encoder* encoderForName(const char* name, EncodingId defaultId);

}  // namespace quorin
