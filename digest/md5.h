// The MD5 message digest of RFC 1321, with the interface of the RFC's reference implementation: the
// caller owns and allocates the context, then calls MD5Init, any number of MD5Update calls and one
// MD5Final. Nothing here allocates or raises; the functions are reentrant for distinct contexts.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// 88 bytes, in this order; the layout is part of the library's binary interface.
struct MD5_CTX {
    u32 state[4];    // chaining values A, B, C, D
    u32 count[2];    // message length in bits, modulo 2^64; count[0] is the low word
    u8 buffer[64];   // input not yet compressed (fewer than 64 bytes)
};

// Starts a digest: count 0 and the four initial chaining values.
void MD5Init(MD5_CTX* context);

// Adds `length` bytes at `input` (none for a length of 0; `input` may then be null).
void MD5Update(MD5_CTX* context, const u8* input, u32 length);

// Pads the message, writes the 16-byte digest and sets all 88 bytes of the context to zero: the
// context must be initialised again before it is used for another digest.
void MD5Final(u8 digest[16], MD5_CTX* context);

}  // namespace quorin
