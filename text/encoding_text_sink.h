// EncodingTextSink: the TextSink that encodes UTF-16 text into an inner ByteSink. Each write stages
// its bytes in 512 bytes on the stack and ends with all of them handed to the inner sink; nothing
// is kept between writes.
//
// Ownership: the inner sink is released by the ReleaseFn given to the constructor (destroyStream:
// owned, keepStream: not), the encoder by its own release function. Both are called by the
// destructor, which neither flushes nor closes anything.
//
// What a write does with the statuses of its encoder: a character the target cannot represent is
// dropped silently (a surrogate pair then loses both units), and so is a high surrogate that is not
// followed by a low one, together with the unit after it. A lone low surrogate, and a high
// surrogate that ends the write, raise 0xE1000002 "Invalid %1 character sequence" (insert: the
// encoder's name) after the bytes of the text before them have been written: a surrogate pair must
// reach the sink in one write. The same error comes from an encoder that makes no progress (one
// that cannot fit a character into an empty 512-byte buffer). 0xE103000F "Invalid argument" when
// there is no encoder and the text is not empty. Failures of the inner sink pass through.
#pragma once

#include "quorin/core/streams.h"
#include "quorin/text/encoders.h"

namespace quorin {

class EncodingTextSink : public TextSink {
public:
    static constexpr u32 WriteBufferBytes = 512;

    // Writes to `inner` through encoderForId(id) (none for an id that names no encoder).
    EncodingTextSink(ByteSink* inner, EncodingId id, ReleaseFn releaseInner);
    // releaseInner(inner), then the encoder's release function with the encoder. Does not flush.
    ~EncodingTextSink() override;

    // Encodes and writes all `count` units (errors above); a write always ends with one write of
    // the inner sink, of zero bytes when there are none left.
    void write(const char16_t* text, u32 count) override;
    // Flushes the inner sink.
    void flush() override;
    // Closes the inner sink.
    void close() override;

    // The encoder of `name` (text/encoding_names.h) without a fallback: false, encoder unchanged,
    // when the name is not recognised or memory runs out; else it replaces the encoder.
    bool setEncoder(const char* name);

    // As DecodingTextSource::replaceCodec, whose exported body serves both classes.
    void replaceCodec(Encoder* codec, ReleaseFn release);

    // Stores encoderForId(id) and destroyStream without releasing anything, and returns the
    // encoder (used by the constructor).
    Encoder* initEncoder(EncodingId id);

    ByteSink* inner;
    ReleaseFn releaseInner;
    Encoder* encoder;        // may be null
    ReleaseFn releaseEncoder;  // called with the encoder, also when it is null

private:
    [[noreturn]] void raiseInvalidSequence() const;
};

}  // namespace quorin
