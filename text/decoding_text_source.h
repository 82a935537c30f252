// DecodingTextSource: the TextSource that reads an inner ByteSource and decodes it through a decoder
// that can be replaced between reads (the XML reader does so after a document's encoding
// declaration; bytes already decoded are not decoded again).
//
// Ownership: the inner source is released by the ReleaseFn given to the constructor
// (destroyStream: owned, keepStream: not), the decoder by its own release function (destroyStream
// for the decoders the source makes itself). Both are called by the destructor, which neither
// closes nor flushes anything.
//
// Errors of read: 0xE1000002 "Invalid %1 character sequence" (insert: the decoder's name) for
// broken input, and also when a character cannot be delivered: a code point above U+10FFFF, or a
// supplementary character read with a count of 1 (it needs two units). 0xE1000001 "Unexpected EOF"
// when the input ends inside a character. 0xE103000F "Invalid argument" when there is no decoder.
// Failures of the inner source pass through. After an error nothing is released, but the bytes read
// from the inner source in that call are gone.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/text/decoders.h"

namespace quorin {

class DecodingTextSource : public TextSource {
public:
    static constexpr u32 ReadBufferBytes = 512;

    // Reads `inner` through decoderForId(id) (none for an id that names no decoder; reading is then
    // an error until one is set).
    DecodingTextSource(ByteSource* inner, EncodingId id, ReleaseFn releaseInner);
    // releaseInner(inner), then the decoder's release function with the decoder.
    ~DecodingTextSource() override;

    // Stores 1 to `count` units; 0 only at the end of the text (or for a count of 0). The buffer
    // after the units returned may have been used as scratch. Reads at most 512 bytes a call, and
    // never more bytes than the count leaves room for: with a count from 2 up the first read asks
    // for at most count - 1 bytes, and the reads that complete a character split by the end of
    // that read ask for no more than the room left minus one unit (at least one byte), so every
    // byte taken from the inner source is decoded into this call's output and none is left over.
    // A split character costs at most one more inner read per missing byte.
    u32 read(char16_t* buffer, u32 count) override;
    // Closes the inner source.
    void close() override;

    // replaceCodec(decoderForId(id), destroyStream): an id that names no decoder leaves none.
    void setDecoder(EncodingId id);
    // The decoder of `name` (text/encoding_names.h) without a fallback: false, decoder unchanged,
    // when the name is not recognised or memory runs out; else it replaces the decoder.
    bool setDecoder(const char* name);

    // Calls the old release function with the old decoder (unless it is `codec` itself), then
    // stores `codec` and `release`. The exported body also serves EncodingTextSink, whose encoder
    // fields stand at the same places.
    void replaceCodec(Decoder* codec, ReleaseFn release);

    // Stores decoderForId(id) and destroyStream without releasing anything, and returns the
    // decoder (used by the constructor).
    Decoder* initDecoder(EncodingId id);

    ByteSource* inner;
    ReleaseFn releaseInner;
    Decoder* decoder;        // may be null
    ReleaseFn releaseDecoder;  // called with the decoder, also when it is null

private:
    [[noreturn]] void raiseInvalidSequence() const;
};

}  // namespace quorin
