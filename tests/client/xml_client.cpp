// The client suite's XML checks. A bookmark reader derived from XmlReader the way the client
// derives one: the class declared on the client's side with the library's layout, its constructor,
// destructor, parse and default onUnexpected bound to the ordinals, onToken overridden; it reads
// MemoryStreams (a bookmark file with a line-end DD, a UTF-16 document with a declaration, a
// syntax error caught by reference). The scanning steps are called by ordinal, and the escaping
// routines and XmlCharRefEncoder write through a TextWriter and an EncodingTextSink.
#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/memory_stream.h"
#include "tests/client/client.h"
#include "quorin/text/encoding_text_sink.h"
#include "quorin/xml/xml_char_ref_encoder.h"
#include "quorin/xml/xml_reader.h"

// Runs the XML reader, the escaping functions and the reference encoder on objects built in raw
// stack storage. main binds the shared pointers, then gives each case a fresh MemoryStream. The
// reading cases fill it with bytes, parse it through BookmarkReader and compare the token log with
// an expected string. The writing case goes the other way, from a TextWriter through an
// EncodingTextSink into the stream, then reads the bytes back. Bytes left unread would reach the
// next reader on the same stream, so each case gets its own.
extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);
extern "C" int __cdecl strcmp(const char* a, const char* b);
extern "C" void __cdecl free(void* block);

// The deleting destructors of the client's polymorphic classes need it; the client's readers live
// on its stack, so nothing is ever freed here.
void operator delete(void* block) noexcept { free(block); }

namespace {

using quorin::ByteSink;
using quorin::ByteSource;
using quorin::ConvertStatus;
using quorin::Encoder;
using quorin::EncodingTextSink;
using quorin::MemoryStream;
using quorin::ReleaseFn;
using quorin::TextWriter;
using quorin::XmlToken;

typedef void* (__thiscall* ConstructFn)(void* self);
typedef void (__thiscall* DestructFn)(void* self);
typedef void* (__thiscall* ReaderConstructFn)(void* self, ByteSource* source, unsigned id);
typedef bool (__thiscall* ParseFn)(void* self);
// The scanning steps share one convention: c is a character already taken from the input, and the
// result is the first one the step didn't use. Each result is therefore passed on to the next
// step.
typedef int (__thiscall* ParseFromFn)(void* self, int c);
typedef int (__thiscall* KindStepFn)(void* self, int c, XmlToken kind);
typedef int (__thiscall* SkipFn)(void* self, int c);
typedef int (__thiscall* UntilFn)(void* self, int c, const char16_t* terminator, XmlToken kind);
typedef int (__thiscall* TextUntilFn)(void* self, int c, int stop, XmlToken kind);
typedef int (__thiscall* LiteralFn)(void* self, int c, const char16_t* literal);
typedef int (__thiscall* ExpectCharFn)(void* self, int c, int expected);
typedef void (__thiscall* UnexpectedFn)(void* self, int got, int expected);
// release decides who owns the inner object: destroyStream hands it over, keepStream leaves it
// with the caller.
typedef void* (__thiscall* SinkConstructFn)(void* self, ByteSink* inner, unsigned id, ReleaseFn release);
typedef void* (__thiscall* WriterConstructFn)(void* self, void* inner);
typedef void (__thiscall* ReplaceCodecFn)(void* self, void* codec, ReleaseFn release);
typedef void* (__thiscall* RefEncoderConstructFn)(void* self, Encoder* inner);
typedef const char* (__thiscall* NameFn)(void* self);
// in and out are references that the call advances, so their distance from the start tells how
// much was read and written.
typedef ConvertStatus (__thiscall* EncodeFn)(void* self, const char16_t*& in, const char16_t* inEnd,
                                             unsigned char*& out, unsigned char* outEnd);
typedef void (*AttributeWideFn)(TextWriter& writer, const char* name, const char16_t* value);
typedef void (*AttributeNarrowFn)(TextWriter& writer, const char* name, const char* value);
typedef void (*TextFn)(TextWriter& writer, const char16_t* text);
typedef Encoder* (*EncoderForIdFn)(unsigned id);

// Shared by the cases and the client reader class, and set in main before any of them runs.
ReleaseFn destroyStream;
ReleaseFn keepStream;
ReaderConstructFn readerConstruct;
DestructFn readerDestruct;
ParseFn readerParse;
UnexpectedFn readerUnexpected;

// The reader's fields as a derived reader sees them (never constructed: only a view of the layout).
struct ReaderView : quorin::XmlReader {
    using XmlReader::line;
    using XmlReader::text;
    using XmlReader::token;
    using XmlReader::tokenLength;
};

// The library's XmlReader as the client declares it: the same virtual slots (destructor, onToken,
// onUnexpected) and the same size; the non-virtual members forward to the ordinals.
class ClientXmlReader {
public:
    // Runs the library's constructor over this object's memory. BookmarkReader's vtable pointer is
    // set only after this returns, so tokens delivered by parse() reach its onToken.
    ClientXmlReader(ByteSource& source, unsigned id) { readerConstruct(this, &source, id); }
    // The virtual functions must keep this order: the library calls them by slot number, and
    // swapping two would send it to the wrong one.
    virtual ~ClientXmlReader() { readerDestruct(this); }
    virtual bool onToken(XmlToken kind, const char16_t* text, unsigned length, unsigned flags) = 0;
    // Passes the call back to the library's own default. Going through the virtual slot lets a
    // derived reader replace it.
    virtual void onUnexpected(int got, int expected) { readerUnexpected(this, got, expected); }

    bool parse() { return readerParse(this); }
    ReaderView& fields() { return *reinterpret_cast<ReaderView*>(this); }

private:
    // The library's state without its first pointer, since the virtual functions above already
    // give this class a vtable pointer in that place.
    alignas(4) unsigned char state_[sizeof(quorin::XmlReader) - sizeof(void*)];
};
static_assert(sizeof(ClientXmlReader) == sizeof(quorin::XmlReader), "the client's view of the layout");

// Records tokens as "kind:text" in 7-bit text (other units as '?'), a space between tokens, and
// reads a DD description to the end of its line.
class BookmarkReader : public ClientXmlReader {
public:
    // log has no initializer of its own, so it is terminated here to be a valid empty string even
    // if no token arrives.
    BookmarkReader(ByteSource& source, unsigned id) : ClientXmlReader(source, id) { log[0] = 0; }

    bool onToken(XmlToken kind, const char16_t* text, unsigned length, unsigned flags) override {
        // Empty text is left out of both the log and the count, so the expected strings needn't
        // list it.
        if (kind == quorin::CharData && length == 0) return true;
        ++tokens;
        if (kind == quorin::StartTagName && length == 2 && text[0] == 'D' && text[1] == 'D') {
            // Set as soon as the tag's name arrives, before any of its content has been read.
            fields().contentMode = quorin::ContentToLineEnd;
        }
        // Runs before the null test below, so a null text has to come with length 0.
        for (unsigned i = 0; i < length; ++i) {
            if (text[i] == 0xE9) sawEAcute = true;
        }
        if (used) add(' ');
        addNumber(kind);
        // A token without text is logged as its number alone, which sets it apart from empty text.
        // FOLDED, an attribute with no value, logs 13 with no colon.
        if (!text) return true;
        add(':');
        for (unsigned i = 0; i < length; ++i) add(text[i] < 0x80 ? static_cast<char>(text[i]) : '?');
        // Flags are logged only if they differ from 3, to keep the log short. "Caf&#233;&nbsp;!"
        // gives 7:Caf?/1, 14:nbsp and 7:!/2, so the split text can be told from whole text.
        if (flags != 3) {
            add('/');
            addNumber(flags);
        }
        return true;
    }

    void add(char c) {
        // Leaves room for the terminator and writes it after each character. Once the log is full,
        // further characters are dropped and the comparison fails.
        if (used + 1 < sizeof log) log[used++] = c, log[used] = 0;
    }
    void addNumber(unsigned n) {
        // Handles up to two digits, so n must be below 100.
        if (n >= 10) add(static_cast<char>('0' + n / 10));
        add(static_cast<char>('0' + n % 10));
    }

    char log[1024];
    unsigned used = 0;
    unsigned tokens = 0;
    bool sawEAcute = false;
};

void fill(MemoryStream& memory, const char* text, unsigned length) {
    static_cast<ByteSink&>(memory).write(text, length);
}

void readingBookmarks(MemoryStream& memory) {
    const char file[] =
        "<!DOCTYPE NETSCAPE-Bookmark-file-1>\r\n<TITLE>Bookmarks</TITLE>\r\n<DL><p>\r\n"
        "<DT><H3 FOLDED ADD_DATE=\"1\">F &amp; G</H3>\r\n<DL><p>\r\n"
        "<DT><A HREF=\"http://x/?a=1&amp;b=2\" LAST_VISIT='2'>Caf&#233;&nbsp;!</A>\r\n"
        "<DD>desc &lt;x&gt;\r\n</DL><p>\r\n";
    fill(memory, file, sizeof file - 1);
    // The log should show each CR LF as a single newline, &amp; folded into its text, and &nbsp;
    // as a token of its own. The DD description ends with an end tag (11) at its line end,
    // although the input has no </DD>.
    BookmarkReader reader(memory, 1252);
    CHECK(reader.parse());
    const char expected[] =
        "0:DOCTYPE 1: NETSCAPE-Bookmark-file-1 7:\n 8:TITLE 10 7:Bookmarks 11:TITLE 7:\n 8:DL 10 8:p 10 7:\n"
        " 8:DT 10 8:H3 12:FOLDED 13 12:ADD_DATE 13:1/11 10 7:F & G 11:H3 7:\n 8:DL 10 8:p 10 7:\n"
        " 8:DT 10 8:A 12:HREF 13:http://x/?a=1&b=2/11 12:LAST_VISIT 13:2/7 10 7:Caf?/1 14:nbsp 7:!/2 11:A 7:\n"
        " 8:DD 10 7:desc <x> 11 7:\n 11:DL 8:p 10 7:\n";
    CHECK(strcmp(reader.log, expected) == 0);
    if (strcmp(reader.log, expected) != 0) printf("got: %s\n", reader.log);
    // The log shows the accented letter only as '?', so this flag proves that &#233; became the
    // right unit.
    CHECK(reader.sawEAcute);
    // line counts the line ends passed, starting from 0: the input has eight. The mode set for DD
    // must also be back to normal.
    CHECK(reader.fields().line == 8 && reader.fields().contentMode == quorin::ContentNormal);
    // The reader leaves its source alone: the stream is still usable.
    fill(memory, "x", 1);
    char byte = 0;
    CHECK(static_cast<ByteSource&>(memory).read(&byte, 1) == 1 && byte == 'x');
}

void readingUtf16WithADeclaration(MemoryStream& memory) {
    // FF FE, then <?xml version="1.0" encoding="UTF-16"?><a b='é'/> in UTF-16-LE.
    const char16_t text[] = u"<?xml version=\"1.0\" encoding=\"UTF-16\"?><a b='\u00E9'/>";
    // The division counts char16_t units with the terminator, which is then taken off. Each unit
    // needs two bytes, and the two bytes in front are the byte order mark.
    unsigned char bytes[2 + 2 * (sizeof text / 2 - 1)];
    bytes[0] = 0xFF;
    bytes[1] = 0xFE;
    for (unsigned i = 0; i + 1 < sizeof text / 2; ++i) {
        // Low byte first, to match the FF FE mark.
        bytes[2 + 2 * i] = static_cast<unsigned char>(text[i] & 0xFF);
        bytes[3 + 2 * i] = static_cast<unsigned char>(text[i] >> 8);
    }
    fill(memory, reinterpret_cast<const char*>(bytes), sizeof bytes);
    // The same id as the plain 8-bit inputs below, yet the units are read correctly, so what the
    // stream itself says overrides the id.
    BookmarkReader reader(memory, 1);
    CHECK(reader.parse());
    CHECK(strcmp(reader.log, "2:xml 3:version 4:1.0/11 3:encoding 4:UTF-16/11 8:a 12:b 13:?/7 9") == 0);
    CHECK(reader.sawEAcute);
    CHECK(reader.fields().text.refillSize == 128);
}

void aSyntaxErrorIsCaught(MemoryStream& memory) {
    fill(memory, "<a>\n<!-x", 8);
    BookmarkReader reader(memory, 1);
    // Becomes true only if both the code and the message match, so an exception with other
    // contents fails the CHECK as well.
    bool caught = false;
    try {
        reader.parse();
    } catch (SyncError& error) {
        caught = error.code == 0xE1050001u && strcmp(error.message, "XML Syntax error at line 1: expected '-'") == 0;
        if (!caught) printf("got 0x%08X %s\n", error.code, error.message);
    }
    CHECK(caught);
    CHECK(reader.tokens == 3);  // delivered before the error: the empty text is not counted
}

// A reader that calls the scanning steps itself, by ordinal, on `rest`.
void scanningSteps(MemoryStream& memory) {
    KindStepFn readName = client::bind<KindStepFn>(248);
    KindStepFn readNameToken = client::bind<KindStepFn>(249);
    KindStepFn readValue = client::bind<KindStepFn>(243);
    KindStepFn readReference = client::bind<KindStepFn>(250);
    SkipFn skipWhitespace = client::bind<SkipFn>(251);
    UntilFn readUntil = client::bind<UntilFn>(244);
    TextUntilFn readTextUntil = client::bind<TextUntilFn>(253);
    LiteralFn expectLiteral = client::bind<LiteralFn>(252);
    ExpectCharFn expectChar = client::bind<ExpectCharFn>(245);
    ParseFromFn parseFrom = client::bind<ParseFromFn>(246);
    CHECK(readName && readNameToken && readValue && readReference && skipWhitespace && readUntil &&
          readTextUntil && expectLiteral && expectChar && parseFrom);
    if (!(readName && readNameToken && readValue && readReference && skipWhitespace && readUntil &&
          readTextUntil && expectLiteral && expectChar && parseFrom))
        return;

    const char rest[] = "  9name rest]]]>z\"v&amp;w\" &#x41;;t&lt;u;CDATA[>q>x<b/>";
    fill(memory, rest, sizeof rest - 1);
    BookmarkReader reader(memory, 1);
    // The space passed in stands for a character already read. The name stays pending in the
    // reader's token buffer and isn't delivered, hence zero tokens.
    int c = readName(&reader, ' ', quorin::AttrName);  // drops "  9", collects "name"
    CHECK(c == ' ' && reader.tokens == 0 && reader.fields().tokenLength == 4);
    c = skipWhitespace(&reader, c);
    CHECK(c == 'r');
    // Appends to the pending name and then delivers it, so a single token "namerest" reaches the
    // log.
    c = readNameToken(&reader, c, quorin::AttrName);  // "name" + "rest"
    CHECK(c == ']');
    // The input has three brackets before '>'. Only the last two belong to the terminator, so the
    // first is delivered as text.
    c = readUntil(&reader, c, u"]]>", quorin::CDataText);
    CHECK(c == 'z');
    // The 'z' is dropped and an 'x' passed in its place. As the value doesn't start with a quote,
    // the later quotes are ordinary characters.
    c = readValue(&reader, 'x', quorin::AttrValue);  // unquoted, up to the space: x"v&w"
    CHECK(c == ' ');
    // The reference ends at its own semicolon, and the second one is returned as the next
    // character. The decoded 'A' stays pending.
    c = readReference(&reader, skipWhitespace(&reader, c), quorin::CharData);  // "&#x41;"
    CHECK(c == ';' && reader.fields().tokenLength == 1 && reader.fields().token[0] == 'A');
    c = readTextUntil(&reader, c, 'u', quorin::CharData);  // the pending "A", then ";t<"
    CHECK(c == 'u');
    // The literal includes the character in c, so its first 'u' is the one just returned.
    c = expectLiteral(&reader, c, u"u;CDATA[");
    CHECK(c == '>');
    c = expectChar(&reader, c, '>');
    CHECK(c == 'q');
    c = expectChar(&reader, c, '>');  // the default onUnexpected skips through the next '>'
    CHECK(c == 'x');
    // Reads the remaining "x<b/>" and returns -1 at the end of the input.
    CHECK(parseFrom(&reader, c) == -1);
    const char expected[] = "12:namerest 15:] 13:x\"v&w\" 7:A;t< 7:x 8:b 9";
    CHECK(strcmp(reader.log, expected) == 0);
    if (strcmp(reader.log, expected) != 0) printf("got: %s\n", reader.log);
}

void escapingAndReferences(MemoryStream& memory) {
    SinkConstructFn sinkConstruct = client::bind<SinkConstructFn>(14);
    DestructFn sinkDestruct = client::bind<DestructFn>(48);
    ReplaceCodecFn replaceCodec = client::bind<ReplaceCodecFn>(282);
    WriterConstructFn writerConstruct = client::bind<WriterConstructFn>(11);
    DestructFn writerDestruct = client::bind<DestructFn>(47);
    DestructFn writerFlush = client::bind<DestructFn>(180);
    AttributeNarrowFn attributeNarrow = client::bind<AttributeNarrowFn>(142);
    AttributeWideFn attributeWide = client::bind<AttributeWideFn>(143);
    TextFn text = client::bind<TextFn>(144);
    RefEncoderConstructFn owning = client::bind<RefEncoderConstructFn>(33);
    RefEncoderConstructFn borrowing = client::bind<RefEncoderConstructFn>(32);
    DestructFn refDestruct = client::bind<DestructFn>(66);
    NameFn refName = client::bind<NameFn>(200);
    EncodeFn refEncode = client::bind<EncodeFn>(192);
    EncoderForIdFn encoderForId = client::bind<EncoderForIdFn>(81);
    CHECK(sinkConstruct && sinkDestruct && replaceCodec && writerConstruct && writerDestruct && writerFlush);
    CHECK(attributeNarrow && attributeWide && text && owning && borrowing && refDestruct && refName && refEncode);
    if (!(sinkConstruct && sinkDestruct && replaceCodec && writerConstruct && writerDestruct && writerFlush &&
          attributeNarrow && attributeWide && text && owning && borrowing && refDestruct && refName && refEncode &&
          encoderForId))
        return;

    // Not owning: the wrapper is the client's, on its stack; the inner encoder stays the client's.
    Encoder* ascii = encoderForId(5);
    alignas(void*) unsigned char wrapperStorage[sizeof(quorin::XmlCharRefEncoder)];
    CHECK(borrowing(wrapperStorage, ascii) == wrapperStorage);
    CHECK(strcmp(refName(wrapperStorage), "US-ASCII") == 0);
    // Four units: the last character is a surrogate pair, which must come out as one reference.
    const char16_t units[] = u"a\u00E9\U0001F600";
    const char16_t* in = units;
    unsigned char bytes[32];
    unsigned char* out = bytes;
    CHECK(refEncode(wrapperStorage, in, units + 4, out, bytes + 32) == ConvertStatus::Done);
    // One byte for "a", six for "&#xE9;" and nine for "&#x1F600;".
    CHECK(out - bytes == 16 && memcmp(bytes, "a&#xE9;&#x1F600;", 16) == 0);
    Encoder* asEncoder = reinterpret_cast<Encoder*>(wrapperStorage);
    CHECK(strcmp(asEncoder->name(), "US-ASCII") == 0);  // slot 1 of the vtable
    // Only the wrapper ends here. The inner encoder is used once more and then destroyed
    // separately.
    refDestruct(wrapperStorage);
    CHECK(strcmp(ascii->name(), "US-ASCII") == 0);  // still alive
    destroyStream(ascii);

    // Owning, on the library heap, inside an EncodingTextSink under a TextWriter.
    alignas(void*) unsigned char sinkStorage[sizeof(EncodingTextSink)];
    // keepStream, because main destroys the memory stream itself after the case.
    sinkConstruct(sinkStorage, &memory, 5, keepStream);
    // Allocated by the library because the library will also release it, through the destroyStream
    // given to replaceCodec.
    void* wrapper = client::bind<void* (*)(unsigned)>(292)(sizeof(quorin::XmlCharRefEncoder));
    owning(wrapper, encoderForId(5));
    replaceCodec(sinkStorage, wrapper, destroyStream);
    alignas(void*) unsigned char writerStorage[sizeof(TextWriter)];
    writerConstruct(writerStorage, sinkStorage);
    TextWriter& writer = *reinterpret_cast<TextWriter*>(writerStorage);
    // The quote mark follows the value: one containing a double quote is put in single quotes, and
    // the value with an apostrophe in double quotes.
    attributeNarrow(writer, "HREF", "a&b\"c");
    attributeWide(writer, "T", u"it's \u20AC");
    // A null value writes the name alone, with no equals sign.
    attributeWide(writer, "F", 0);
    // Two layers share the work: the text function escapes '<' and '&' but not '>' and names the
    // no-break space, while the encoder turns the accented letter, which ASCII lacks, into a
    // numeric reference. The newline comes out as CR LF.
    text(writer, u"x<y>\n\u00A0\u00E9&");
    // The flush comes before the checks read the stream, and the writer is destroyed before the
    // sink it writes to.
    writerFlush(writerStorage);
    writerDestruct(writerStorage);
    sinkDestruct(sinkStorage);  // releases the wrapper, which destroys its inner encoder

    const char expected[] = " HREF='a&amp;b\"c' T=\"it's &#x20AC;\" F" "x&lt;y>\r\n&nbsp;&#xE9;&amp;";
    char written[128];
    unsigned n = static_cast<ByteSource&>(memory).read(written, sizeof written);
    // The buffer is larger than the expected text, so surplus output would show up in n.
    CHECK(n == sizeof expected - 1 && memcmp(written, expected, n) == 0);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    destroyStream = client::bind<ReleaseFn>(88);
    keepStream = client::bind<ReleaseFn>(122);
    readerConstruct = client::bind<ReaderConstructFn>(34);
    readerDestruct = client::bind<DestructFn>(67);
    readerParse = client::bind<ParseFn>(229);
    readerUnexpected = client::bind<UnexpectedFn>(247);
    ConstructFn memoryConstruct = client::bind<ConstructFn>(2);
    DestructFn memoryDestruct = client::bind<DestructFn>(35);
    CHECK(destroyStream && keepStream && readerConstruct && readerDestruct && readerParse && readerUnexpected);
    CHECK(memoryConstruct && memoryDestruct);
    if (!(destroyStream && keepStream && readerConstruct && readerDestruct && readerParse && readerUnexpected &&
          memoryConstruct && memoryDestruct)) {
        return client::finish();
    }

    // All cases take a stream, so one loop can build and tear down the storage for each.
    void (*const cases[])(MemoryStream&) = {readingBookmarks, readingUtf16WithADeclaration, aSyntaxErrorIsCaught,
                                            scanningSteps, escapingAndReferences};
    for (auto run : cases) {
        // Raw storage, because the stream's constructor and destructor must be the library's,
        // called by ordinal on either side of the case.
        alignas(void*) unsigned char storage[sizeof(MemoryStream)];
        MemoryStream* memory = static_cast<MemoryStream*>(memoryConstruct(storage));
        run(*memory);
        memoryDestruct(memory);
    }
    return client::finish();
}
