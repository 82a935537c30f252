// The client suite's comma-separated records: the client's own reader object (its vtable made by
// hand: destructor, then nextToken), reading records by ordinal from a MemoryStream of UTF-16 text
// behind a BufferedTextSource, freeing the fields with freeFields and the reader's last field with
// memFree, a tokenizer of the client's own in the slot, and an error of the client's source.
#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/memory_stream.h"
#include "tests/client/client.h"
#include "quorin/text/csv_reader.h"

namespace {

using client::need;

using quorin::BufferedTextSource;
using quorin::ByteSource;
using quorin::MemoryStream;

typedef void* (*MemFree)(void* block);
typedef void* (__thiscall* ConstructFn)(void* self);
typedef void* (__thiscall* ConstructTextFn)(void* self, void* inner);
typedef void (__thiscall* VoidFn)(void* self);
typedef void (__thiscall* WriteFn)(void* self, const void* data, unsigned size);
typedef unsigned (__thiscall* ReadFn)(void* self, void* buffer, unsigned size);
typedef unsigned (__thiscall* NextTokenFn)(void* self, BufferedTextSource* in);
typedef unsigned (__thiscall* ReadRecordFn)(void* self, BufferedTextSource* in, int maxFields,
                                           char16_t** fields);
typedef void (*FreeFieldsFn)(int count, char16_t** fields);

MemFree memFree;
ConstructFn constructMemory;
VoidFn destructMemory;
WriteFn writeMemory;
ReadFn readMemory;
ConstructTextFn constructBuffered;
VoidFn destructBuffered;
NextTokenFn nextToken;
ReadRecordFn readRecord;
FreeFieldsFn freeFields;

const unsigned EndOfInput = 0xFFFFFFFFu;
char16_t* const Untouched = reinterpret_cast<char16_t*>(0x5A5A5A5A);

unsigned unitsOf(const char16_t* text) {
    unsigned n = 0;
    while (text[n]) ++n;
    return n;
}

bool same(const char16_t* text, const char16_t* expected) {
    if (!text) return false;
    for (;; ++text, ++expected) {
        if (*text != *expected) return false;
        if (*text == 0) return true;
    }
}

// ---- The client's TextSource: UTF-16 units from a MemoryStream read by ordinal -------------------

struct MemoryText {
    void* const* vtable;
    MemoryStream* stream;
    bool failAtEnd;  // raise a SyncError instead of reporting the end
};

void* __thiscall textDelete(MemoryText* self, unsigned) { return self; }
unsigned __thiscall textRead(MemoryText* self, char16_t* buffer, unsigned count) {
    unsigned bytes = readMemory(static_cast<ByteSource*>(self->stream), buffer, count * sizeof(char16_t));
    if (bytes == 0 && self->failAtEnd) {
        SyncError error = {0xE1000001u, "Unexpected EOF"};
        throw error;
    }
    return bytes / sizeof(char16_t);
}
void __thiscall textClose(MemoryText*) {}
// TextSource: destructor, read, close.
void* const kTextVtable[] = {reinterpret_cast<void*>(textDelete), reinterpret_cast<void*>(textRead),
                             reinterpret_cast<void*>(textClose)};

// A MemoryStream holding `text`, and a non-owning BufferedTextSource over a MemoryText over it, all
// built through their constructor ordinals in the client's memory.
struct Input {
    alignas(MemoryStream) char streamMemory[sizeof(MemoryStream)];
    MemoryText text;
    alignas(BufferedTextSource) char bufferedMemory[sizeof(BufferedTextSource)];
    BufferedTextSource* in;

    Input(const char16_t* content, bool failAtEnd = false) {
        MemoryStream* stream = static_cast<MemoryStream*>(constructMemory(streamMemory));
        writeMemory(stream, content, unitsOf(content) * sizeof(char16_t));
        text.vtable = kTextVtable;
        text.stream = stream;
        text.failAtEnd = failAtEnd;
        in = static_cast<BufferedTextSource*>(constructBuffered(bufferedMemory, &text));
    }
    ~Input() {
        destructBuffered(in);
        destructMemory(text.stream);
    }
};

// ---- The client's reader --------------------------------------------------------------------------

struct ClientReader {
    void* const* vtable;
    char16_t* field;
    unsigned lookahead;
    unsigned tokens;  // the client's own state behind the two fields the library uses
};

static_assert(sizeof(quorin::CsvReader) == 12, "vtable, field, lookahead");

void* __thiscall readerDelete(ClientReader* self, unsigned) { return self; }
// The client's own tokenizer: counts the tokens and takes them from the library's.
unsigned __thiscall countingNextToken(ClientReader* self, BufferedTextSource* in) {
    ++self->tokens;
    return nextToken(self, in);
}

void* readerVtable[2];          // destructor, the library's nextToken
void* countingReaderVtable[2];  // destructor, countingNextToken

ClientReader newReader(void* const* vtable) {
    ClientReader reader = {vtable, 0, 0, 0};  // no field, nothing read ahead
    return reader;
}

// What the client's reader does when it is destroyed: the text the reader kept goes back.
void releaseReader(ClientReader& reader) {
    CHECK(memFree(reader.field) == 0);
    reader.field = 0;
}

void records() {
    Input input(u"name,\"quoted, text\",\"say \"\"hi\"\"\"\r\n"
                u",b,\n"
                u"\n"
                u"   \t\n"
                u"\"open, never closed\n"
                u"first,second,dropped\n"
                u"last");
    ClientReader reader = newReader(readerVtable);
    char16_t* fields[4] = {Untouched, Untouched, Untouched, Untouched};

    CHECK(readRecord(&reader, input.in, 4, fields) == 3);
    CHECK(same(fields[0], u"name"));
    CHECK(same(fields[1], u"quoted, text"));
    CHECK(same(fields[2], u"say \"hi\""));
    CHECK(fields[3] == Untouched);
    CHECK(reader.field == 0);  // handed out: the entries own the texts
    freeFields(3, fields);
    CHECK(fields[0] == 0 && fields[1] == 0 && fields[2] == 0 && fields[3] == Untouched);

    CHECK(readRecord(&reader, input.in, 4, fields) == 2);
    CHECK(fields[0] == 0 && same(fields[1], u"b"));
    freeFields(2, fields);
    CHECK(readRecord(&reader, input.in, 4, fields) == 0);  // empty line
    CHECK(readRecord(&reader, input.in, 4, fields) == 0);  // blank line

    CHECK(readRecord(&reader, input.in, 4, fields) == 1);
    CHECK(same(fields[0], u"open, never closed"));
    freeFields(1, fields);

    CHECK(readRecord(&reader, input.in, 2, fields) == 2);
    CHECK(same(fields[0], u"first") && same(fields[1], u"second"));
    CHECK(same(reader.field, u"dropped"));  // read, not stored: still the reader's
    freeFields(2, fields);

    CHECK(readRecord(&reader, input.in, 4, fields) == 1);  // no line break at the end
    CHECK(same(fields[0], u"last"));
    freeFields(1, fields);
    CHECK(readRecord(&reader, input.in, 4, fields) == EndOfInput);
    CHECK(readRecord(&reader, input.in, 4, fields) == EndOfInput);
    releaseReader(reader);

    freeFields(0, fields);  // nothing to do
    freeFields(-1, 0);
}

void tokens() {
    Input input(u" \"q\"x,\r\n");
    ClientReader reader = newReader(readerVtable);
    CHECK(nextToken(&reader, input.in) == 0x10000u && same(reader.field, u"q"));
    CHECK(reader.lookahead == u'x');
    CHECK(nextToken(&reader, input.in) == 0x10001u && same(reader.field, u"x"));
    CHECK(nextToken(&reader, input.in) == 44u);
    CHECK(nextToken(&reader, input.in) == 10u && reader.lookahead == 0);
    CHECK(nextToken(&reader, input.in) == EndOfInput && reader.lookahead == EndOfInput);
    releaseReader(reader);
}

void clientTokenizer() {
    Input input(u"a,b\n");
    ClientReader reader = newReader(countingReaderVtable);
    char16_t* fields[2] = {0, 0};
    CHECK(readRecord(&reader, input.in, 2, fields) == 2);
    CHECK(reader.tokens == 4);  // a, comma, b, line feed: all through the client's slot
    CHECK(same(fields[0], u"a") && same(fields[1], u"b"));
    freeFields(2, fields);
    CHECK(readRecord(&reader, input.in, 2, fields) == EndOfInput && reader.tokens == 5);
    releaseReader(reader);
}

void longField() {
    static char16_t text[5000 + 4];
    for (unsigned i = 0; i < 5000; ++i) text[i] = u'x';
    text[5000] = u',';
    text[5001] = u'y';
    text[5002] = u'\n';
    text[5003] = 0;
    Input input(text);
    ClientReader reader = newReader(readerVtable);
    char16_t* fields[2] = {0, 0};
    CHECK(readRecord(&reader, input.in, 2, fields) == 2);
    CHECK(fields[0] != 0 && unitsOf(fields[0]) == 4095);
    CHECK(same(fields[1], u"y"));
    freeFields(2, fields);
    releaseReader(reader);
}

void sourceError() {
    Input input(u"a,\"b\",c", true);
    ClientReader reader = newReader(readerVtable);
    char16_t* fields[4] = {Untouched, Untouched, Untouched, Untouched};
    bool caught = false;
    try {
        readRecord(&reader, input.in, 4, fields);
    } catch (SyncError& error) {
        caught = error.code == 0xE1000001u;
    }
    CHECK(caught);
    // The two fields stored before the error went back to the heap.
    CHECK(fields[0] == 0 && fields[1] == 0 && fields[2] == Untouched);
    releaseReader(reader);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    memFree = need<MemFree>(291);
    constructMemory = need<ConstructFn>(2);
    destructMemory = need<VoidFn>(35);
    writeMemory = need<WriteFn>(298);
    readMemory = need<ReadFn>(254);
    constructBuffered = need<ConstructTextFn>(7);
    destructBuffered = need<VoidFn>(43);
    nextToken = need<NextTokenFn>(204);
    readRecord = need<ReadRecordFn>(198);
    freeFields = need<FreeFieldsFn>(191);
    if (!(memFree && constructMemory && destructMemory && writeMemory && readMemory &&
          constructBuffered && destructBuffered && nextToken && readRecord && freeFields))
        return client::finish();

    readerVtable[0] = reinterpret_cast<void*>(readerDelete);
    readerVtable[1] = reinterpret_cast<void*>(nextToken);
    countingReaderVtable[0] = reinterpret_cast<void*>(readerDelete);
    countingReaderVtable[1] = reinterpret_cast<void*>(countingNextToken);

    records();
    tokens();
    clientTokenizer();
    longField();
    sourceError();
    return client::finish();
}
