// MD5: the RFC 1321 test suite fed in one call and a byte per call, the padding lengths and the
// block boundary, long and split inputs against a one-call digest, and the context wiped by
// MD5Final.
#include "quorin/digest/md5.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace quorin {
namespace {

std::string hex(const u8 (&digest)[16]) {
    static const char digits[] = "0123456789abcdef";
    std::string text;
    for (u8 b : digest) {
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

// The digest of `message` fed in pieces of `step` bytes (0: one call with everything).
std::string digestOf(const std::string& message, size_t step = 0) {
    MD5_CTX context;
    MD5Init(&context);
    const u8* bytes = reinterpret_cast<const u8*>(message.data());
    if (step == 0) {
        MD5Update(&context, bytes, static_cast<u32>(message.size()));
    } else {
        for (size_t at = 0; at < message.size(); at += step) {
            size_t n = std::min(step, message.size() - at);
            MD5Update(&context, bytes + at, static_cast<u32>(n));
        }
    }
    u8 digest[16];
    MD5Final(digest, &context);
    return hex(digest);
}

struct Vector {
    std::string message;
    const char* digest;
};

// RFC 1321, appendix A.5.
const Vector kSuite[] = {
    {"", "d41d8cd98f00b204e9800998ecf8427e"},
    {"a", "0cc175b9c0f1b6a831c399e269772661"},
    {"abc", "900150983cd24fb0d6963f7d28e17f72"},
    {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
    {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
    {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
     "d174ab98d277d9f5a5611c2c9f419d9f"},
    {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
     "57edf4a22be3c955ac49da2e2107b67a"},
};

TEST(Md5, Rfc1321SuiteInOneCall) {
    for (const Vector& v : kSuite) EXPECT_EQ(digestOf(v.message), v.digest) << '"' << v.message << '"';
}

TEST(Md5, Rfc1321SuiteOneBytePerCall) {
    for (const Vector& v : kSuite) EXPECT_EQ(digestOf(v.message, 1), v.digest) << '"' << v.message << '"';
}

TEST(Md5, PaddingLengthsAndTheBlockBoundary) {
    // 55 bytes take the short padding (one block), 56 and 63 force a second block, 64 fills one
    // block exactly and 65 starts the next. Digests from a well-known implementation (coreutils
    // md5sum) over runs of 'a'.
    const std::pair<size_t, const char*> cases[] = {
        {55, "ef1772b6dff9a122358552954ad0df65"},
        {56, "3b0c8ac703f828b04c6c197006d17218"},
        {63, "b06521f39153d618550606be297466d5"},
        {64, "014842d480b571495a4a0363793f7367"},
        {65, "c743a45e0d2e6a95cb859adae0248435"},
    };
    for (const auto& [length, digest] : cases) {
        std::string message(length, 'a');
        EXPECT_EQ(digestOf(message), digest) << length;
        EXPECT_EQ(digestOf(message, 1), digest) << length;
    }
}

TEST(Md5, SplitsAnywhereGiveTheSameDigest) {
    std::string message;
    for (int i = 0; i < 1000; ++i) message += static_cast<char>((i * 131 + 7) & 0xFF);
    std::string whole = digestOf(message);
    for (size_t step : {1u, 3u, 63u, 64u, 65u, 127u, 999u}) EXPECT_EQ(digestOf(message, step), whole) << step;

    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, nullptr, 0);  // a length of 0 changes nothing
    MD5Update(&context, reinterpret_cast<const u8*>(message.data()), 500);
    MD5Update(&context, reinterpret_cast<const u8*>(message.data()) + 500, 0);
    MD5Update(&context, reinterpret_cast<const u8*>(message.data()) + 500, 500);
    u8 digest[16];
    MD5Final(digest, &context);
    EXPECT_EQ(hex(digest), whole);
}

TEST(Md5, MillionAsAndTheBitCount) {
    std::string message(1000000, 'a');
    EXPECT_EQ(digestOf(message), "7707d6ae4e027c70eea2a935c2296f21");
    EXPECT_EQ(digestOf(message, 4096), "7707d6ae4e027c70eea2a935c2296f21");

    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const u8*>(message.data()), 1000000);
    EXPECT_EQ(context.count[0], 8000000u);
    EXPECT_EQ(context.count[1], 0u);
}

TEST(Md5, BitCountCarriesIntoTheHighWord) {
    // Start from a count just below 2^32 bits: adding 64 bytes (512 bits) must carry.
    MD5_CTX context;
    MD5Init(&context);
    context.count[0] = 0xFFFFFE00u;  // a multiple of 512 bits, so the buffer is empty
    std::vector<u8> block(64, 0x5A);
    MD5Update(&context, block.data(), 64);
    EXPECT_EQ(context.count[0], 0u);
    EXPECT_EQ(context.count[1], 1u);
}

TEST(Md5, FinalWipesTheContext) {
    MD5_CTX context;
    MD5Init(&context);
    MD5Update(&context, reinterpret_cast<const u8*>("secret"), 6);
    u8 digest[16];
    MD5Final(digest, &context);
    static const u8 zeros[sizeof(MD5_CTX)] = {};
    EXPECT_EQ(sizeof(MD5_CTX), 88u);
    EXPECT_EQ(std::memcmp(&context, zeros, sizeof zeros), 0);
    EXPECT_EQ(hex(digest), digestOf("secret"));
}

}  // namespace
}  // namespace quorin
