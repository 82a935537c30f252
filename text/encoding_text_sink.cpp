/*
 * Encodes UTF-16 through a small stack buffer into the inner byte sink. The encoder moves the
 * input and output positions itself, and its status decides whether the loop goes on, empties the
 * buffer, skips a unit or raises. The encoder can be exchanged between writes, by name or
 * directly, and each one is held together with the function that releases it.
 */
#include "quorin/text/encoding_text_sink.h"

#include "quorin/errors/raise_error.h"
#include "quorin/text/encoding_names.h"
#include "quorin/text/replace_codec.h"

namespace quorin {

EncodingTextSink::EncodingTextSink(ByteSink* inner, EncodingId id, ReleaseFn releaseInner)
    : inner(inner), releaseInner(releaseInner) {
    initEncoder(id);
}

EncodingTextSink::~EncodingTextSink() {
    if (releaseInner) releaseInner(inner);
    if (releaseEncoder) releaseEncoder(encoder);
}

// Needs an encoder for its name, so write tests for null before its loop.
void EncodingTextSink::raiseInvalidSequence() const {
    raiseError(MsgInvalidCharacterSequence, InsertValue, encoder->name());
}

void EncodingTextSink::write(const char16_t* text, u32 count) {
    if (count > 0 && !encoder) raiseError(MsgInvalidArgument, 0);
    u8 bytes[WriteBufferBytes];
    u8* const bytesEnd = bytes + WriteBufferBytes;
    u8* out = bytes;
    const char16_t* in = text;
    const char16_t* const inEnd = text + count;
    while (in < inEnd) {
        const char16_t* before = in;
        u8* outBefore = out;
        switch (encoder->encode(in, inEnd, out, bytesEnd)) {
        case ConvertStatus::Done:
        case ConvertStatus::InvalidSequence:  // the broken pair has been passed over
            // Without this test, an encoder that moves neither position would keep the loop
            // running forever.
            if (in == before && out == outBefore) raiseInvalidSequence();  // no progress
            break;
        case ConvertStatus::OutputFull:
            if (out == bytes) raiseInvalidSequence();  // not even an empty buffer holds it
            inner->write(bytes, static_cast<u32>(out - bytes));
            // The input position stays where the encoder stopped, so the next round continues with
            // the first unit not yet encoded.
            out = bytes;
            break;
        case ConvertStatus::NotRepresentable:
            ++in;  // dropped
            break;
        default:
            // InvalidUnit (a lone low surrogate) and Incomplete (a high surrogate ending the text):
            // hand over what came before, then report.
            inner->write(bytes, static_cast<u32>(out - bytes));
            raiseInvalidSequence();
        }
    }
    inner->write(bytes, static_cast<u32>(out - bytes));
}

void EncodingTextSink::flush() { inner->flush(); }

void EncodingTextSink::close() { inner->close(); }

bool EncodingTextSink::setEncoder(const char* name) {
    // The new encoder is made before the held one is released, so a failure leaves the sink usable
    // as it was.
    Encoder* named = encoderForName(name, EncodingNone);
    if (!named) return false;
    replaceCodec(named, destroyStream);
    return true;
}

void EncodingTextSink::replaceCodec(Encoder* codec, ReleaseFn release) {
    replaceHeldCodec(encoder, releaseEncoder, codec, release);
}

Encoder* EncodingTextSink::initEncoder(EncodingId id) {
    // Overwrites the held encoder; once one is held, replaceCodec is the way to change it without
    // a leak.
    encoder = encoderForId(id);
    releaseEncoder = destroyStream;
    return encoder;
}

}  // namespace quorin
