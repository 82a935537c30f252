/*
 * Runs text through a wrapped encoder and steps in only at a character which that encoder refuses.
 * encode lets the inner encoder go as far as it can, spells the refused character with
 * formatReference, sends that ASCII text through the same inner encoder and loops for the rest.
 * Nothing is remembered between calls, so a caller resumes from the two positions it gets back.
 */
#include "quorin/xml/xml_char_ref_encoder.h"

namespace quorin {

#if defined(_WIN32) && !defined(_WIN64)
// The virtual table pointer and the two encoder pointers, 4 bytes each on 32-bit Windows.
static_assert(sizeof(XmlCharRefEncoder) == 12, "the wrapper's layout is part of the binary interface");
#endif

XmlCharRefEncoder::XmlCharRefEncoder(Encoder* inner) : inner(inner), owned(inner) {}

XmlCharRefEncoder::XmlCharRefEncoder(Encoder& inner) : inner(&inner), owned(0) {}

XmlCharRefEncoder::~XmlCharRefEncoder() { delete owned; }

const char* XmlCharRefEncoder::name() const { return inner->name(); }

namespace {

const u32 ReferenceUnits = 3 + 9 + 1;  // "&#x", at most nine hexadecimal digits, ';'

// "&#x" + the code point in upper-case hexadecimal without leading zeros + ';'; returns the length.
u32 formatReference(u32 codePoint, char16_t (&reference)[ReferenceUnits]) {
    static const char digits[] = "0123456789ABCDEF";
    char16_t reversed[9];
    u32 count = 0;
    // Digits come out lowest first, hence the reversed copy: 0xE9 yields '9', then 'E'. Testing
    // after the step gives code point 0 its one digit.
    do {
        reversed[count++] = static_cast<char16_t>(digits[codePoint & 15]);
        codePoint >>= 4;
    } while (codePoint != 0);
    u32 length = 0;
    reference[length++] = '&';
    reference[length++] = '#';
    reference[length++] = 'x';
    while (count > 0) reference[length++] = reversed[--count];
    reference[length++] = ';';
    return length;
}

}  // namespace

ConvertStatus XmlCharRefEncoder::encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) {
    for (;;) {
        ConvertStatus status = inner->encode(in, inEnd, out, outEnd);
        if (status != ConvertStatus::NotRepresentable) return status;

        const char16_t* const savedIn = in;
        u8* const savedOut = out;
        char16_t unit = *in++;
        u32 codePoint = unit;
        if (unit >= 0xD800 && unit <= 0xDBFF) {
            status = combineSurrogates(unit, in, inEnd, codePoint);
            if (status != ConvertStatus::Done) return status;
        }
        char16_t reference[ReferenceUnits];
        const char16_t* from = reference;
        const char16_t* const end = reference + formatReference(codePoint, reference);
        status = inner->encode(from, end, out, outEnd);
        // Done with units left over would leave a cut reference, so it counts as full and is
        // rolled back too.
        if (status == ConvertStatus::Done && from != end) status = ConvertStatus::OutputFull;
        if (status != ConvertStatus::Done) {
            in = savedIn;
            out = savedOut;
            return status;
        }
    }
}

}  // namespace quorin
