#include "xml/xml_reader.h"

#include "core/char_classes.h"
#include "core/crt.h"
#include "errors/raise_error.h"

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

}  // namespace

XmlReader::XmlReader(ByteSource& source, EncodingId id)
    : decoding(&source, id, keepStream),
      text(decoding),
      tokenLength(0),
      firstPiece(1),
      line(0),
      column(0),
      contentMode(ContentNormal) {
    token[0] = 0;
}

XmlReader::~XmlReader() {}

// ---- Characters and the token buffer ---------------------------------------------------------------

inline i32 XmlReader::nextChar() {
    i32 c = text.pos != text.end ? *text.pos++ : text.refill();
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
    onToken(kind, token, tokenLength, flags);
    tokenLength = 0;
    firstPiece = (flags & LastPiece) != 0;
}

void XmlReader::deliverEmpty(XmlToken kind) { onToken(kind, 0, 0, 0); }

// ---- Start of the document ---------------------------------------------------------------------------

bool XmlReader::parse() {
    line = 0;
    column = 0;
    contentMode = ContentNormal;
    tokenLength = 0;
    firstPiece = 1;
    // Units left over from an earlier parse that raised belong before where the source stands.
    text.pos = text.end = text.buffer;
    parseFrom(firstCharacter());
    return true;
}

namespace {

// The second byte of a UTF-16 detection, which must be `expected`.
void expectDetectionByte(ByteSource& source, u8 expected, const char* what) {
    u8 second;
    if (source.read(&second, 1) != 1 || second != expected) {
        raiseError(MsgInvalidCharacterSequence, InsertValue, what);
    }
}

}  // namespace

// The first bytes are read from the ByteSource itself: FF FE and FE FF are byte-order marks of
// UTF-16-LE and UTF-16-BE, 00 3C and 3C 00 the '<' of UTF-16 without one. Anything else is decoded
// with the construction's decoder; a byte-order mark that it decodes (EF BB BF in UTF-8) is dropped.
i32 XmlReader::firstCharacter() {
    ByteSource& source = *decoding.inner;
    u8 bytes[LeadingBytesMax];
    if (source.read(bytes, 1) != 1) return -1;
    switch (bytes[0]) {
    case 0xFF:
        expectDetectionByte(source, 0xFE, "autodetect UTF-16-LE");
        decoding.setDecoder(EncodingUtf16Le);
        return nextChar();
    case 0xFE:
        expectDetectionByte(source, 0xFF, "autodetect UTF-16-BE");
        decoding.setDecoder(EncodingUtf16Be);
        return nextChar();
    case 0x00:
        expectDetectionByte(source, 0x3C, "autodetect UTF-16-BE");
        decoding.setDecoder(EncodingUtf16Be);
        ++column;
        return '<';
    case 0x3C:
        if (source.read(bytes + 1, 1) != 1) {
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
        ConvertStatus status = decoder->decode(in, bytes + count, out, text.buffer + text.BufferUnits);
        if (status == ConvertStatus::Done && in == bytes + count) {
            text.pos = text.buffer;
            text.end = out;
            break;
        }
        if (status != ConvertStatus::Incomplete || count == LeadingBytesMax) {
            raiseError(MsgInvalidCharacterSequence, InsertValue, decoder->name());
        }
        if (decoding.inner->read(bytes + count, 1) != 1) raiseError(MsgUnexpectedEof, 0);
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
        if (isEncoding && !readsUtf16()) decoding.setDecoder(name);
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
    onToken(UnknownEntity, token, length, FirstPiece | LastPiece);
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
    if (c != expected) onUnexpected(c, expected);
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
