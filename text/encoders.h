// Encoders: UTF-16 code units to the bytes of one character encoding, in pieces. Every character
// the target cannot represent is reported (NotRepresentable, input at that character) so that the
// caller can skip it or write a replacement.
//
// An encode step converts from `in` towards `inEnd` into `out` towards `outEnd`, moves both
// positions past what it consumed and produced, and returns a ConvertStatus (text/decoders.h).
// Encoders never raise and never allocate once built.
//
// Encoders are heap objects made by the factories and destroyed through their virtual destructor.
// They belong to one thread at a time; a CodePageEncoder shares its code page's table with every
// other encoder of that code page (text/code_page_cache.h).
#pragma once

#include "quorin/core/streams.h"
#include "quorin/text/decoders.h"

namespace quorin {

class CodePageTable;

// An encoder. Virtual slots: destructor, name, encode (name before encode, the reverse of
// Decoder); classes derived outside the library rely on this order. Its destructor is the base part
// of every encoder's destructor.
class Encoder : public Stream {
public:
    ~Encoder() override;
    // 8-bit text, static or owned by the encoder, valid while the encoder lives.
    virtual const char* name() const = 0;
    virtual ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out,
                                 u8* outEnd) = 0;
};

// UTF-8. A lone low surrogate is InvalidUnit, a high surrogate that ends the input Incomplete (both
// with the input on it), a high surrogate followed by anything but a low one InvalidSequence (with
// the input after both units). Output full with input left: OutputFull.
class Utf8Encoder : public Encoder {
public:
    const char* name() const override;  // "UTF-8"
    ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) override;
};

// UTF-16 in either byte order, two bytes per unit, surrogates copied as they are, no byte-order
// mark. OutputFull when the room holds fewer units than the input.
class Utf16BeEncoder : public Encoder {
public:
    const char* name() const override;  // "UTF-16-BE"
    ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) override;
};

class Utf16LeEncoder : public Encoder {
public:
    const char* name() const override;  // "UTF-16-LE"
    ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) override;
};

// ISO-8859-1 (limit 0xFF) or US-ASCII (limit 0x7F): each unit up to the limit is written as its low
// byte; a unit above it is NotRepresentable.
class SingleByteEncoder : public Encoder {
public:
    explicit SingleByteEncoder(u8 limit) : limit(limit) {}
    const char* name() const override;  // "US-ASCII" for limit 0x7F, else "ISO-8859-1"
    ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) override;

    u8 limit;  // the highest unit value written
};

// A Windows code page through its shared reverse table: two index steps per unit. A unit that the
// code page does not map back exactly (best-fit conversions included, and U+0000) is
// NotRepresentable.
class CodePageEncoder : public Encoder {
public:
    // Shares `table`, taking one reference; the destructor gives it back.
    explicit CodePageEncoder(CodePageTable* table);
    ~CodePageEncoder() override;
    const char* name() const override;  // the table's name, "CP-" and the code page number
    ConvertStatus encode(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) override;

    CodePageTable* table;
};

// A new encoder for `id`: UTF-8, UTF-16 BE/LE, ISO-8859-1, US-ASCII, the ANSI code page for 6, the
// file functions' code page for 7, and any other number as a code page (through the table cache:
// the first encoder of a code page that IsValidCodePage accepts builds its table). Null for 0, for
// a code page the system rejects, and when memory runs out. Never raises.
Encoder* encoderForId(EncodingId id);

// The UTF-8 encode step of Utf8Encoder, as a plain function.
ConvertStatus utf16ToUtf8(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd);

// Writes `codePoint` in the UTF-8 form of its range (one to six bytes, up to 0x7FFFFFFF; above:
// NotRepresentable). OutputFull, nothing written, when the bytes do not fit.
ConvertStatus encodeUtf8Sequence(u32 codePoint, u8*& out, u8* outEnd);

// Combines the surrogate `unit` (already taken from the input; `pos` just after it) with the unit
// at `pos`. A low surrogate is InvalidUnit and a high surrogate at `end` Incomplete (both with `pos`
// back on `unit`); a high surrogate not followed by a low one is InvalidSequence with `pos` after
// both units; a pair gives its code point with `pos` after it.
ConvertStatus combineSurrogates(char16_t unit, const char16_t*& pos, const char16_t* end,
                                u32& codePoint);

}  // namespace quorin
