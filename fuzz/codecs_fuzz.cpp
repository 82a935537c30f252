// Every decoder and encoder, stepwise into small and large buffers, and the codec text streams
// over them. The first byte picks the encoding and the step size; the rest is bytes to decode, and
// the same bytes taken as UTF-16 units are encoded.
#include <stddef.h>
#include <stdint.h>
#include <string.h>

#include <vector>

#include "quorin/core/memory_stream.h"
#include "quorin/core/streams.h"
#include "quorin/errors/sync_error.h"
#include "quorin/text/decoders.h"
#include "quorin/text/decoding_text_source.h"
#include "quorin/text/encoders.h"
#include "quorin/text/encoding_names.h"
#include "quorin/text/encoding_text_sink.h"

using namespace quorin;

namespace {

const EncodingId Ids[] = {EncodingUtf8, EncodingUtf16Be, EncodingUtf16Le, EncodingLatin1,
                          EncodingAscii, EncodingAnsi, EncodingFileApis, EncodingUtf8};
// Code pages of the system's tables that the decoders by name reach.
const char* const Names[] = {"windows-1252", "cp932", "cp936", "cp950",
                             "cp949", "cp1250", "cp437", "cp1251"};

void decodeAll(Decoder* decoder, const u8* in, const u8* end, size_t room) {
    std::vector<char16_t> out(room);
    while (in < end) {
        char16_t* pos = out.data();
        const u8* before = in;
        ConvertStatus status = decoder->decode(in, end, pos, out.data() + room);
        if (status == ConvertStatus::InvalidUnit || status == ConvertStatus::Incomplete) ++in;
        if (in == before && pos == out.data()) ++in;  // a full output without progress
    }
}

void encodeAll(Encoder* encoder, const char16_t* in, const char16_t* end, size_t room) {
    std::vector<u8> out(room);
    while (in < end) {
        u8* pos = out.data();
        const char16_t* before = in;
        ConvertStatus status = encoder->encode(in, end, pos, out.data() + room);
        if (status == ConvertStatus::NotRepresentable || status == ConvertStatus::InvalidUnit ||
            status == ConvertStatus::Incomplete)
            ++in;
        if (in == before && pos == out.data()) ++in;
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    u8 control = data[0];
    const u8* bytes = data + 1;
    const u8* bytesEnd = data + size;
    size_t room = 1 + (control >> 3);
    std::vector<char16_t> units((size - 1) / 2);
    if (!units.empty()) memcpy(units.data(), bytes, units.size() * 2);

    EncodingId id = Ids[control & 7];
    try {
        Decoder* decoder = decoderForId(id);
        if (decoder) decodeAll(decoder, bytes, bytesEnd, room);
        destroyStream(decoder);
        Decoder* byName = decoderForName(Names[control & 7], EncodingNone);
        if (byName) decodeAll(byName, bytes, bytesEnd, room);
        destroyStream(byName);

        Encoder* encoder = encoderForId(id);
        if (encoder) encodeAll(encoder, units.data(), units.data() + units.size(), room);
        destroyStream(encoder);
        Encoder* encoderByName = encoderForName(Names[control & 7], EncodingNone);
        if (encoderByName) encodeAll(encoderByName, units.data(), units.data() + units.size(), room);
        destroyStream(encoderByName);
    } catch (const SyncError&) {
    }

    // The text streams: raise on an invalid sequence, which is an expected outcome.
    try {
        MemoryStream memory;
        memory.write(bytes, static_cast<u32>(size - 1));
        DecodingTextSource source(&memory, id, keepStream);
        std::vector<char16_t> buffer(room);
        while (source.read(buffer.data(), static_cast<u32>(room)) != 0) {
        }
    } catch (const SyncError&) {
    }
    try {
        MemoryStream memory;
        EncodingTextSink sink(&memory, id, keepStream);
        for (size_t at = 0; at < units.size(); at += room) {
            size_t count = units.size() - at < room ? units.size() - at : room;
            sink.write(units.data() + at, static_cast<u32>(count));
        }
        sink.flush();
    } catch (const SyncError&) {
    }
    return 0;
}
