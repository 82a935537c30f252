// The client suite's HTTP headers: a collection in client memory built, filled, looked up, copied
// and destroyed by ordinal; header lines and a block read from a buffered memory stream; the three
// writers onto a buffered sink; and the form-building members of MemoryStream.
#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/memory_stream.h"
#include "quorin/http/http_headers.h"
#include "tests/client/client.h"

extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);
extern "C" int __cdecl strcmp(const char* a, const char* b);

namespace {

using client::need;

using quorin::BufferedByteSink;
using quorin::BufferedByteSource;
using quorin::ByteSink;
using quorin::ByteSource;
using quorin::HttpHeaders;
using quorin::MemoryStream;
using quorin::ReleaseFn;

typedef void* (*MemAlloc)(unsigned size);
typedef void* (*MemFree)(void* block);
typedef void* (__thiscall* ConstructFn)(void* self);
typedef void* (__thiscall* CopyFn)(void* self, const void* other);
typedef void (__thiscall* DestroyFn)(void* self);
// inner is a void pointer, so the compiler adjusts nothing: callers must first cast the
// MemoryStream to the base the wrapper expects, ByteSource for a reader and ByteSink for a writer.
typedef void* (__thiscall* ConstructWrapperFn)(void* self, void* inner, unsigned bufferSize, ReleaseFn release);
typedef const char* (__thiscall* NameOfFn)(const void* self, unsigned id);
typedef unsigned (__thiscall* IdOfFn)(const void* self, const char* name);
typedef unsigned (__thiscall* RegisterCanonicalFn)(void* self, const char* name, unsigned length);
typedef unsigned (__thiscall* IndexOfFn)(const void* self, unsigned id);
typedef const char* (__thiscall* ValueOfFn)(const void* self, unsigned id);
typedef void (__thiscall* AddFn)(void* self, unsigned id, const char* value);  // also appendToValue
typedef bool (__thiscall* ParseLineFn)(void* self, const char* line);
typedef bool (__thiscall* ReadBlockFn)(void* self, void* source);
typedef void (__thiscall* WriteFn)(const void* self, void* sink);
typedef void (__thiscall* WriteWithLengthFn)(const void* self, void* sink, unsigned long long length);
typedef void (__thiscall* FormNameFn)(void* self, const char* name);
typedef void (__thiscall* FormValueFn)(void* self, const void* data, unsigned count);

// These four are bound and tested once in main, and the checks use them without testing again.
MemAlloc memAlloc;
MemFree memFree;
ConstructFn construct;
DestroyFn destroy;

// Gives null when the constructor or the memory is missing, which callers test. They end the
// stream with delete through its ByteSink base.
MemoryStream* newMemoryStream() {
    ConstructFn make = need<ConstructFn>(2);
    void* memory = memAlloc(sizeof(MemoryStream));
    if (!make || !memory) return 0;
    return static_cast<MemoryStream*>(make(memory));
}

// The stream's bytes from its read position on, terminated, into `out` (room for `size`).
void drain(MemoryStream* stream, char* out, unsigned size) {
    ByteSource* source = stream;
    unsigned got = 0;
    // Reads until the stream gives 0 or one byte of room is left for the terminator. What is read
    // is used up, so the next drain sees just the bytes written since.
    for (unsigned n; got + 1 < size && (n = source->read(out + got, size - 1 - got)) != 0;) got += n;
    out[got] = 0;
}

void namesAndEntries() {
    NameOfFn nameOf = need<NameOfFn>(209);
    IdOfFn idOf = need<IdOfFn>(217);
    IdOfFn idOfCanonical = need<IdOfFn>(197);
    IdOfFn registerName = need<IdOfFn>(219);
    RegisterCanonicalFn registerCanonical = need<RegisterCanonicalFn>(218);
    IndexOfFn lastIndexOf = need<IndexOfFn>(171);
    ValueOfFn valueOf = need<ValueOfFn>(172);
    AddFn add = need<AddFn>(145);
    AddFn appendToValue = need<AddFn>(148);
    if (!(nameOf && idOf && idOfCanonical && registerName && registerCanonical && lastIndexOf && valueOf &&
          add && appendToValue))
        return;

    alignas(HttpHeaders) char storage[sizeof(HttpHeaders)];
    HttpHeaders* headers = static_cast<HttpHeaders*>(construct(storage));
    CHECK(headers == reinterpret_cast<HttpHeaders*>(storage));
    CHECK(headers->entryCapacity == 16 && headers->entryCount == 0 && headers->customNames == 0);
    CHECK(strcmp(nameOf(headers, 47), "Www-Authenticate") == 0);
    // Built-in ids run from 1 to 47, so 0 and 48 have no name. Custom ids start at 0x80000000,
    // which has no name either until the first one is registered below.
    CHECK(nameOf(headers, 0) == 0 && nameOf(headers, 48) == 0 && nameOf(headers, 0x80000000u) == 0);
    // Lookup ignores case and has three outcomes: the id of a known name, 0 for a proper name that
    // is not known, and 0xFFFFFFFF for text that cannot be a name, here because of the colon.
    CHECK(idOf(headers, "CONTENT-length") == 13);
    CHECK(idOf(headers, "Content-Length:") == 0xFFFFFFFFu);
    CHECK(idOf(headers, "X-Custom") == 0);
    CHECK(idOfCanonical(headers, "Content-Type") == 17);
    CHECK(registerName(headers, "x-custom") == 0x80000000u);
    // The same name in another case gets the id it already has. It is kept in canonical form,
    // "X-Custom", whichever spelling came in.
    CHECK(registerName(headers, "X-CUSTOM") == 0x80000000u);
    CHECK(strcmp(nameOf(headers, 0x80000000u), "X-Custom") == 0);
    // The length is passed separately and leaves out the terminator: 8 for "X-Second". Ids are
    // handed out in sequence.
    CHECK(registerCanonical(headers, "X-Second", 8) == 0x80000001u);
    CHECK(idOfCanonical(headers, "X-Second") == 0x80000001u);

    add(headers, 1, "text/html");
    add(headers, 0x80000000u, "a");
    add(headers, 1, "*/*");
    CHECK(strcmp(valueOf(headers, 1), "*/*") == 0 && lastIndexOf(headers, 1) == 2);
    CHECK(lastIndexOf(headers, 13) == 0xFFFFFFFFu && valueOf(headers, 13) == 0);
    // Here the number is an entry's index, not a header id: 1 picks the custom header, whose "a"
    // becomes "abc", and 9 lies past the three entries and changes nothing.
    appendToValue(headers, 1, "bc");
    appendToValue(headers, 9, "ignored");
    CHECK(strcmp(valueOf(headers, 0x80000000u), "abc") == 0);
    for (int i = 0; i < 20; ++i) add(headers, 44, "x");
    // 3 + 20 = 23 entries no longer fit the first 16 places, so the array has grown to 24 with the
    // earlier entries kept, as the copy checked below confirms.
    CHECK(headers->entryCount == 23 && headers->entryCapacity == 24);

    // A copy and an assignment are deep; another collection knows none of these custom ids.
    CopyFn copy = need<CopyFn>(23);
    CopyFn assign = need<CopyFn>(68);
    if (copy && assign) {
        alignas(HttpHeaders) char copyStorage[sizeof(HttpHeaders)];
        HttpHeaders* copied = static_cast<HttpHeaders*>(copy(copyStorage, headers));
        CHECK(copied->entryCount == 23 && copied->customCount == 2);
        // Different addresses for the same value: each collection owns its texts, so each can be
        // destroyed on its own.
        CHECK(copied->entries[0].value != headers->entries[0].value);
        CHECK(strcmp(valueOf(copied, 0x80000000u), "abc") == 0);

        alignas(HttpHeaders) char otherStorage[sizeof(HttpHeaders)];
        HttpHeaders* other = static_cast<HttpHeaders*>(construct(otherStorage));
        CHECK(nameOf(other, 0x80000000u) == 0 && idOf(other, "x-custom") == 0);
        // Custom ids have a meaning only within their collection, so assignment has to bring the
        // names along with the entries.
        CHECK(assign(other, headers) == other);
        CHECK(other->entryCount == 23 && strcmp(nameOf(other, 0x80000001u), "X-Second") == 0);
        destroy(other);
        destroy(copied);
    }
    destroy(headers);
}

void linesAndBlocks() {
    ParseLineFn parseLine = need<ParseLineFn>(230);
    ReadBlockFn readBlock = need<ReadBlockFn>(228);
    ValueOfFn valueOf = need<ValueOfFn>(172);
    IdOfFn idOf = need<IdOfFn>(217);
    ConstructWrapperFn makeReader = need<ConstructWrapperFn>(3);
    ReleaseFn keepStream = need<ReleaseFn>(122);
    DestroyFn destroyReader = need<DestroyFn>(37);
    if (!(parseLine && readBlock && valueOf && idOf && makeReader && keepStream && destroyReader)) return;

    alignas(HttpHeaders) char storage[sizeof(HttpHeaders)];
    HttpHeaders* headers = static_cast<HttpHeaders*>(construct(storage));
    // A line that starts with a blank continues the entry before it; with no entry yet there is
    // nothing to continue, and it is refused.
    CHECK(!parseLine(headers, " folded first"));
    CHECK(parseLine(headers, "Content-Type:   text/xml  "));
    // Blanks before the value are skipped, those after it are kept.
    CHECK(strcmp(valueOf(headers, 17), "text/xml  ") == 0);
    CHECK(parseLine(headers, "X-A: one"));
    CHECK(parseLine(headers, "   two"));
    // The three blanks that open the folded line become a single space between the parts.
    CHECK(strcmp(valueOf(headers, idOf(headers, "x-a")), "one two") == 0);
    CHECK(!parseLine(headers, "Bad Name: x"));
    CHECK(!parseLine(headers, "NoColon"));
    destroy(headers);

    MemoryStream* stream = newMemoryStream();
    if (!stream) return;
    static const char response[] =
        "Date: Tue, 01 Jan 2002 10:00:00 GMT\r\nServer: test\r\nContent-Length: 5\r\n"
        "Set-Cookie: a=1\r\nSet-Cookie: b=2\r\n\r\nhello";
    // The size without the terminator, so that the body ends at "hello".
    static_cast<ByteSink*>(stream)->write(response, sizeof response - 1);
    alignas(BufferedByteSource) char readerStorage[sizeof(BufferedByteSource)];
    // The 16-byte buffer is shorter than most of these lines, so lines have to be put together
    // across refills. keepStream as the release function leaves the stream to the client, which
    // uses it again and deletes it itself.
    void* reader = makeReader(readerStorage, static_cast<ByteSource*>(stream), 16, keepStream);
    headers = static_cast<HttpHeaders*>(construct(storage));
    CHECK(readBlock(headers, reader));
    // Date, Server, Content-Length and both Set-Cookie lines: repeated names stay separate
    // entries, and the lookup below gives the later one.
    CHECK(headers->entryCount == 5);
    CHECK(strcmp(valueOf(headers, 13), "5") == 0 && strcmp(valueOf(headers, 38), "test") == 0);
    CHECK(strcmp(valueOf(headers, idOf(headers, "set-cookie")), "b=2") == 0);
    char body[8];
    // readBlock stops right after the empty line. The body has to be read through the reader and
    // not the stream, because part of it may already be in the reader's buffer.
    CHECK(static_cast<ByteSource*>(static_cast<BufferedByteSource*>(reader))->read(body, sizeof body) == 5);
    CHECK(memcmp(body, "hello", 5) == 0);
    destroy(headers);

    // A line longer than 4095 bytes refuses the block and overruns nothing.
    static char longLine[6000];
    for (unsigned i = 0; i < sizeof longLine; ++i) longLine[i] = 'v';
    // The reader had used up the stream and now goes on with the bytes added here. The 14 are "A:
    // 1" with its line end, 6, and "X-Long: ", 8.
    static_cast<ByteSink*>(stream)->write("A: 1\r\nX-Long: ", 14);
    static_cast<ByteSink*>(stream)->write(longLine, sizeof longLine);
    static_cast<ByteSink*>(stream)->write("\r\n\r\n", 4);
    headers = static_cast<HttpHeaders*>(construct(storage));
    CHECK(!readBlock(headers, reader));
    // Entries read before the refused line stay in the collection, so false does not mean that it
    // is empty.
    CHECK(headers->entryCount == 1 && strcmp(valueOf(headers, idOf(headers, "a")), "1") == 0);
    destroy(headers);
    // The reader goes first, while the stream it refers to still exists.
    destroyReader(reader);
    delete static_cast<ByteSink*>(stream);
}

void writers() {
    WriteFn writeAll = need<WriteFn>(238);
    WriteFn writeBlock = need<WriteFn>(239);
    WriteWithLengthFn writeBlockWithLength = need<WriteWithLengthFn>(240);
    AddFn add = need<AddFn>(145);
    ConstructWrapperFn makeWriter = need<ConstructWrapperFn>(5);
    ReleaseFn keepStream = need<ReleaseFn>(122);
    DestroyFn flush = need<DestroyFn>(178);
    DestroyFn destroyWriter = need<DestroyFn>(40);
    if (!(writeAll && writeBlock && writeBlockWithLength && add && makeWriter && keepStream && flush &&
          destroyWriter))
        return;
    MemoryStream* stream = newMemoryStream();
    if (!stream) return;
    alignas(BufferedByteSink) char writerStorage[sizeof(BufferedByteSink)];
    void* writer = makeWriter(writerStorage, static_cast<ByteSink*>(stream), 32, keepStream);

    alignas(HttpHeaders) char storage[sizeof(HttpHeaders)];
    HttpHeaders* headers = static_cast<HttpHeaders*>(construct(storage));
    add(headers, 13, "99");
    add(headers, 1, "*/*");
    char text[256];
    writeAll(headers, writer);
    // The writer holds up to 32 bytes back, so without a flush drain could miss the end of the
    // text.
    flush(writer);
    drain(stream, text, sizeof text);
    // writeAll puts out the entries in order, Content-Length among them, and no empty line at the
    // end.
    CHECK(strcmp(text, "Content-Length: 99\r\nAccept: */*\r\n") == 0);
    writeBlock(headers, writer);
    flush(writer);
    drain(stream, text, sizeof text);
    // writeBlock leaves out the stored Content-Length and closes the block with an empty line.
    CHECK(strcmp(text, "Accept: */*\r\n\r\n") == 0);
    writeBlockWithLength(headers, writer, 0);
    flush(writer);
    drain(stream, text, sizeof text);
    // The length passed in is written in place of the stored 99, and 0 is written like any other
    // number.
    CHECK(strcmp(text, "Accept: */*\r\nContent-Length: 0\r\n\r\n") == 0);
    // Above 4,294,967,295, so a length cut to 32 bits anywhere on the way would show in the text.
    writeBlockWithLength(headers, writer, 5000000000ull);
    flush(writer);
    drain(stream, text, sizeof text);
    CHECK(strcmp(text, "Accept: */*\r\nContent-Length: 5000000000\r\n\r\n") == 0);
    destroy(headers);
    destroyWriter(writer);
    delete static_cast<ByteSink*>(stream);
}

void forms() {
    FormNameFn appendFormName = need<FormNameFn>(220);
    FormValueFn appendFormValue = need<FormValueFn>(304);
    MemoryStream* stream = newMemoryStream();
    if (!(appendFormName && appendFormValue && stream)) return;
    appendFormName(stream, "a");
    // The value is given by pointer and count, so no terminator is needed or written.
    appendFormValue(stream, "x y", 3);
    appendFormName(stream, "b");
    appendFormValue(stream, "1/2", 3);
    char text[64];
    drain(stream, text, sizeof text);
    // The "&" comes before the second name and not before the first. A space is written as %20,
    // not as a plus sign, and the slash as %2F.
    CHECK(strcmp(text, "a=x%20y&b=1%2F2") == 0);
    delete static_cast<ByteSink*>(stream);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    memAlloc = need<MemAlloc>(292);
    memFree = need<MemFree>(291);
    construct = need<ConstructFn>(24);
    destroy = need<DestroyFn>(56);
    // Without these four no check can run, so the program ends here before the first of them is
    // called.
    if (!(memAlloc && memFree && construct && destroy)) return client::finish();
    namesAndEntries();
    linesAndBlocks();
    writers();
    forms();
    return client::finish();
}
