// The client suite's stream checks: a MemoryStream, the buffered wrappers and TextWriter built
// through their constructor ordinals and used by ordinal and through the vtables, streams of the
// client's own (hand-made vtables in the documented slot order) wrapped by the library, the shared
// forwarding bodies, and readExact throwing a SyncError that the client catches by reference.
#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/memory_stream.h"
#include "tests/client/client.h"

// Drives the library's byte and text streams from outside, through exported ordinals and through
// the virtual slots of the same objects, and compares bytes, counts and error codes with fixed
// expectations. main fills the two heap pointers first, since newMemoryStream builds on them, and
// then runs the checks one after another. The byte wrappers sit on a MemoryStream, whose size
// shows what has left a buffer. The text wrappers sit on ClientSink and ClientSource, plain
// structs that pass for library objects because they begin with a pointer to a table of functions.
extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);

namespace {

using client::need;

using quorin::BufferedByteSink;
using quorin::BufferedByteSource;
using quorin::BufferedTextSource;
using quorin::ByteSink;
using quorin::ByteSource;
using quorin::MemoryStream;
using quorin::ReleaseFn;
using quorin::TextWriter;

typedef void* (*MemAlloc)(unsigned size);
typedef void* (*MemFree)(void* block);
// A constructor called by ordinal gets raw memory as self and hands the object back, so the caller
// decides where the object lives and how that memory is released.
typedef void* (__thiscall* ConstructFn)(void* self);
// inner is an untyped pointer, so the compiler adjusts nothing: the caller must first cast to the
// base class that the wrapper calls through.
typedef void* (__thiscall* ConstructWrapperFn)(void* self, void* inner, unsigned bufferSize, ReleaseFn release);
typedef void* (__thiscall* ConstructTextFn)(void* self, void* inner);
typedef void (__thiscall* VoidFn)(void* self);
typedef unsigned (__thiscall* SizeFn)(void* self);
typedef void (__thiscall* WriteFn)(void* self, const void* data, unsigned size);
typedef unsigned (__thiscall* ReadFn)(void* self, void* buffer, unsigned size);
typedef bool (__thiscall* ReadExactFn)(void* self, void* buffer, unsigned size);
typedef int (__thiscall* GetFn)(void* self);
typedef unsigned (__thiscall* ReadLineFn)(void* self, char* line, unsigned max);
typedef unsigned (__thiscall* ReadWideLineFn)(void* self, char16_t* line, unsigned max);
typedef void (__thiscall* PutCharFn)(void* self, char16_t unit);
typedef void (__thiscall* WriteIntFn)(void* self, int value);
typedef void (__thiscall* WriteUIntFn)(void* self, unsigned value);
typedef void (__thiscall* WriteNarrowFn)(void* self, const char* text);
typedef unsigned (*FormatDigitsFn)(unsigned value, unsigned radix, char16_t* out, unsigned length);

// Set by main before the first check runs; newMemoryStream calls memAlloc without testing the
// pointer.
MemAlloc memAlloc;
MemFree memFree;

// memcmp counts bytes, hence the multiplication. A count one above the text's length takes in the
// terminator too, as 4 does for "<a>".
bool sameUnits(const char16_t* a, const char16_t* b, unsigned count) {
    return memcmp(a, b, count * sizeof(char16_t)) == 0;
}

// A MemoryStream on the library heap, built through its constructor ordinal.
MemoryStream* newMemoryStream() {
    ConstructFn construct = need<ConstructFn>(2);
    void* memory = memAlloc(sizeof(MemoryStream));
    if (!construct || !memory) return 0;
    return static_cast<MemoryStream*>(construct(memory));
}

void memoryStream() {
    SizeFn size = need<SizeFn>(193);
    WriteFn write = need<WriteFn>(298);
    ReadFn read = need<ReadFn>(254);
    VoidFn reset = need<VoidFn>(271);
    VoidFn destruct = need<VoidFn>(35);
    if (!(size && write && read && reset && destruct)) return;

    // One in the client's own memory, destroyed by its destructor ordinal.
    alignas(MemoryStream) static char storage[sizeof(MemoryStream)];
    MemoryStream* stream = static_cast<MemoryStream*>(need<ConstructFn>(2)(storage));
    CHECK(size(stream) == 0);
    ByteSink* sink = stream;
    ByteSource* source = stream;  // the second base: 4 bytes into the object
    CHECK(reinterpret_cast<char*>(source) - reinterpret_cast<char*>(stream) == 4);
    sink->write("hello", 5);                 // through the vtable
    write(stream, " world", 6);              // by ordinal
    char buffer[6000];
    CHECK(source->read(buffer, 3) == 3);     // through the vtable
    // Of the 11 bytes written, 3 are gone, so asking for 100 yields the remaining 8. A read
    // answers with a short count, and with 0 once nothing is left.
    CHECK(read(source, buffer + 3, 100) == 8);  // by ordinal, on the source side
    CHECK(memcmp(buffer, "hello world", 11) == 0);
    CHECK(source->read(buffer, 100) == 0);

    // Past the first block and back.
    char block[5000];
    // 7 is odd, so the pattern repeats only after 256 bytes, and data joined at a wrong offset
    // between blocks shows up unless it is off by a multiple of 256.
    for (unsigned i = 0; i < sizeof block; ++i) block[i] = static_cast<char>(i * 7);
    sink->write(block, sizeof block);
    // size is the total written, not what is still unread: the first 11 bytes have been consumed,
    // yet the sum is 5011.
    CHECK(size(stream) == 11 + sizeof block);
    // An index counted from 0: the 5011 bytes have reached a second block.
    CHECK(stream->lastBlock == 1);
    CHECK(read(source, buffer, sizeof buffer) == sizeof block);
    CHECK(memcmp(buffer, block, sizeof block) == 0);
    sink->flush();
    sink->close();
    source->close();
    reset(stream);
    CHECK(size(stream) == 0 && stream->lastBlock == 0);
    // The object lives in a static array, so the plain destructor ends it; delete would also try
    // to free memory that did not come from the heap.
    destruct(stream);
}

void readExact() {
    ReadExactFn readExact = need<ReadExactFn>(264);
    MemoryStream* stream = newMemoryStream();
    if (!readExact || !stream) return;
    ByteSource* source = stream;
    stream->write("ab", 2);
    char buffer[4];
    // A request for no bytes succeeds without needing data, so "ab" is still unread for the next
    // call.
    CHECK(readExact(source, buffer, 0));
    bool caught = false;
    try {
        // Two of the four bytes are there, so the end comes in the middle of the request. That is
        // the error case, and the two bytes already delivered stay in the buffer.
        readExact(source, buffer, 4);
    } catch (SyncError& error) {
        caught = true;
        CHECK(error.code == 0xE1000001u);
        CHECK(memcmp(error.message, "Unexpected EOF", 15) == 0);
    }
    CHECK(caught);
    CHECK(memcmp(buffer, "ab", 2) == 0);
    CHECK(!readExact(source, buffer, 4));  // now at its end: false, no error
    // Neither the error nor the false result is final: bytes written afterwards can be read in the
    // normal way.
    stream->write("cdef", 4);
    CHECK(readExact(source, buffer, 4) && memcmp(buffer, "cdef", 4) == 0);
    delete static_cast<ByteSink*>(stream);  // the library's deleting destructor
}

void bufferedByteSource() {
    ConstructWrapperFn construct = need<ConstructWrapperFn>(3);
    ReadLineFn readLine = need<ReadLineFn>(265);
    GetFn getByte = need<GetFn>(255);
    ReadFn read = need<ReadFn>(256);
    VoidFn destruct = need<VoidFn>(37);
    ReleaseFn destroyStream = need<ReleaseFn>(88);
    MemoryStream* stream = newMemoryStream();
    if (!(construct && readLine && getByte && read && destruct && destroyStream && stream)) return;
    stream->write("line one\r\nsecond\nlast", 21);

    void* memory = memAlloc(sizeof(BufferedByteSource));
    // The cast to ByteSource moves the pointer 4 bytes into the MemoryStream. Without it the
    // wrapper would get the address of the ByteSink part and call through the wrong vtable.
    BufferedByteSource* reader =
        static_cast<BufferedByteSource*>(construct(memory, static_cast<ByteSource*>(stream), 8, destroyStream));
    CHECK(reader == memory && reader->bufferSize == 8);
    char line[16];
    // The line end is removed and the result counts the terminator: 8 characters give 9. The text
    // is longer than the 8-byte buffer, with "\r\n" just past its eighth byte, so one filling
    // cannot hold the whole line.
    CHECK(readLine(reader, line, sizeof line) == 9 && memcmp(line, "line one", 9) == 0);
    CHECK(getByte(reader) == 's');
    // After getByte took the 's', a maximum of 3 gives "eco" and the result 4, again one above the
    // characters. The rest of the line is not dropped: the next call returns "nd".
    CHECK(readLine(reader, line, 3) == 4 && memcmp(line, "eco", 3) == 0);  // cut at max
    CHECK(readLine(reader, line, sizeof line) == 3 && memcmp(line, "nd", 3) == 0);
    // read returns raw bytes: 4 for "last", with no terminator counted. The line calls and the
    // plain read share one position in the buffer.
    CHECK(read(reader, line, sizeof line) == 4 && memcmp(line, "last", 4) == 0);
    CHECK(readLine(reader, line, sizeof line) == 0);
    stream->write("more\n", 5);  // a later call asks the inner stream again
    CHECK(static_cast<ByteSource*>(reader)->read(line, sizeof line) == 5);
    destruct(reader);  // frees the buffer and destroys the MemoryStream through destroyStream
    // The destructor leaves the wrapper's own block alone, so it is freed here; null means that
    // the free succeeded. The MemoryStream is already gone and must not be deleted again.
    CHECK(memFree(memory) == 0);
}

void bufferedByteSink() {
    ConstructWrapperFn construct = need<ConstructWrapperFn>(5);
    WriteFn write = need<WriteFn>(299);
    VoidFn flush = need<VoidFn>(178);
    VoidFn drain = need<VoidFn>(173);
    VoidFn destruct = need<VoidFn>(40);
    ReleaseFn keepStream = need<ReleaseFn>(122);
    WriteFn forwardWrite = need<WriteFn>(300);
    VoidFn sinkClose = need<VoidFn>(152);
    SizeFn size = need<SizeFn>(193);
    MemoryStream* stream = newMemoryStream();
    if (!(construct && write && flush && drain && destruct && keepStream && forwardWrite && sinkClose &&
          size && stream))
        return;

    alignas(BufferedByteSink) char memory[sizeof(BufferedByteSink)];
    BufferedByteSink* sink =
        static_cast<BufferedByteSink*>(construct(memory, static_cast<ByteSink*>(stream), 4, keepStream));
    write(sink, "ab", 2);
    CHECK(size(stream) == 0);  // held in the buffer
    // The buffer of 4 now holds "abc", one short of full, so the bytes reach the inner stream
    // through drain and not because the space ran out.
    sink->write("c", 1);         // through the vtable
    drain(sink);
    CHECK(size(stream) == 3);
    write(sink, "d", 1);
    // 'd' is still in the buffer, so the forwarded 'X' overtakes it. The stream goes from 3 bytes
    // to 4 with 'X', and to 5 when flush lets 'd' out.
    forwardWrite(sink, "X", 1);  // the shared forwarding body: straight to the inner stream
    flush(sink);
    CHECK(size(stream) == 5);
    write(sink, "e", 1);
    sinkClose(sink);  // the shared close: drain, then the inner close
    CHECK(size(stream) == 6);
    char back[8];
    // The order proves the path of each byte: "abc" drained, 'X' sent past the buffer, 'd' flushed
    // and 'e' drained by the close.
    CHECK(static_cast<ByteSource*>(stream)->read(back, sizeof back) == 6 && memcmp(back, "abcXde", 6) == 0);
    destruct(sink);  // keepStream: the MemoryStream lives on
    CHECK(size(stream) == 6);
    // Deletes through the second base, whose pointer lies 4 bytes into the object, so the
    // destructor reached here has to get back to the object's start before the block is freed.
    delete static_cast<ByteSource*>(stream);
}

// ---- Text streams of the client's own, with hand-made vtables --------------------------------------

struct ClientSink {
    // Must stay the first field: the library finds the function table through the pointer at the
    // object's start.
    void* const* vtable;
    char16_t text[256];
    unsigned length;
    unsigned flushes;
    unsigned closes;
};

// Slot 0 is the deleting destructor. Its unused argument has to be declared, because a __thiscall
// function removes its own stack arguments. Nothing is freed, as the struct lives on the caller's
// stack.
void* __thiscall sinkDelete(ClientSink* self, unsigned) { return self; }
void __thiscall sinkWrite(ClientSink* self, const char16_t* text, unsigned count) {
    // Units beyond the 256 that fit are dropped, so length never passes the end of text.
    for (unsigned i = 0; i < count && self->length < 256; ++i) self->text[self->length++] = text[i];
}
void __thiscall sinkFlush(ClientSink* self) { ++self->flushes; }
void __thiscall sinkClose(ClientSink* self) { ++self->closes; }
// TextSink: destructor, write, flush, close.
void* const kSinkVtable[] = {reinterpret_cast<void*>(sinkDelete), reinterpret_cast<void*>(sinkWrite),
                             reinterpret_cast<void*>(sinkFlush), reinterpret_cast<void*>(sinkClose)};

struct ClientSource {
    void* const* vtable;
    const char16_t* text;
    unsigned left;
    unsigned closes;
};

void* __thiscall sourceDelete(ClientSource* self, unsigned) { return self; }
unsigned __thiscall sourceRead(ClientSource* self, char16_t* buffer, unsigned count) {
    // Hands out what is left when that is less than asked, and 0 from then on, which tells the
    // reader that the text has ended.
    unsigned n = count < self->left ? count : self->left;
    for (unsigned i = 0; i < n; ++i) buffer[i] = self->text[i];
    self->text += n;
    self->left -= n;
    return n;
}
void __thiscall sourceClose(ClientSource* self) { ++self->closes; }
// TextSource: destructor, read, close.
void* const kSourceVtable[] = {reinterpret_cast<void*>(sourceDelete), reinterpret_cast<void*>(sourceRead),
                               reinterpret_cast<void*>(sourceClose)};

void textWriter() {
    ConstructTextFn construct = need<ConstructTextFn>(11);
    WriteUIntFn writeUInt = need<WriteUIntFn>(234);
    WriteIntFn writeInt = need<WriteIntFn>(233);
    PutCharFn putChar = need<PutCharFn>(301);
    WriteNarrowFn writeNarrow = need<WriteNarrowFn>(235);
    VoidFn endLine = need<VoidFn>(241);
    VoidFn destruct = need<VoidFn>(47);
    VoidFn forwardFlush = need<VoidFn>(179);
    VoidFn filterClose = need<VoidFn>(156);
    FormatDigitsFn formatDigits = need<FormatDigitsFn>(100);
    if (!(construct && writeUInt && writeInt && putChar && writeNarrow && endLine && destruct &&
          forwardFlush && filterClose && formatDigits))
        return;

    ClientSink sink = {kSinkVtable, {}, 0, 0, 0};
    alignas(TextWriter) char memory[sizeof(TextWriter)];
    TextWriter* writer = static_cast<TextWriter*>(construct(memory, &sink));
    CHECK(writer->radix == 10 && writer->fill == u' ' && writer->width == 1 && writer->owned == 0);
    writeNarrow(writer, "n=");
    writeInt(writer, -7);
    putChar(writer, u';');
    writer->radix = 16;
    writer->width = 4;
    writer->fill = u'0';
    // 255 is FF in radix 16, filled up to width 4 as "00FF". The settings stay in force after a
    // number, so the fill '0' also applies to the -42 below.
    writeUInt(writer, 255);
    putChar(writer, u';');
    writer->radix = 10;
    writer->width = 5;
    // The sign counts towards the width and the fill goes in front of it: "-42" has 3 units, so
    // width 5 gives "00-42".
    writeInt(writer, -42);
    CHECK(sink.length == 0);  // all held in the buffer
    // Three groups of 5 units plus "\r\n" make 17. Ending the line empties the buffer and also
    // flushes the inner sink once.
    endLine(writer);
    const char16_t expected[] = u"n=-7;00FF;00-42\r\n";
    CHECK(sink.length == 17 && sameUnits(sink.text, expected, 17));
    CHECK(sink.flushes == 1);
    forwardFlush(writer);  // the shared slot-2 forwarding: the inner flush
    CHECK(sink.flushes == 2);
    putChar(writer, u'!');
    filterClose(writer);  // drain (the writer's own), then the inner close
    CHECK(sink.length == 18 && sink.text[17] == u'!' && sink.closes == 1);
    // owned is 0, so the writer does not release the sink, which is a local variable here.
    destruct(writer);

    char16_t digits[8];
    // The digits are set against the end of the array: four digits in 8 units occupy indexes 4 to
    // 7. With these sizes the result 4 is both the number of digits and the index of the first.
    CHECK(formatDigits(0xBEEF, 16, digits, 8) == 4 && sameUnits(digits + 4, u"BEEF", 4));
}

void bufferedTextSource() {
    ConstructTextFn construct = need<ConstructTextFn>(7);
    ReadWideLineFn readLine = need<ReadWideLineFn>(266);
    GetFn getChar = need<GetFn>(258);
    VoidFn forwardClose = need<VoidFn>(151);
    VoidFn destruct = need<VoidFn>(43);
    if (!(construct && readLine && getChar && forwardClose && destruct)) return;

    const char16_t text[] = u"<a>\r\n\x20AC line";
    // 11 is the number of units without the terminator: 3 for "<a>", 2 for the line end, 1 for the
    // euro sign and 5 for " line". The '\r' is the fourth unit and the '\n' the fifth, on either
    // side of the refill size of 4.
    ClientSource source = {kSourceVtable, text, 11, 0};
    alignas(BufferedTextSource) char memory[sizeof(BufferedTextSource)];
    BufferedTextSource* reader = static_cast<BufferedTextSource*>(construct(memory, &source));
    CHECK(reader->refillSize == 4);
    char16_t line[16];
    CHECK(readLine(reader, line, 16) == 4 && sameUnits(line, u"<a>", 4));
    // The whole 16-bit unit comes back in the int, not just its low byte.
    CHECK(getChar(reader) == 0x20AC);
    CHECK(readLine(reader, line, 16) == 6 && sameUnits(line, u" line", 6));
    CHECK(readLine(reader, line, 16) == 0);
    forwardClose(reader);
    CHECK(source.closes == 1);
    destruct(reader);  // not owned: the client's source is left alone
}

}  // namespace

// The library has to be loaded before an ordinal can be bound, and the heap pair bound before
// memoryStream and the checks after it. A failure of either ends the run early through finish.
extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    memAlloc = need<MemAlloc>(292);
    memFree = need<MemFree>(291);
    if (!memAlloc || !memFree) return client::finish();
    memoryStream();
    readExact();
    bufferedByteSource();
    bufferedByteSink();
    textWriter();
    bufferedTextSource();
    return client::finish();
}
