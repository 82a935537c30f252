#include "quorin/text/decoding_text_source.h"

#include "quorin/core/crt.h"
#include "quorin/errors/raise_error.h"
#include "quorin/text/encoding_names.h"
#include "quorin/text/replace_codec.h"

namespace quorin {

DecodingTextSource::DecodingTextSource(ByteSource* inner, EncodingId id, ReleaseFn releaseInner)
    : inner(inner), releaseInner(releaseInner) {
    initDecoder(id);
}

DecodingTextSource::~DecodingTextSource() {
    if (releaseInner) releaseInner(inner);
    if (releaseDecoder) releaseDecoder(decoder);
}

void DecodingTextSource::raiseInvalidSequence() const {
    raiseError(MsgInvalidCharacterSequence, InsertValue, decoder->name());
}

u32 DecodingTextSource::read(char16_t* buffer, u32 count) {
    if (count == 0) return 0;
    if (!decoder) raiseError(MsgInvalidArgument, 0);
    u8 bytes[ReadBufferBytes];
    // One unit of room stays free beyond the bytes read (see the header): a character that the
    // next read completes then always fits, and no byte is left undecoded when the output fills.
    u32 ask = count > 1 ? count - 1 : 1;
    if (ask > ReadBufferBytes) ask = ReadBufferBytes;
    u32 got = inner->read(bytes, ask);
    if (got == 0) return 0;
    if (got > ask) got = ask;  // a source that claims more than asked is not believed

    const u8* in = bytes;
    const u8* inEnd = bytes + got;
    char16_t* out = buffer;
    char16_t* const outEnd = buffer + count;
    for (;;) {
        switch (decoder->decode(in, inEnd, out, outEnd)) {
        case ConvertStatus::Done:
            // A decoder that stops with input left (the output full) would lose those bytes.
            if (in != inEnd) raiseInvalidSequence();
            return static_cast<u32>(out - buffer);
        case ConvertStatus::Incomplete: {
            u32 pending = static_cast<u32>(inEnd - in);
            memmove(bytes, in, pending);
            u32 room = static_cast<u32>(outEnd - out);
            u32 more = room > pending + 1 ? room - pending - 1 : 1;
            if (more > ReadBufferBytes - pending) more = ReadBufferBytes - pending;
            if (more == 0) raiseInvalidSequence();  // no character is 512 bytes long
            u32 arrived = inner->read(bytes + pending, more);
            if (arrived == 0) raiseError(MsgUnexpectedEof, 0);
            if (arrived > more) arrived = more;
            in = bytes;
            inEnd = bytes + pending + arrived;
            break;
        }
        default:
            // InvalidUnit and InvalidSequence, and the characters that cannot be delivered:
            // OutputFull (a supplementary character for a count of 1) and NotRepresentable (above
            // U+10FFFF). Repeating the step would make no progress.
            raiseInvalidSequence();
        }
    }
}

void DecodingTextSource::close() { inner->close(); }

void DecodingTextSource::setDecoder(EncodingId id) { replaceCodec(decoderForId(id), destroyStream); }

bool DecodingTextSource::setDecoder(const char* name) {
    Decoder* named = decoderForName(name, EncodingNone);
    if (!named) return false;
    replaceCodec(named, destroyStream);
    return true;
}

void DecodingTextSource::replaceCodec(Decoder* codec, ReleaseFn release) {
    replaceHeldCodec(decoder, releaseDecoder, codec, release);
}

Decoder* DecodingTextSource::initDecoder(EncodingId id) {
    decoder = decoderForId(id);
    releaseDecoder = destroyStream;
    return decoder;
}

}  // namespace quorin
