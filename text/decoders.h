// Decoders: bytes of one character encoding to UTF-16 code units, in pieces, without losing a
// character that is split between two pieces.
//
// A decode step converts from `in` towards `inEnd` into `out` towards `outEnd`, moves both
// positions past what it consumed and produced, and reports how it stopped as a ConvertStatus.
// The whole output range is the step's to write: the UTF-8 step uses the room after the units it
// produces as scratch, so only the units up to the new `out` are meaningful.
// Decoders keep nothing between calls: a character cut by the end of the input is reported as
// Incomplete with `in` on its first byte, and the caller presents those bytes again at the front of
// the next input. Decoders never raise; DecodingTextSource turns their statuses into errors.
//
// Every decoder is a heap object made by a factory and destroyed through its virtual destructor
// (usually by its owner's release function, destroyStream). Decoders are not shared between
// threads; those without fields have no state at all.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/core/types.h"

namespace quorin {

// Names an encoding for the decoder and encoder factories. Any value from 8 up is a Windows code
// page number.
typedef u32 EncodingId;

enum : EncodingId {
    EncodingNone = 0,
    EncodingUtf8 = 1,
    EncodingUtf16Be = 2,
    EncodingUtf16Le = 3,
    EncodingLatin1 = 4,     // ISO-8859-1
    EncodingAscii = 5,      // US-ASCII (decoded as ISO-8859-1: bytes from 0x80 up are accepted)
    EncodingAnsi = 6,       // the system's ANSI code page (GetACP)
    EncodingFileApis = 7,   // the code page of the 8-bit file functions (ANSI or OEM)
};

// The result of every decode and encode step. The values are part of the exported interface.
enum class ConvertStatus : int {
    Done = 0,              // input used up, or (UTF-8 decoding only) output full; input after
                           // the last character converted
    InvalidUnit = 1,       // a unit that cannot begin a character; input at that unit
    InvalidSequence = 2,   // a broken character; input after the broken sequence
    Incomplete = 3,        // the input ends inside a character; input at its first unit
    OutputFull = 4,        // no room for the next character; input at that character
    NotRepresentable = 5,  // the character has no form in the target; input at that character
};

// A decoder. Virtual slots: destructor, decode, name. It derives from the streams' common root only
// so that the release functions of the streams (destroyStream, keepStream) take it.
class Decoder : public Stream {
public:
    ~Decoder() override;
    virtual ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out,
                                 char16_t* outEnd) = 0;
    // 8-bit text, static or owned by the decoder, valid while the decoder lives ("UTF-8",
    // "CP-932", ...).
    virtual const char* name() const = 0;
};

// UTF-8, well-formed only: an overlong form (C0 80), an encoded surrogate (ED A0 80) and a sequence
// above U+10FFFF (F4 90 80 80, and every five- or six-byte form) are InvalidSequence, with the input
// after the sequence. The output may fill with input left: the step then reports Done.
class Utf8Decoder : public Decoder {
public:
    ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) override;
    const char* name() const override;  // "UTF-8"
};

// UTF-16 in either byte order: each whole byte pair is one unit, surrogates and byte-order marks
// included. OutputFull when the room is smaller than the pairs, else Incomplete for one odd byte
// (left unconsumed), else Done.
class Utf16BeDecoder : public Decoder {
public:
    ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) override;
    const char* name() const override;  // "UTF-16-BE"
};

class Utf16LeDecoder : public Decoder {
public:
    ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) override;
    const char* name() const override;  // "UTF-16-LE"
};

// ISO-8859-1 (also used for US-ASCII): each byte is the unit of the same value. OutputFull when
// the room is smaller than the input.
class Latin1Decoder : public Decoder {
public:
    ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) override;
    const char* name() const override;  // "ISO-8859-1"
};

// A Windows code page through MultiByteToWideChar. A lead byte and the byte after it form one
// character, any other byte is one; a lead byte that ends the input is Incomplete, and OutputFull
// comes when there is no room for the next character. Bytes the code page leaves undefined are
// converted however the system converts them. Code page 65001 is UTF-8 and decodes as
// Utf8Decoder does, statuses included. Fixed once built.
class CodePageDecoder : public Decoder {
public:
    // Reads the lead bytes of `codePage` from the system (IsDBCSLeadByteEx for every byte value).
    explicit CodePageDecoder(u32 codePage);

    ConvertStatus decode(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) override;
    const char* name() const override;  // "CP-" and the code page number

    bool isLeadByte(u8 byte) const { return (leadBytes[byte >> 3] >> (byte & 7)) & 1; }

    u32 codePage;
    u32 flags;          // handed to MultiByteToWideChar; always 0
    u8 leadBytes[32];   // bit (b & 7) of byte (b >> 3) is set when b is a lead byte
    char nameText[12];
};

// A new decoder for `id`: UTF-8, UTF-16 BE/LE, ISO-8859-1 for 4 and 5, the ANSI code page for 6,
// the file functions' code page for 7, and any other number as a code page that IsValidCodePage
// accepts. Null for 0, for a code page the system rejects (nothing allocated), and when memory runs
// out. Never raises.
Decoder* decoderForId(EncodingId id);

// The UTF-8 decode step of Utf8Decoder, as a plain function.
ConvertStatus utf8ToUtf16(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd);

// One UTF-8 character after its lead byte (`pos` stands just after `lead`). A lead byte of the
// form 10xxxxxx, 0xFE or 0xFF is InvalidUnit; a sequence that its lead byte declares longer than
// the input is Incomplete (both with `pos` back on the lead byte); a missing continuation byte is
// InvalidSequence with `pos` at the end of the declared sequence, and so is a complete sequence that
// is not the shortest form of a code point up to U+10FFFF other than a surrogate. Lead bytes declare
// up to six bytes; a lead below 0x80 is returned as the code point.
ConvertStatus decodeUtf8Sequence(u8 lead, const u8*& pos, const u8* end, u32& codePoint);

// Writes U+10000..U+10FFFF as a surrogate pair: NotRepresentable outside that range, OutputFull
// (nothing written) with fewer than two units of room.
ConvertStatus putSurrogatePair(u32 codePoint, char16_t*& out, char16_t* outEnd);

}  // namespace quorin
