// URL parsing with and without a base, and percent decoding and encoding of the same bytes.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <string>

#include "quorin/errors/sync_error.h"
#include "quorin/url/percent_coding.h"
#include "quorin/url/url_parser.h"

using namespace quorin;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string text(reinterpret_cast<const char*>(data), size);
    const char* starts[4];
    u32 lengths[4];
    try {
        u32 bits = parseUrl(0, nullptr, nullptr, text.c_str(), starts, lengths);
        // The input as a base and as a reference against fixed bases.
        const char* referenceStarts[4];
        u32 referenceLengths[4];
        parseUrl(bits, starts, lengths, "../x/y?q#f", referenceStarts, referenceLengths);
        parseUrl(bits, starts, lengths, "", referenceStarts, referenceLengths);
        for (const char* base : {"http://www.example.com:8080/dir/file?q", "file:", "mailto:a@b"}) {
            const char* baseStarts[4];
            u32 baseLengths[4];
            u32 baseBits = parseUrl(0, nullptr, nullptr, base, baseStarts, baseLengths);
            parseUrl(baseBits, baseStarts, baseLengths, text.c_str(), referenceStarts, referenceLengths);
        }

        // Percent coding into buffers of several sizes, including too small ones.
        for (size_t room : {size_t(0), size_t(1), size / 2, size, size * 3 + 1}) {
            std::string out(room, '\0');
            const char* source = text.data();
            char* destination = &out[0];
            percentDecode(source, text.data() + size, destination, &out[0] + room);
            source = text.data();
            destination = &out[0];
            percentEncode(source, text.data() + size, destination, &out[0] + room);
        }
    } catch (const SyncError&) {
    }
    return 0;
}
