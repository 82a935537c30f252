#include "quorin/xml/xml_reader.h"

#include "quorin/core/char_classes.h"
#include "quorin/core/crt.h"
#include "quorin/errors/raise_error.h"

namespace quorin {

#if defined(_WIN32) && !defined(_WIN64)
static_assert(sizeof(XmlReader) == 8516, "the reader's layout is part of the binary interface");
#endif

namespace {

const u32 DeclaredRefillSize = 128;
const u32 ReferenceNameUnits = 64;   // characters collected after '&'
const u32 EncodingNameChars = 63;    // of a declared encoding name
const u32 LeadingBytesMax = 8;       // enough for any character of any decoder

inline bool isWhitespace(i32 c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }

// ASCII letters, digits and '-', '.', ':', '_' without a call; the rest through the class table.
inline bool isNameUnit(i32 c) {
    if (c < 0x80) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '-' || c == '.' || c == ':' || c == '_';
    }
    return isNameChar(static_cast<char16_t>(c));
}

inline bool startsName(i32 c) {
    if (c < 0x80) return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':';
    return isLetter(static_cast<char16_t>(c));
}

[[noreturn]] void raiseSyntax(u32 line, const char16_t* expected) {
    raiseError(MsgXmlSyntax, InsertValue | InsertWideText << 4, line, expected);
}

[[noreturn]] void raiseInvalidSequence(const Decoder* decoder) {
    raiseError(MsgInvalidCharacterSequence, InsertValue, decoder->name());
}

// Reading ahead (see the header). The units of a run go to the front of the text buffer, at most
// AheadUnits of them; the window of bytes read ahead lies behind them, and its last two bytes hold
// the offsets of its first unread byte and of its end.
const u32 AheadUnits = 64;
const u32 WindowOffset = AheadUnits * sizeof(char16_t);
const u32 WindowBytes = BufferedTextSource::BufferUnits * sizeof(char16_t) - WindowOffset - 2;

enum ReadAhead : u8 {
    AheadOn = 1,          // no declaration can open the document any more: runs are decoded whole
    AheadWindow = 2,      // the window's offsets are valid (it may hold bytes)
    AheadRewindable = 4,  // the buffered units are a run, one unit per byte or per two bytes
    AheadWide = 8,        // the decoder reads UTF-16: two bytes per unit
    AheadSlow = 16,       // the decoder gave no unit per byte for ASCII: decode 4 units at a time
};

inline u8* windowOf(BufferedTextSource& text) { return reinterpret_cast<u8*>(text.buffer) + WindowOffset; }

}  // namespace

XmlReader::XmlReader(ByteSource& source, EncodingId id)
    : decoding(&source, id, keepStream),
      text(decoding),
      tokenLength(0),
      firstPiece(1),
      readAhead(0),
      line(0),
      column(0),
      contentMode(ContentNormal) {
    token[0] = 0;
}

XmlReader::~XmlReader() {}

// ---- Characters and the token buffer ---------------------------------------------------------------

inline i32 XmlReader::nextChar() {
    i32 c = text.pos != text.end ? *text.pos++ : refillText();
    if (c == '\n') {
        column = 0;
        ++line;
    } else if (c >= 0) {
        ++column;
    }
    return c;
}

inline void XmlReader::append(XmlToken kind, i32 c, u32 flags) {
    if (tokenLength == TokenUnits) deliver(kind, flags);
    // Carriage returns vanish from every token, literal or from a character reference.
    if (c != '\r') token[tokenLength++] = static_cast<char16_t>(c);
}

void XmlReader::appendText(XmlToken kind, const char16_t* units, u32 count, u32 flags) {
    for (u32 i = 0; i < count; ++i) append(kind, units[i], flags);
}

// A piece without LastPiece in `flags` is not delivered when the buffer is empty; a last piece
// always is, so every token is closed.
void XmlReader::deliver(XmlToken kind, u32 flags) {
    if (!(flags & LastPiece) && tokenLength == 0) return;
    if (firstPiece) flags |= FirstPiece;
    token[tokenLength] = 0;
    deliverToken(kind, token, tokenLength, flags);
    tokenLength = 0;
    firstPiece = (flags & LastPiece) != 0;
}

void XmlReader::deliverEmpty(XmlToken kind) { deliverToken(kind, 0, 0, 0); }

// The handler may replace the decoder (a bookmark reader does so for a META charset).
inline void XmlReader::deliverToken(XmlToken kind, const char16_t* units, u32 length, u32 flags) {
    const Decoder* before = decoding.decoder;
    onToken(kind, units, length, flags);
    if (decoding.decoder != before) decoderReplaced();
}

// ---- Reading ahead -----------------------------------------------------------------------------------

u32 XmlReader::bytesReadAhead() const {
    if (!(readAhead & AheadWindow)) return 0;
    const u8* window = reinterpret_cast<const u8*>(text.buffer) + WindowOffset;
    return static_cast<u32>(window[WindowBytes + 1] - window[WindowBytes]);
}

i32 XmlReader::refillText() {
    if (!(readAhead & AheadWindow)) return text.refill();
    return refillAhead();
}

void XmlReader::startReadingAhead() {
    u8* window = windowOf(text);
    if (!(readAhead & AheadWindow)) window[WindowBytes] = window[WindowBytes + 1] = 0;
    readAhead |= AheadOn | AheadWindow;
    if (readsUtf16()) readAhead |= AheadWide;
}

// Bytes for the 4-unit steps: from the window while it holds any, else from the source (into the
// window first once reading ahead has started).
u32 XmlReader::takeBytes(u8* bytes, u32 count) {
    if (!(readAhead & AheadWindow)) return decoding.inner->read(bytes, count);
    u8* window = windowOf(text);
    u8& begin = window[WindowBytes];
    u8& end = window[WindowBytes + 1];
    if (begin == end) {
        if (!(readAhead & AheadOn)) {
            readAhead = 0;
            return decoding.inner->read(bytes, count);
        }
        u32 got = decoding.inner->read(window, WindowBytes);
        if (got > WindowBytes) got = WindowBytes;  // a source that claims more than asked is not believed
        begin = 0;
        end = static_cast<u8>(got);
        if (got == 0) return 0;
    }
    u32 n = static_cast<u32>(end - begin);
    if (n > count) n = count;
    memcpy(bytes, window + begin, n);
    begin = static_cast<u8>(begin + n);
    return n;
}

// A run of the window decoded in one step where it maps bytes to units one to one (or two to
// one), so that it can be decoded again from any unit on; otherwise a 4-unit step.
i32 XmlReader::refillAhead() {
    readAhead &= static_cast<u8>(~AheadRewindable);
    if ((readAhead & (AheadOn | AheadSlow)) == AheadOn) {
        u8* window = windowOf(text);
        u8& begin = window[WindowBytes];
        u8& end = window[WindowBytes + 1];
        if (begin == end) {
            u32 got = decoding.inner->read(window, WindowBytes);
            if (got > WindowBytes) got = WindowBytes;
            begin = 0;
            end = static_cast<u8>(got);
            if (got == 0) {
                text.pos = text.end = text.buffer;
                return -1;
            }
        }
        Decoder* decoder = decoding.decoder;
        if (!decoder) raiseError(MsgInvalidArgument, 0);
        const u8* run = window + begin;
        u32 available = static_cast<u32>(end - begin);
        u32 bytesPerUnit = readAhead & AheadWide ? 2 : 1;
        u32 runBytes = 0;
        if (bytesPerUnit == 2) {
            if (available == 1) {
                // Half a unit: it goes to the front, and the source fills the window behind it.
                window[0] = *run;
                u32 got = decoding.inner->read(window + 1, WindowBytes - 1);
                if (got > WindowBytes - 1) got = WindowBytes - 1;
                begin = 0;
                end = static_cast<u8>(1 + got);
                run = window;
                available = 1 + got;
            }
            runBytes = available & ~1u;
        } else {
            u32 most = available < AheadUnits ? available : AheadUnits;
            while (runBytes < most && run[runBytes] < 0x80) ++runBytes;
        }
        if (runBytes > 0) {
            const u8* in = run;
            char16_t* out = text.buffer;
            // The run counts as taken while it is decoded (see bytesReadAhead).
            begin = static_cast<u8>(begin + runBytes);
            ConvertStatus status = decoder->decode(in, run + runBytes, out, text.buffer + AheadUnits);
            if (status != ConvertStatus::Done || in != run + runBytes ||
                static_cast<u32>(out - text.buffer) * bytesPerUnit != runBytes) {
                begin = static_cast<u8>(begin - runBytes);
            } else {
                text.pos = text.buffer;
                text.end = out;
                readAhead |= AheadRewindable;
                return *text.pos++;
            }
            // An 8-bit decoder that does not give one unit per ASCII byte is not tried again.
            if (bytesPerUnit == 1) readAhead |= AheadSlow;
        }
    }
    return refillSmall();
}

// What BufferedTextSource::refill and DecodingTextSource::read do together, with the bytes from
// takeBytes: the refill size in units (at most AheadUnits), one byte fewer asked than units, a
// character cut by the end of what arrived completed by further reads.
i32 XmlReader::refillSmall() {
    u32 count = text.refillSize == 0 ? 1 : text.refillSize > AheadUnits ? AheadUnits : text.refillSize;
    Decoder* decoder = decoding.decoder;
    if (!decoder) raiseError(MsgInvalidArgument, 0);
    u8 bytes[AheadUnits + LeadingBytesMax];
    u32 ask = count > 1 ? count - 1 : 1;
    u32 got = takeBytes(bytes, ask);
    if (got > ask) got = ask;
    const u8* in = bytes;
    const u8* inEnd = bytes + got;
    char16_t* out = text.buffer;
    char16_t* const outEnd = text.buffer + count;
    while (got != 0) {
        ConvertStatus status = decoder->decode(in, inEnd, out, outEnd);
        if (status == ConvertStatus::Done) {
            if (in != inEnd) raiseInvalidSequence(decoder);
            break;
        }
        if (status != ConvertStatus::Incomplete) raiseInvalidSequence(decoder);
        u32 pending = static_cast<u32>(inEnd - in);
        memmove(bytes, in, pending);
        u32 room = static_cast<u32>(outEnd - out);
        u32 more = room > pending + 1 ? room - pending - 1 : 1;
        if (more > sizeof bytes - pending) more = static_cast<u32>(sizeof bytes - pending);
        if (more == 0) raiseInvalidSequence(decoder);
        u32 arrived = takeBytes(bytes + pending, more);
        if (arrived == 0) raiseError(MsgUnexpectedEof, 0);
        if (arrived > more) arrived = more;
        in = bytes;
        inEnd = bytes + pending + arrived;
    }
    if (out == text.buffer) {
        text.pos = text.end = text.buffer;
        return -1;
    }
    text.pos = text.buffer;
    text.end = out;
    return *text.pos++;
}

// The units of a run not read yet go back to the window, to be decoded by the new decoder.
void XmlReader::decoderReplaced() {
    if (readAhead & AheadRewindable) {
        u32 unread = static_cast<u32>(text.end - text.pos) * (readAhead & AheadWide ? 2 : 1);
        u8& begin = windowOf(text)[WindowBytes];
        begin = static_cast<u8>(begin - unread);
        text.end = text.pos;
    }
    readAhead &= static_cast<u8>(~(AheadRewindable | AheadSlow | AheadWide));
    if ((readAhead & AheadOn) && readsUtf16()) readAhead |= AheadWide;
}

// ---- Start of the document ---------------------------------------------------------------------------

bool XmlReader::parse() {
    line = 0;
    column = 0;
    contentMode = ContentNormal;
    tokenLength = 0;
    firstPiece = 1;
    // Units left over from an earlier parse that raised belong before where the source stands;
    // bytes it read ahead (and those of a run not read yet) come before the source's next ones.
    if (readAhead & AheadRewindable) decoderReplaced();
    text.pos = text.end = text.buffer;
    readAhead &= AheadWindow;
    parseFrom(firstCharacter());
    return true;
}


// The first bytes are read from the ByteSource itself: FF FE and FE FF are byte-order marks of
// UTF-16-LE and UTF-16-BE, 00 3C and 3C 00 the '<' of UTF-16 without one. Anything else is decoded
// with the construction's decoder; a byte-order mark that it decodes (EF BB BF in UTF-8) is dropped.
i32 XmlReader::firstCharacter() {
    u8 bytes[LeadingBytesMax];
    // The second byte of a UTF-16 detection, which must be `expected`.
    auto expectDetectionByte = [this](u8 expected, const char* what) {
        u8 second;
        if (takeBytes(&second, 1) != 1 || second != expected) {
            raiseError(MsgInvalidCharacterSequence, InsertValue, what);
        }
    };
    if (takeBytes(bytes, 1) != 1) return -1;
    switch (bytes[0]) {
    case 0xFF:
        expectDetectionByte(0xFE, "autodetect UTF-16-LE");
        decoding.setDecoder(EncodingUtf16Le);
        return nextChar();
    case 0xFE:
        expectDetectionByte(0xFF, "autodetect UTF-16-BE");
        decoding.setDecoder(EncodingUtf16Be);
        return nextChar();
    case 0x00:
        expectDetectionByte(0x3C, "autodetect UTF-16-BE");
        decoding.setDecoder(EncodingUtf16Be);
        ++column;
        return '<';
    case 0x3C:
        if (takeBytes(bytes + 1, 1) != 1) {
            ++column;
            return '<';
        }
        if (bytes[1] == 0x00) {
            decoding.setDecoder(EncodingUtf16Le);
            ++column;
            return '<';
        }
        return decodeLeadingBytes(bytes, 2);
    default:
        return decodeLeadingBytes(bytes, 1);
    }
}

// Decodes the bytes already taken from the source (and as many more as the character needs) into
// the text buffer, as the decoding source would have, then reads the first character from there.
i32 XmlReader::decodeLeadingBytes(u8* bytes, u32 count) {
    Decoder* decoder = decoding.decoder;
    if (!decoder) raiseError(MsgInvalidArgument, 0);
    for (;;) {
        const u8* in = bytes;
        char16_t* out = text.buffer;
        // Within the units' part of the buffer: the window behind it may hold bytes read ahead.
        ConvertStatus status = decoder->decode(in, bytes + count, out, text.buffer + AheadUnits);
        if (status == ConvertStatus::Done && in == bytes + count) {
            text.pos = text.buffer;
            text.end = out;
            break;
        }
        if (status != ConvertStatus::Incomplete || count == LeadingBytesMax) {
            raiseError(MsgInvalidCharacterSequence, InsertValue, decoder->name());
        }
        if (takeBytes(bytes + count, 1) != 1) raiseError(MsgUnexpectedEof, 0);
        ++count;
    }
    if (text.pos != text.end && *text.pos == 0xFEFF) ++text.pos;
    return nextChar();
}

// ---- Main loop ---------------------------------------------------------------------------------------

i32 XmlReader::parseFrom(i32 c) {
    while (c != -1) {
        if (c == '<') c = readMarkup(c);
        else if (c == '&') c = readReferenceWith(c, CharData, 0);
        else c = readCharData(c);
    }
    deliver(CharData, LastPiece);
    return -1;
}

// A run of plain character data from `c` (neither '<', '&' nor the end). Units already in the text
// buffer are taken straight from there; the result is what nextChar and append would give.
i32 XmlReader::readCharData(i32 c) {
    for (;;) {
        append(CharData, c, 0);
        const char16_t* p = text.pos;
        const char16_t* const end = text.end;
        u32 length = tokenLength;
        u32 lines = 0;
        const char16_t* lineStart = 0;
        while (p != end && length != TokenUnits) {
            char16_t unit = *p;
            if (unit == '<' || unit == '&') break;
            ++p;
            if (unit == '\r') continue;
            if (unit == '\n') {
                ++lines;
                lineStart = p;
            }
            token[length++] = unit;
        }
        tokenLength = length;
        if (lines) {
            line += lines;
            column = static_cast<u32>(p - lineStart);
        } else {
            column += static_cast<u32>(p - text.pos);
        }
        text.pos = const_cast<char16_t*>(p);
        c = nextChar();
        if (c == '<' || c == '&' || c == -1) return c;
    }
}

// `c` is '<'.
i32 XmlReader::readMarkup(i32 c) {
    deliver(CharData, LastPiece);
    c = nextChar();
    // Only "<?xml" can still be a declaration: anything else lets the reader read ahead.
    if (c != '?' && !(readAhead & AheadOn)) startReadingAhead();
    switch (c) {
    case '!':
        c = nextChar();
        if (c == '-') {
            c = expectChar(nextChar(), '-');
            c = readUntil(c, u"--", CommentText);
            // A comment ends at its first "--"; what stands between it and '>' is skipped.
            return expectChar(skipWhitespace(c), '>');
        }
        if (c == '[') {
            c = expectLiteral(c, u"[CDATA[");
            return readUntil(c, u"]]>", CDataText);
        }
        return readDeclaration(c);
    case '?':
        return readProcessingInstruction(nextChar());
    case '/':
        c = readNameToken(nextChar(), EndTagName);
        return expectChar(skipWhitespace(c), '>');
    case '%':
        return readUntil(nextChar(), u"%>", ScriptText);
    default:
        return readStartTag(c);
    }
}

// After "<!": the keyword, then the body up to '>' outside quotes. (An internal subset that holds
// '>' therefore ends early; the rest is read as content.)
i32 XmlReader::readDeclaration(i32 c) {
    c = readNameToken(c, DeclKeyword);
    while (c != '>' && c != -1) {
        append(DeclBody, c, 0);
        if (c == '"' || c == '\'') {
            i32 quote = c;
            for (c = nextChar(); c != quote && c != -1; c = nextChar()) append(DeclBody, c, 0);
            if (c == -1) break;
            append(DeclBody, c, 0);
        }
        c = nextChar();
    }
    deliver(DeclBody, LastPiece);
    return expectChar(c, '>');
}

// After "<?": an XML declaration when the target is "xml" in any case, else a processing
// instruction.
i32 XmlReader::readProcessingInstruction(i32 c) {
    c = readName(c, PiText);
    static const char16_t xml[] = u"xml";
    if (firstPiece && equalsNoCase(token, xml)) {
        deliver(XmlDeclTarget, LastPiece);
        return readXmlDeclaration(c);
    }
    deliver(PiText, LastPiece);
    if (!(readAhead & AheadOn)) startReadingAhead();
    return readUntil(skipWhitespace(c), u"?>", PiText);
}

// True when the decoder reads UTF-16: the document's byte order was found (or given) already,
// and an 8-bit encoding name, or "UTF-16" (big-endian by name), must not replace it.
bool XmlReader::readsUtf16() const {
    const Decoder* decoder = decoding.decoder;
    if (!decoder) return false;
    const char* name = decoder->name();
    return strcmp(name, "UTF-16-LE") == 0 || strcmp(name, "UTF-16-BE") == 0;
}

i32 XmlReader::readXmlDeclaration(i32 c) {
    static const char16_t encoding[] = u"encoding";
    for (c = skipWhitespace(c); c != '?' && c != -1; c = skipWhitespace(c)) {
        c = readName(c, XmlDeclName);
        bool isEncoding = firstPiece && tokenLength == 8 && memcmp(token, encoding, 8 * sizeof(char16_t)) == 0;
        deliver(XmlDeclName, LastPiece);
        c = skipWhitespace(c);
        c = expectChar(c, '=');
        c = skipWhitespace(c);
        char name[EncodingNameChars + 1];
        c = readValueCapturing(c, XmlDeclValue, isEncoding ? name : 0);
        // A name the registry does not know leaves the decoder as it is.
        if (isEncoding && !readsUtf16() && decoding.setDecoder(name)) decoderReplaced();
    }
    c = expectLiteral(c, u"?>");
    text.refillSize = DeclaredRefillSize;
    return c;
}

// After '<' and not '!', '?', '/' or '%': the name, the attributes, and the end of the tag.
i32 XmlReader::readStartTag(i32 c) {
    c = skipWhitespace(readNameToken(c, StartTagName));
    while (c != '>' && c != '/' && c != -1) {
        c = skipWhitespace(readNameToken(c, AttrName));
        if (c != '=') {
            deliverEmpty(AttrValue);
            continue;
        }
        c = skipWhitespace(nextChar());
        c = skipWhitespace(readValue(c, AttrValue));
    }
    if (c == '/') {
        c = expectChar(nextChar(), '>');
        deliverEmpty(EmptyTagEnd);
        return c;
    }
    if (c != '>') return c;
    deliverEmpty(StartTagEnd);
    c = nextChar();
    if (contentMode == ContentRaw) {
        c = readUntil(c, u"</", CharData);
        c = skipWhitespace(readNameToken(c, EndTagName));
        c = expectChar(c, '>');
        contentMode = ContentNormal;
    } else if (contentMode == ContentToLineEnd) {
        // The element ends with its line; the line feed is read again as character data.
        c = readTextUntil(c, '\n', CharData);
        deliverEmpty(EndTagName);
        contentMode = ContentNormal;
    }
    return c;
}

// ---- Scanning steps ----------------------------------------------------------------------------------

i32 XmlReader::readName(i32 c, XmlToken kind) {
    while (c != -1 && !startsName(c)) c = nextChar();
    while (c != -1 && isNameUnit(c)) {
        append(kind, c, 0);
        c = nextChar();
    }
    token[tokenLength] = 0;
    return c;
}

i32 XmlReader::readNameToken(i32 c, XmlToken kind) {
    c = readName(c, kind);
    deliver(kind, LastPiece);
    return c;
}

i32 XmlReader::readValue(i32 c, XmlToken kind) { return readValueCapturing(c, kind, 0); }

// readValue; when `encodingName` is not null, the first 63 units of the value also go there as
// 8-bit text (units from U+0080 up as '?'), zero-terminated.
i32 XmlReader::readValueCapturing(i32 c, XmlToken kind, char* encodingName) {
    u32 flags = 0;
    i32 quote = -1;
    if (c == '"' || c == '\'') {
        flags = c == '"' ? DoubleQuoted : SingleQuoted;
        quote = c;
        c = nextChar();
    }
    bool captured = encodingName == 0;
    // The first 63 units stay at the front of the token buffer until its first piece is delivered,
    // which cannot happen before 63 units are there: take them as soon as they are.
    auto capture = [&]() {
        u32 n = tokenLength < EncodingNameChars ? tokenLength : EncodingNameChars;
        for (u32 i = 0; i < n; ++i) encodingName[i] = token[i] < 0x80 ? static_cast<char>(token[i]) : '?';
        encodingName[n] = 0;
        captured = true;
    };
    for (;;) {
        if (!captured && tokenLength >= EncodingNameChars) capture();
        if (c == -1) break;
        if (quote >= 0) {
            if (c == quote) {
                c = nextChar();
                break;
            }
        } else if (isWhitespace(c) || c == '>' || (c == '?' && kind == XmlDeclValue)) {
            break;
        }
        if (contentMode == ContentToLineEnd) {
            // No references; "%22" stands for '"'. Other text after '%' is kept as it is.
            if (c == '%') {
                c = nextChar();
                if (c != '2') {
                    append(kind, '%', flags);
                    continue;
                }
                c = nextChar();
                if (c != '2') {
                    append(kind, '%', flags);
                    append(kind, '2', flags);
                    continue;
                }
                c = '"';
            }
        } else if (c == '&') {
            c = readReferenceWith(c, kind, flags);
            continue;
        }
        append(kind, c, flags);
        c = nextChar();
    }
    if (!captured) capture();
    deliver(kind, flags | LastPiece);
    return c;
}

i32 XmlReader::readReference(i32 c, XmlToken kind) { return readReferenceWith(c, kind, 0); }

namespace {

i32 digitValue(char16_t unit, u32 base) {
    if (unit >= '0' && unit <= '9') return unit - '0';
    if (base == 16 && unit >= 'a' && unit <= 'f') return unit - 'a' + 10;
    if (base == 16 && unit >= 'A' && unit <= 'F') return unit - 'A' + 10;
    return -1;
}

bool sameName(const char16_t* name, u32 length, const char* predefined) {
    u32 i = 0;
    for (; i < length; ++i) {
        if (predefined[i] == 0 || name[i] != static_cast<u8>(predefined[i])) return false;
    }
    return predefined[i] == 0;
}

}  // namespace

// `c` is '&'; pieces of `kind` delivered on the way carry `flags` (the quote flag of a value).
i32 XmlReader::readReferenceWith(i32 c, XmlToken kind, u32 flags) {
    char16_t name[ReferenceNameUnits];
    u32 length = 0;
    c = nextChar();
    while (length < ReferenceNameUnits && (c == '#' || (c != -1 && isNameUnit(c)))) {
        name[length++] = static_cast<char16_t>(c);
        c = nextChar();
    }
    if (c != ';') {
        append(kind, '&', flags);
        appendText(kind, name, length, flags);
        return c;
    }
    c = nextChar();

    if (length > 0 && name[0] == '#') {
        u32 base = 10;
        u32 digits = 1;
        if (length > 1 && (name[1] == 'x' || name[1] == 'X')) {
            base = 16;
            digits = 2;
        }
        // `low` is the number in 16 bits; `value` saturates above U+10FFFF.
        u32 low = 0;
        u32 value = 0;
        bool number = digits < length;
        for (u32 i = digits; number && i < length; ++i) {
            i32 digit = digitValue(name[i], base);
            if (digit < 0) {
                number = false;
                break;
            }
            low = low * base + static_cast<u32>(digit);
            value = value * base + static_cast<u32>(digit);
            if (value > 0x10FFFF) value = 0x110000;
        }
        if (!number) {
            // Not a character reference: the text as written, without its ';'.
            append(kind, '&', flags);
            appendText(kind, name, length, flags);
        } else if (value >= 0x10000 && value <= 0x10FFFF) {
            // A character beyond the 16-bit range as its surrogate pair.
            append(kind, 0xD800 | ((value - 0x10000) >> 10), flags);
            append(kind, 0xDC00 | (value & 0x3FF), flags);
        } else {
            append(kind, static_cast<char16_t>(low), flags);
        }
        return c;
    }

    static const struct {
        const char* name;
        char16_t unit;
    } predefined[] = {{"lt", '<'}, {"gt", '>'}, {"amp", '&'}, {"apos", '\''}, {"quot", '"'}};
    for (const auto& entity : predefined) {
        if (sameName(name, length, entity.name)) {
            append(kind, entity.unit, flags);
            return c;
        }
    }

    // An unknown name is a token of its own inside the pending one, which goes on after it.
    deliver(kind, flags);
    memcpy(token, name, length * sizeof(char16_t));
    token[length] = 0;
    deliverToken(UnknownEntity, token, length, FirstPiece | LastPiece);
    tokenLength = 0;
    return c;
}

i32 XmlReader::skipWhitespace(i32 c) {
    while (isWhitespace(c)) c = nextChar();
    return c;
}

// Knuth-Morris-Pratt: `matched` units of the terminator are held back; on a mismatch only those
// that can no longer begin a match are appended (they are the terminator's own first units), so
// no character is read twice and everything before the first occurrence is appended once.
i32 XmlReader::readUntil(i32 c, const char16_t* terminator, XmlToken kind) {
    const u32 MaxTerminator = 4;
    u32 length = 0;
    while (length < MaxTerminator && terminator[length]) ++length;
    if (length == 0) {
        deliver(kind, LastPiece);
        return c;
    }
    u32 fallback[MaxTerminator];
    fallback[0] = 0;
    for (u32 i = 1, k = 0; i < length; ++i) {
        while (k > 0 && terminator[i] != terminator[k]) k = fallback[k - 1];
        if (terminator[i] == terminator[k]) ++k;
        fallback[i] = k;
    }

    u32 matched = 0;
    for (; c != -1; c = nextChar()) {
        while (matched > 0 && c != terminator[matched]) {
            u32 kept = fallback[matched - 1];
            appendText(kind, terminator, matched - kept, 0);
            matched = kept;
        }
        if (c == terminator[matched]) {
            if (++matched == length) {
                deliver(kind, LastPiece);
                return nextChar();
            }
        } else {
            append(kind, c, 0);
        }
    }
    appendText(kind, terminator, matched, 0);
    deliver(kind, LastPiece);
    return -1;
}

i32 XmlReader::readTextUntil(i32 c, i32 stop, XmlToken kind) {
    while (c != stop && c != -1) {
        if (c == '&') {
            c = readReferenceWith(c, kind, 0);
        } else {
            append(kind, c, 0);
            c = nextChar();
        }
    }
    deliver(kind, LastPiece);
    return c;
}

i32 XmlReader::expectLiteral(i32 c, const char16_t* literal) {
    if (!*literal) return c;
    for (const char16_t* expected = literal; *expected; ++expected) {
        if (expected != literal) c = nextChar();
        if (c != *expected) raiseSyntax(line, literal);
    }
    return nextChar();
}

i32 XmlReader::expectChar(i32 c, i32 expected) {
    if (c != expected) {
        const Decoder* before = decoding.decoder;
        onUnexpected(c, expected);
        if (decoding.decoder != before) decoderReplaced();
    }
    return nextChar();
}

void XmlReader::onUnexpected(i32, i32 expected) {
    if (expected == '>') {
        i32 c;
        do c = nextChar();
        while (c != '>' && c != -1);
        return;
    }
    const char16_t expectedText[2] = {static_cast<char16_t>(expected), 0};
    raiseSyntax(line, expectedText);
}

}  // namespace quorin
