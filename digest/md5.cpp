/*
 * Computes a 16-byte MD5 digest from input that arrives in pieces of any size. MD5Update collects
 * bytes in the context's buffer until a 64-byte block is full, and compress mixes each block into
 * the four chaining values. MD5Final sends the padding and the message length through MD5Update as
 * well, so the last block takes the same path as the others. The context carries all state between
 * calls, and the bit count also tells how full the buffer is. MD5Init must come first, and again
 * after MD5Final.
 */
#include "quorin/digest/md5.h"

#include "quorin/core/crt.h"

namespace quorin {

// 16 bytes of state, 8 of count and 64 of buffer make 88, so the check also rules out padding
// between the fields.
static_assert(sizeof(MD5_CTX) == 88, "the MD5 context layout is part of the binary interface");

namespace {

// `shift` must lie in 1 to 31: with 0 the right shift would be by 32, which is undefined for a
// 32-bit value. The steps below pass 4 to 23.
inline u32 rotateLeft(u32 value, int shift) { return (value << shift) | (value >> (32 - shift)); }

// Built from single bytes, so neither the alignment of `bytes` nor the byte order of the machine
// matters: 78 56 34 12 gives 0x12345678. The casts come before the shifts because a byte would
// otherwise be promoted to a signed int.
inline u32 loadLittleEndian(const u8* bytes) {
    return static_cast<u32>(bytes[0]) | static_cast<u32>(bytes[1]) << 8 |
           static_cast<u32>(bytes[2]) << 16 | static_cast<u32>(bytes[3]) << 24;
}

inline void storeLittleEndian(u32 value, u8* bytes) {
    bytes[0] = static_cast<u8>(value);
    bytes[1] = static_cast<u8>(value >> 8);
    bytes[2] = static_cast<u8>(value >> 16);
    bytes[3] = static_cast<u8>(value >> 24);
}

// The four auxiliary functions of RFC 1321, in forms with fewer operations: F selects y or z by x,
// G selects x or y by z (its two halves never overlap, so they are added), H is parity, I as given.
inline u32 roundF(u32 x, u32 y, u32 z) { return z ^ (x & (y ^ z)); }
inline u32 roundG(u32 x, u32 y, u32 z) { return (x & z) + (y & ~z); }
inline u32 roundH(u32 x, u32 y, u32 z) { return x ^ y ^ z; }
inline u32 roundI(u32 x, u32 y, u32 z) { return y ^ (x | ~z); }

// Updates only its `a` argument. The calls below rotate the variable names (a b c d, then d a b c)
// instead of moving values between variables. It expands to two statements, so it cannot be the
// body of an unbraced if or loop.
#define QUORIN_MD5_STEP(f, a, b, c, d, word, constant, shift)            \
    a += f(b, c, d) + (word) + static_cast<u32>(constant);               \
    a = rotateLeft(a, shift) + b

// One 64-byte block into the chaining values.
void compress(u32 state[4], const u8* block) {
    u32 x[16];
    for (int i = 0; i < 16; ++i) x[i] = loadLittleEndian(block + 4 * i);
    u32 a = state[0], b = state[1], c = state[2], d = state[3];

    QUORIN_MD5_STEP(roundF, a, b, c, d, x[0], 0xd76aa478, 7);
    QUORIN_MD5_STEP(roundF, d, a, b, c, x[1], 0xe8c7b756, 12);
    QUORIN_MD5_STEP(roundF, c, d, a, b, x[2], 0x242070db, 17);
    QUORIN_MD5_STEP(roundF, b, c, d, a, x[3], 0xc1bdceee, 22);
    QUORIN_MD5_STEP(roundF, a, b, c, d, x[4], 0xf57c0faf, 7);
    QUORIN_MD5_STEP(roundF, d, a, b, c, x[5], 0x4787c62a, 12);
    QUORIN_MD5_STEP(roundF, c, d, a, b, x[6], 0xa8304613, 17);
    QUORIN_MD5_STEP(roundF, b, c, d, a, x[7], 0xfd469501, 22);
    QUORIN_MD5_STEP(roundF, a, b, c, d, x[8], 0x698098d8, 7);
    QUORIN_MD5_STEP(roundF, d, a, b, c, x[9], 0x8b44f7af, 12);
    QUORIN_MD5_STEP(roundF, c, d, a, b, x[10], 0xffff5bb1, 17);
    QUORIN_MD5_STEP(roundF, b, c, d, a, x[11], 0x895cd7be, 22);
    QUORIN_MD5_STEP(roundF, a, b, c, d, x[12], 0x6b901122, 7);
    QUORIN_MD5_STEP(roundF, d, a, b, c, x[13], 0xfd987193, 12);
    QUORIN_MD5_STEP(roundF, c, d, a, b, x[14], 0xa679438e, 17);
    QUORIN_MD5_STEP(roundF, b, c, d, a, x[15], 0x49b40821, 22);

    // The word order changes with each round. Here the index starts at 1 and grows by 5 modulo 16
    // (1, 6, 11, 0, ...).
    QUORIN_MD5_STEP(roundG, a, b, c, d, x[1], 0xf61e2562, 5);
    QUORIN_MD5_STEP(roundG, d, a, b, c, x[6], 0xc040b340, 9);
    QUORIN_MD5_STEP(roundG, c, d, a, b, x[11], 0x265e5a51, 14);
    QUORIN_MD5_STEP(roundG, b, c, d, a, x[0], 0xe9b6c7aa, 20);
    QUORIN_MD5_STEP(roundG, a, b, c, d, x[5], 0xd62f105d, 5);
    QUORIN_MD5_STEP(roundG, d, a, b, c, x[10], 0x02441453, 9);
    QUORIN_MD5_STEP(roundG, c, d, a, b, x[15], 0xd8a1e681, 14);
    QUORIN_MD5_STEP(roundG, b, c, d, a, x[4], 0xe7d3fbc8, 20);
    QUORIN_MD5_STEP(roundG, a, b, c, d, x[9], 0x21e1cde6, 5);
    QUORIN_MD5_STEP(roundG, d, a, b, c, x[14], 0xc33707d6, 9);
    QUORIN_MD5_STEP(roundG, c, d, a, b, x[3], 0xf4d50d87, 14);
    QUORIN_MD5_STEP(roundG, b, c, d, a, x[8], 0x455a14ed, 20);
    QUORIN_MD5_STEP(roundG, a, b, c, d, x[13], 0xa9e3e905, 5);
    QUORIN_MD5_STEP(roundG, d, a, b, c, x[2], 0xfcefa3f8, 9);
    QUORIN_MD5_STEP(roundG, c, d, a, b, x[7], 0x676f02d9, 14);
    QUORIN_MD5_STEP(roundG, b, c, d, a, x[12], 0x8d2a4c8a, 20);

    // The index starts at 5 and grows by 3 modulo 16 (5, 8, 11, 14, 1, ...).
    QUORIN_MD5_STEP(roundH, a, b, c, d, x[5], 0xfffa3942, 4);
    QUORIN_MD5_STEP(roundH, d, a, b, c, x[8], 0x8771f681, 11);
    QUORIN_MD5_STEP(roundH, c, d, a, b, x[11], 0x6d9d6122, 16);
    QUORIN_MD5_STEP(roundH, b, c, d, a, x[14], 0xfde5380c, 23);
    QUORIN_MD5_STEP(roundH, a, b, c, d, x[1], 0xa4beea44, 4);
    QUORIN_MD5_STEP(roundH, d, a, b, c, x[4], 0x4bdecfa9, 11);
    QUORIN_MD5_STEP(roundH, c, d, a, b, x[7], 0xf6bb4b60, 16);
    QUORIN_MD5_STEP(roundH, b, c, d, a, x[10], 0xbebfbc70, 23);
    QUORIN_MD5_STEP(roundH, a, b, c, d, x[13], 0x289b7ec6, 4);
    QUORIN_MD5_STEP(roundH, d, a, b, c, x[0], 0xeaa127fa, 11);
    QUORIN_MD5_STEP(roundH, c, d, a, b, x[3], 0xd4ef3085, 16);
    QUORIN_MD5_STEP(roundH, b, c, d, a, x[6], 0x04881d05, 23);
    QUORIN_MD5_STEP(roundH, a, b, c, d, x[9], 0xd9d4d039, 4);
    QUORIN_MD5_STEP(roundH, d, a, b, c, x[12], 0xe6db99e5, 11);
    QUORIN_MD5_STEP(roundH, c, d, a, b, x[15], 0x1fa27cf8, 16);
    QUORIN_MD5_STEP(roundH, b, c, d, a, x[2], 0xc4ac5665, 23);

    // The index starts at 0 and grows by 7 modulo 16 (0, 7, 14, 5, ...).
    QUORIN_MD5_STEP(roundI, a, b, c, d, x[0], 0xf4292244, 6);
    QUORIN_MD5_STEP(roundI, d, a, b, c, x[7], 0x432aff97, 10);
    QUORIN_MD5_STEP(roundI, c, d, a, b, x[14], 0xab9423a7, 15);
    QUORIN_MD5_STEP(roundI, b, c, d, a, x[5], 0xfc93a039, 21);
    QUORIN_MD5_STEP(roundI, a, b, c, d, x[12], 0x655b59c3, 6);
    QUORIN_MD5_STEP(roundI, d, a, b, c, x[3], 0x8f0ccc92, 10);
    QUORIN_MD5_STEP(roundI, c, d, a, b, x[10], 0xffeff47d, 15);
    QUORIN_MD5_STEP(roundI, b, c, d, a, x[1], 0x85845dd1, 21);
    QUORIN_MD5_STEP(roundI, a, b, c, d, x[8], 0x6fa87e4f, 6);
    QUORIN_MD5_STEP(roundI, d, a, b, c, x[15], 0xfe2ce6e0, 10);
    QUORIN_MD5_STEP(roundI, c, d, a, b, x[6], 0xa3014314, 15);
    QUORIN_MD5_STEP(roundI, b, c, d, a, x[13], 0x4e0811a1, 21);
    QUORIN_MD5_STEP(roundI, a, b, c, d, x[4], 0xf7537e82, 6);
    QUORIN_MD5_STEP(roundI, d, a, b, c, x[11], 0xbd3af235, 10);
    QUORIN_MD5_STEP(roundI, c, d, a, b, x[2], 0x2ad7d2bb, 15);
    QUORIN_MD5_STEP(roundI, b, c, d, a, x[9], 0xeb86d391, 21);

    // The result is added to the old chaining values rather than replacing them, which makes the
    // digest depend on all earlier blocks and their order.
    state[0] += a;
    state[1] += b;
    state[2] += c;
    state[3] += d;
}

#undef QUORIN_MD5_STEP

}  // namespace

// The buffer needs no clearing: with a count of 0 it is taken as empty, and its bytes are written
// before they are read.
void MD5Init(MD5_CTX* context) {
    context->count[0] = context->count[1] = 0;
    context->state[0] = 0x67452301;
    context->state[1] = 0xefcdab89;
    context->state[2] = 0x98badcfe;
    context->state[3] = 0x10325476;
}

void MD5Update(MD5_CTX* context, const u8* input, u32 length) {
    // Bytes already waiting in the buffer: the bit count divided by 8, modulo 64. It must be read
    // before the count is advanced.
    u32 index = (context->count[0] >> 3) & 0x3F;
    // The shift loses the top three bits of `length`; `length >> 29` adds them to the high word.
    // For 0x20000001 bytes the low word grows by 8 and the high word by 1. A low sum smaller than
    // its addend means that it wrapped, hence the extra carry.
    u32 bits = length << 3;
    context->count[0] += bits;
    if (context->count[0] < bits) ++context->count[1];
    context->count[1] += length >> 29;

    u32 partLength = 64 - index;
    u32 done = 0;
    // With 60 bytes waiting and 200 new ones, 4 bytes complete the buffered block, three blocks
    // are compressed straight from `input` at offsets 4, 68 and 132, and the last 4 bytes go to
    // the start of the buffer.
    if (length >= partLength) {
        memcpy(context->buffer + index, input, partLength);
        compress(context->state, context->buffer);
        // `done` never exceeds `length`, so the subtraction cannot wrap, whereas `done + 64` could
        // for lengths near 2^32.
        for (done = partLength; length - done >= 64; done += 64) compress(context->state, input + done);
        index = 0;
    }
    // Skipped when nothing is left, so a null `input` of length 0 never reaches memcpy.
    if (length > done) memcpy(context->buffer + index, input + done, length - done);
}

void MD5Final(u8 digest[16], MD5_CTX* context) {
    u8 bits[8];
    // The length is saved before padding, because the MD5Update calls below advance the count.
    storeLittleEndian(context->count[0], bits);
    storeLittleEndian(context->count[1], bits + 4);

    static const u8 padding[64] = {0x80};
    u32 index = (context->count[0] >> 3) & 0x3F;
    // Pads until 56 bytes of a block are filled, leaving 8 for the length. At least the 0x80 byte
    // is added: 55 waiting bytes take 1 byte of padding, while 56 take 64 and spill into another
    // block. The result is 1 to 64, within the array.
    MD5Update(context, padding, index < 56 ? 56 - index : 120 - index);
    // These 8 bytes fill the block exactly, so this call compresses it and the state is final
    // afterwards.
    MD5Update(context, bits, 8);

    for (int i = 0; i < 4; ++i) storeLittleEndian(context->state[i], digest + 4 * i);
    memset(context, 0, sizeof *context);
}

}  // namespace quorin
