// The client suite's MD5 checks: the three functions bound by ordinal as cdecl functions, the
// context in the client's own 88 bytes, the RFC 1321 suite in one call and a byte per call, and the
// context wiped by MD5Final.
#include "tests/client/client.h"

extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);
extern "C" unsigned __cdecl strlen(const char* text);

namespace {

typedef void (__cdecl* InitFn)(void* context);
typedef void (__cdecl* UpdateFn)(void* context, const unsigned char* input, unsigned length);
// The digest comes first and the context second, the reverse of the other two functions, which
// take the context first.
typedef void (__cdecl* FinalFn)(unsigned char* digest, void* context);

InitFn md5Init;
UpdateFn md5Update;
FinalFn md5Final;

// Hashes `message` in one call or byte by byte, and succeeds only if the digest matches `hex` and
// the context is all zero afterwards.
bool digestIs(const char* message, const char* hex, bool bytewise) {
    alignas(4) unsigned char context[88];
    md5Init(context);
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(message);
    unsigned length = strlen(message);
    if (bytewise) {
        // Feeding single bytes makes the context gather its own 64-byte blocks: the 80-byte
        // message fills one and leaves 16 bytes buffered. The empty message makes no update call
        // at all.
        for (unsigned i = 0; i < length; ++i) md5Update(context, bytes + i, 1);
    } else {
        md5Update(context, bytes, length);
    }
    unsigned char digest[16];
    md5Final(digest, context);
    static const char digits[] = "0123456789abcdef";
    char text[33];
    for (int i = 0; i < 16; ++i) {
        // High half first: the byte 0xd4 becomes 'd' then '4'. The 32 characters are compared by
        // count, so `text` needs no terminator.
        text[2 * i] = digits[digest[i] >> 4];
        text[2 * i + 1] = digits[digest[i] & 15];
    }
    bool wiped = true;
    // Must follow md5Final, which does the wiping; one nonzero byte among the 88 fails the result.
    for (unsigned char b : context) wiped = wiped && b == 0;
    return wiped && memcmp(text, hex, 32) == 0;
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    md5Init = client::bind<InitFn>(313);
    md5Update = client::bind<UpdateFn>(314);
    md5Final = client::bind<FinalFn>(312);
    CHECK(md5Init && md5Update && md5Final);
    // Without all three addresses the checks below would call through a null pointer.
    if (!(md5Init && md5Update && md5Final)) return client::finish();

    static const char* const suite[][2] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"a", "0cc175b9c0f1b6a831c399e269772661"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
        {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
        {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789", "d174ab98d277d9f5a5611c2c9f419d9f"},
        {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
         "57edf4a22be3c955ac49da2e2107b67a"},
    };
    for (const auto& entry : suite) {
        CHECK(digestIs(entry[0], entry[1], false));
        CHECK(digestIs(entry[0], entry[1], true));
    }

    // The context's layout: state, the bit count (low word first), then the buffered bytes.
    alignas(4) unsigned char context[88];
    md5Init(context);
    // Three bytes do not fill a block, so nothing is transformed yet and the state words still
    // hold their initial values.
    md5Update(context, reinterpret_cast<const unsigned char*>("abc"), 3);
    const unsigned* words = reinterpret_cast<const unsigned*>(context);
    CHECK(words[0] == 0x67452301u && words[3] == 0x10325476u);
    // The count is in bits: 3 bytes * 8 = 24, with the high word still zero.
    CHECK(words[4] == 24 && words[5] == 0);
    // The buffer starts at 24: 16 bytes of state plus 8 of count.
    CHECK(memcmp(context + 24, "abc", 3) == 0);
    return client::finish();
}
