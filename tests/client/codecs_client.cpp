// The client suite's codecs: decoders and encoders made by ordinal and used through their vtables,
// the UTF-8 primitives, a DecodingTextSource over a MemoryStream and an EncodingTextSink into one,
// both built in the client's memory, their codec swaps by id and by name, and a SyncError caught.
#include "quorin/core/memory_stream.h"
#include "tests/client/client.h"
#include "quorin/text/decoding_text_source.h"
#include "quorin/text/encoding_text_sink.h"

// main binds destroyStream and keepStream first, since the tests free codecs and build streams
// with them, then runs four tests in turn. Each test binds the ordinals it needs and returns early
// when a function it calls is missing, so a lost export counts as a failed check instead of a call
// through null. Methods are reached both through vtables and through __thiscall pointers taken
// from ordinals, which exercises the client's class declarations as well as the exports.
// textStreams puts one MemoryStream under its sinks and its source, so what is written first is
// read back later and its steps depend on their order.
extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);
extern "C" int __cdecl strcmp(const char* a, const char* b);

namespace {

using quorin::ByteSink;
using quorin::ByteSource;
using quorin::ConvertStatus;
using quorin::Decoder;
using quorin::DecodingTextSource;
using quorin::Encoder;
using quorin::EncodingTextSink;
using quorin::MemoryStream;
using quorin::ReleaseFn;
using quorin::Stream;
using quorin::TextSink;
using quorin::TextSource;
typedef unsigned char u8;

typedef Decoder* (*DecoderForIdFn)(unsigned id);
typedef Encoder* (*EncoderForIdFn)(unsigned id);
typedef Decoder* (*DecoderForNameFn)(const char* name, unsigned defaultId);
typedef Encoder* (*EncoderForNameFn)(const char* name, unsigned defaultId);
// The positions are passed by reference and come back moved, so when the status is not Done they
// tell the caller how much was consumed and produced.
typedef ConvertStatus (*Utf8ToUtf16Fn)(const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd);
typedef ConvertStatus (*Utf16ToUtf8Fn)(const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd);
typedef ConvertStatus (*DecodeSequenceFn)(u8 lead, const u8*& pos, const u8* end, unsigned& codePoint);
typedef ConvertStatus (*PutPairFn)(unsigned codePoint, char16_t*& out, char16_t* outEnd);
typedef ConvertStatus (*EncodeSequenceFn)(unsigned codePoint, u8*& out, u8* outEnd);
typedef ConvertStatus (*CombineFn)(char16_t unit, const char16_t*& pos, const char16_t* end,
                                   unsigned& codePoint);

// A constructor called this way returns its object, as the MSVC convention has it; textStreams
// compares that result with the storage it passed.
typedef void* (__thiscall* MemoryStreamConstructFn)(void* self);
typedef void (__thiscall* DestructFn)(void* self);
// `release` decides what becomes of `inner`: with keepStream it outlives the text stream and stays
// the test's to destroy.
typedef void* (__thiscall* SourceConstructFn)(void* self, ByteSource* inner, unsigned id, ReleaseFn release);
typedef void* (__thiscall* SinkConstructFn)(void* self, ByteSink* inner, unsigned id, ReleaseFn release);
typedef unsigned (__thiscall* SourceReadFn)(void* self, char16_t* buffer, unsigned count);
typedef void (__thiscall* SinkWriteFn)(void* self, const char16_t* text, unsigned count);
typedef void (__thiscall* SetByIdFn)(void* self, unsigned id);
typedef bool (__thiscall* SetByNameFn)(void* self, const char* name);
typedef void (__thiscall* ReplaceCodecFn)(void* self, Stream* codec, ReleaseFn release);
typedef void* (__thiscall* InitCodecFn)(void* self, unsigned id);
typedef void (__thiscall* CloseFn)(void* self);
typedef unsigned (__thiscall* SizeFn)(void* self);

// Set by main before the tests run. They are called directly on codecs and also passed to the
// streams as release functions.
ReleaseFn destroyStream;
ReleaseFn keepStream;

void decodersByOrdinal() {
    DecoderForIdFn decoderForId = client::bind<DecoderForIdFn>(79);
    CHECK(decoderForId != 0);
    if (!decoderForId) return;
    // An unknown id gives null, with no fallback codec and no exception.
    CHECK(decoderForId(0) == 0);
    CHECK(decoderForId(12345) == 0);

    // Indexed by id, so entry 0 only fills the place the loop skips. Ids 4 and 5 decode under the
    // same name, whereas the encoder for id 5 calls itself US-ASCII.
    const char* names[] = {0, "UTF-8", "UTF-16-BE", "UTF-16-LE", "ISO-8859-1", "ISO-8859-1"};
    for (unsigned id = 1; id <= 5; ++id) {
        Decoder* decoder = decoderForId(id);
        CHECK(decoder != 0 && strcmp(decoder->name(), names[id]) == 0);
        if (decoder) destroyStream(decoder);
    }

    Decoder* utf8 = decoderForId(1);
    if (!utf8) return;
    // 'h', a two-byte U+00E9, a four-byte U+1F600, then the first two bytes of a three-byte
    // sequence. The seven complete bytes give four units, the last two a surrogate pair, and `in`
    // stays on the lead byte 0xE2 so that a caller can retry once more input has arrived.
    const u8 bytes[] = {'h', 0xC3, 0xA9, 0xF0, 0x9F, 0x98, 0x80, 0xE2, 0x82};
    const u8* in = bytes;
    char16_t out[8];
    char16_t* pos = out;
    ConvertStatus status = utf8->decode(in, bytes + sizeof bytes, pos, out + 8);  // slot 1
    CHECK(status == ConvertStatus::Incomplete);
    CHECK(in == bytes + 7 && pos == out + 4);
    CHECK(out[0] == u'h' && out[1] == 0xE9 && out[2] == 0xD83D && out[3] == 0xDE00);
    destroyStream(utf8);

    Decoder* shiftJis = decoderForId(932);
    CHECK(shiftJis != 0);
    if (shiftJis) {
        // 82 A0 is one double-byte character, U+3042. The second 0x82 is a lead byte without its
        // trail byte, so it is left unread, like the cut UTF-8 sequence above.
        const u8 sjis[] = {0x82, 0xA0, 0x82};
        in = sjis;
        pos = out;
        CHECK(shiftJis->decode(in, sjis + 3, pos, out + 8) == ConvertStatus::Incomplete);
        CHECK(pos == out + 1 && out[0] == 0x3042 && in == sjis + 2);
        CHECK(strcmp(shiftJis->name(), "CP-932") == 0);
        destroyStream(shiftJis);
    }
}

void encodersByOrdinal() {
    EncoderForIdFn encoderForId = client::bind<EncoderForIdFn>(81);
    CHECK(encoderForId != 0 && client::ordinal(50) != 0);
    if (!encoderForId) return;
    CHECK(encoderForId(0) == 0);
    Encoder* cp1252 = encoderForId(1252);
    CHECK(cp1252 != 0);
    if (!cp1252) return;
    CHECK(strcmp(cp1252->name(), "CP-1252") == 0);  // slot 1
    // The euro sign is 0x80 in windows-1252 and 'A' is itself, but U+4E00 has no byte there. The
    // input stops on the refused unit, not after it, so the caller can see which one it was and
    // substitute something.
    const char16_t text[] = {0x20AC, u'A', 0x4E00};
    const char16_t* in = text;
    u8 out[4];
    u8* pos = out;
    CHECK(cp1252->encode(in, text + 3, pos, out + 4) == ConvertStatus::NotRepresentable);  // slot 2
    CHECK(in == text + 2 && pos == out + 2 && out[0] == 0x80 && out[1] == 'A');
    destroyStream(cp1252);

    Encoder* ascii = encoderForId(5);
    CHECK(ascii != 0 && strcmp(ascii->name(), "US-ASCII") == 0);
    if (ascii) destroyStream(ascii);
}

void utf8Primitives() {
    Utf8ToUtf16Fn utf8ToUtf16 = client::bind<Utf8ToUtf16Fn>(295);
    Utf16ToUtf8Fn utf16ToUtf8 = client::bind<Utf16ToUtf8Fn>(294);
    DecodeSequenceFn decodeSequence = client::bind<DecodeSequenceFn>(311);
    PutPairFn putPair = client::bind<PutPairFn>(308);
    EncodeSequenceFn encodeSequence = client::bind<EncodeSequenceFn>(309);
    CombineFn combine = client::bind<CombineFn>(310);
    CHECK(utf8ToUtf16 && utf16ToUtf8 && decodeSequence && putPair && encodeSequence && combine);
    if (!(utf8ToUtf16 && utf16ToUtf8 && decodeSequence && putPair && encodeSequence && combine)) return;

    // Well formed in its bit pattern, but the payload comes to 0x110000, one past the last code
    // point.
    const u8 bytes[] = {0xF4, 0x90, 0x80, 0x80};
    const u8* in = bytes;
    char16_t units[4];
    char16_t* out = units;
    // Above U+10FFFF: a broken sequence, the input after it.
    CHECK(utf8ToUtf16(in, bytes + 4, out, units + 4) == ConvertStatus::InvalidSequence && in == bytes + 4);

    const u8* pos = bytes + 1;
    unsigned codePoint = 0;
    const u8 euro[] = {0xE2, 0x82, 0xAC};
    // The lead byte is passed by value, so `pos` has to start at the byte after it. E2 82 AC
    // contributes 0x2000, 0x80 and 0x2C, together 0x20AC.
    pos = euro + 1;
    CHECK(decodeSequence(euro[0], pos, euro + 3, codePoint) == ConvertStatus::Done);
    CHECK(codePoint == 0x20AC && pos == euro + 3);
    // The payload bits are 0x2F, which fits in a single byte, so the longer form is refused and
    // both bytes are consumed.
    const u8 overlongSlash[] = {0xC0, 0xAF};  // never '/'
    pos = overlongSlash + 1;
    CHECK(decodeSequence(overlongSlash[0], pos, overlongSlash + 2, codePoint) == ConvertStatus::InvalidSequence &&
          pos == overlongSlash + 2);

    out = units;
    // A pair is written whole or not at all: with room for one unit `out` does not move, so the
    // next call can start from the same place. 0x1F600 less 0x10000 is 0xF600, whose low ten bits,
    // 0x200, added to 0xDC00 give 0xDE00.
    CHECK(putPair(0x1F600, out, units + 1) == ConvertStatus::OutputFull && out == units);
    CHECK(putPair(0x1F600, out, units + 2) == ConvertStatus::Done && units[1] == 0xDE00);

    // U+00E9 takes two bytes and the surrogate pair four, which makes the six compared below. The
    // last unit is a low surrogate with no high one before it, and `from` stays on it.
    const char16_t text[] = {0x00E9, 0xD83D, 0xDE00, 0xDC00};
    const char16_t* from = text;
    u8 buffer[8];
    u8* to = buffer;
    CHECK(utf16ToUtf8(from, text + 4, to, buffer + 8) == ConvertStatus::InvalidUnit);
    CHECK(from == text + 3 && to == buffer + 6 && memcmp(buffer, "\xC3\xA9\xF0\x9F\x98\x80", 6) == 0);

    to = buffer;
    // U+0800 is the lowest code point that needs three bytes, so two bytes of room must leave the
    // buffer position where it was.
    CHECK(encodeSequence(0x0800, to, buffer + 2) == ConvertStatus::OutputFull && to == buffer);
    CHECK(encodeSequence(0x0800, to, buffer + 3) == ConvertStatus::Done && buffer[0] == 0xE0);

    // A high surrogate needs a low one after it. The 'A' found instead is consumed as part of the
    // broken sequence, so `from` ends after it.
    const char16_t broken[] = {0xD83D, u'A'};
    from = broken + 1;
    CHECK(combine(broken[0], from, broken + 2, codePoint) == ConvertStatus::InvalidSequence);
    CHECK(from == broken + 2);
}

void textStreams() {
    MemoryStreamConstructFn memoryConstruct = client::bind<MemoryStreamConstructFn>(2);
    DestructFn memoryDestruct = client::bind<DestructFn>(35);
    SinkConstructFn sinkConstruct = client::bind<SinkConstructFn>(14);
    DestructFn sinkDestruct = client::bind<DestructFn>(48);
    SinkWriteFn sinkWrite = client::bind<SinkWriteFn>(303);
    CloseFn sinkClose = client::bind<CloseFn>(155);
    SetByNameFn setEncoder = client::bind<SetByNameFn>(283);
    InitCodecFn initEncoder = client::bind<InitCodecFn>(212);
    SourceConstructFn sourceConstruct = client::bind<SourceConstructFn>(10);
    DestructFn sourceDestruct = client::bind<DestructFn>(44);
    SourceReadFn sourceRead = client::bind<SourceReadFn>(260);
    SetByIdFn setDecoderById = client::bind<SetByIdFn>(279);
    SetByNameFn setDecoderByName = client::bind<SetByNameFn>(280);
    ReplaceCodecFn replaceCodec = client::bind<ReplaceCodecFn>(277);
    InitCodecFn initDecoder = client::bind<InitCodecFn>(211);
    DecoderForNameFn decoderForName = client::bind<DecoderForNameFn>(78);
    EncoderForNameFn encoderForName = client::bind<EncoderForNameFn>(80);
    SizeFn memorySize = client::bind<SizeFn>(193);
    CloseFn memoryReset = client::bind<CloseFn>(271);
    CHECK(memorySize && memoryReset);
    CHECK(memoryConstruct && memoryDestruct && sinkConstruct && sinkDestruct && sinkWrite && sinkClose);
    CHECK(setEncoder && initEncoder && sourceConstruct && sourceDestruct && sourceRead);
    CHECK(setDecoderById && setDecoderByName && replaceCodec && initDecoder && decoderForName && encoderForName);
    // Each pair of ordinals must lead to one constructor body, so a client bound to either number
    // gets the same behaviour.
    CHECK(client::ordinal(9) == client::ordinal(10) && client::ordinal(13) == client::ordinal(14));
    if (!(memorySize && memoryReset && memoryConstruct && memoryDestruct && sinkConstruct && sinkDestruct && sinkWrite && sinkClose &&
          setEncoder && initEncoder && sourceConstruct && sourceDestruct && sourceRead && setDecoderById &&
          setDecoderByName && replaceCodec && initDecoder && decoderForName && encoderForName)) {
        return;
    }

    // Raw storage sized by the client's own class declaration, which therefore has to agree with
    // the library's layout. The compiler runs no destructor on it, so each object built this way
    // is destroyed through its ordinal.
    alignas(void*) unsigned char memoryStorage[sizeof(MemoryStream)];
    MemoryStream* memory = static_cast<MemoryStream*>(memoryConstruct(memoryStorage));

    // Encode into the memory stream: UTF-8, then by name windows-1252.
    alignas(void*) unsigned char sinkStorage[sizeof(EncodingTextSink)];
    CHECK(sinkConstruct(sinkStorage, memory, 1, keepStream) == sinkStorage);
    EncodingTextSink* sink = reinterpret_cast<EncodingTextSink*>(sinkStorage);
    TextSink* asSink = sink;
    // As UTF-8 these five units take 1 + 2 + 4 + 1 = 8 bytes, the pair counting as one character.
    const char16_t first[] = {u'<', 0x00E9, 0xD83D, 0xDE00, u'>'};
    asSink->write(first, 5);  // slot 1
    CHECK(!setEncoder(sink, "no such encoding"));
    CHECK(setEncoder(sink, "windows-1252") && strcmp(sink->encoder->name(), "CP-1252") == 0);
    const char16_t second[] = {0x20AC, 0x00E9};
    sinkWrite(sink, second, 2);
    // Eight bytes of UTF-8 plus one each for the euro sign and U+00E9 in windows-1252. Checking
    // before sinkClose shows that the sink does not hold output back until it is closed.
    CHECK(memorySize(memory) == 10);
    sinkClose(sink);  // the memory stream's close does nothing
    Encoder* named = encoderForName("CP-1252", 0);
    CHECK(named != 0 && strcmp(named->name(), "CP-1252") == 0);
    if (named) destroyStream(named);
    sinkDestruct(sink);

    // Decode it back: the eight UTF-8 bytes, then the two 1252 bytes after switching by name.
    alignas(void*) unsigned char sourceStorage[sizeof(DecodingTextSource)];
    CHECK(sourceConstruct(sourceStorage, memory, 1, keepStream) == sourceStorage);
    DecodingTextSource* source = reinterpret_cast<DecodingTextSource*>(sourceStorage);
    TextSource* asSource = source;
    char16_t units[16];
    // Five units of room: four bytes at first, then the pair completed a byte at a time.
    unsigned n = asSource->read(units, 5);  // slot 1
    CHECK(n == 4 && units[0] == u'<' && units[1] == 0x00E9 && units[2] == 0xD83D && units[3] == 0xDE00);
    // Room for two units must fetch only the byte of '>'. The next byte, 0x80, is the windows-1252
    // euro sign and has to stay in the memory stream until the decoder is switched, because UTF-8
    // would reject it.
    n = sourceRead(source, units, 2);
    CHECK(n == 1 && units[0] == u'>');
    CHECK(!setDecoderByName(source, "x-unknown"));
    CHECK(setDecoderByName(source, "CP-1252") && strcmp(source->decoder->name(), "CP-1252") == 0);
    n = sourceRead(source, units, 16);
    CHECK(n == 2 && units[0] == 0x20AC && units[1] == 0x00E9);
    // Zero units means the end of the input.
    CHECK(sourceRead(source, units, 16) == 0);

    // The shared replaceCodec body swaps the codec of either stream.
    Decoder* latin1 = decoderForName("ISO-8859-1", 0);
    // The codec is handed over together with its release function, so the source owns it from here
    // and the test does not destroy latin1 itself.
    replaceCodec(source, latin1, destroyStream);
    CHECK(source->decoder == latin1);
    setDecoderById(source, 3);
    CHECK(strcmp(source->decoder->name(), "UTF-16-LE") == 0);
    // initDecoder is for a source without a live decoder: it stores a new one and does not release
    // the old pointer. The old decoder is therefore destroyed first, and the source must not be
    // used between the two calls.
    destroyStream(source->decoder);
    Decoder* fresh = static_cast<Decoder*>(initDecoder(source, 2));
    CHECK(fresh == source->decoder && strcmp(fresh->name(), "UTF-16-BE") == 0);

    alignas(void*) unsigned char otherSink[sizeof(EncodingTextSink)];
    sinkConstruct(otherSink, memory, 5, keepStream);
    EncodingTextSink* ascii = reinterpret_cast<EncodingTextSink*>(otherSink);
    Encoder* utf16 = encoderForName("UTF-16-LE", 0);
    // The same function pointer as for the source, which works only while both classes keep the
    // codec and its release function at the same offsets.
    replaceCodec(ascii, utf16, destroyStream);
    CHECK(ascii->encoder == utf16);
    // Same order as for the source: destroy the old codec, then let initEncoder store the new one
    // over the stale pointer.
    destroyStream(ascii->encoder);
    Encoder* initial = static_cast<Encoder*>(initEncoder(ascii, 4));
    CHECK(initial == ascii->encoder && strcmp(initial->name(), "ISO-8859-1") == 0);
    sinkDestruct(ascii);

    // Broken input raises a SyncError that the client catches by reference.
    const u8 broken[] = {'o', 'k', 0xC3, 'A'};
    // Empties the memory stream, so the source meets only the broken bytes. 0xC3 announces a
    // continuation byte and 'A' is not one.
    memoryReset(memory);
    static_cast<ByteSink*>(memory)->write(broken, 4);
    // The source still has the UTF-16-BE decoder from initDecoder, which would take the four bytes
    // as two units and find no UTF-8 error.
    setDecoderById(source, 1);
    bool caught = false;
    try {
        sourceRead(source, units, 16);
    } catch (SyncError& error) {
        caught = error.code == 0xE1000002u && strcmp(error.message, "Invalid UTF-8 character sequence") == 0;
    }
    CHECK(caught);
    // The source goes before the memory stream it points to.
    sourceDestruct(source);
    memoryDestruct(memory);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    destroyStream = client::bind<ReleaseFn>(88);
    keepStream = client::bind<ReleaseFn>(122);
    CHECK(destroyStream && keepStream);
    // The tests use both functions without testing them again, so none can run without them.
    if (!destroyStream || !keepStream) return client::finish();
    decodersByOrdinal();
    encodersByOrdinal();
    utf8Primitives();
    textStreams();
    return client::finish();
}
