// XmlReader: a push tokenizer for XML and for the loosely formed HTML of browser bookmark files.
//
// It reads a ByteSource, finds UTF-16 by the document's first bytes, honours the encoding named by
// an XML declaration, and hands every token to the virtual onToken as a run of UTF-16 text with a
// token kind and piece flags. It builds no tree, checks no nesting, resolves no DTD and validates
// nothing: client readers derive from it, override onToken, and may switch how the content of the
// current element is read (contentMode). It is lenient: most malformed markup is skipped or passed
// on as text; only a few missing literals raise.
//
// Ownership: the reader keeps a reference to the caller's ByteSource (never released, never
// closed) and owns its decoder and decoding machinery. Tokens are collected in a fixed 4095-unit
// buffer inside the object and handed over by pointer; nothing is allocated per token.
//
// On well-formed XML it reports what a conforming processor (expat) reports, except that carriage
// returns are removed (a conforming processor turns a lone CR into a line feed), a reference to an
// undeclared entity is an UnknownEntity token (also inside attribute values), attribute values are
// not normalised (tabs and line feeds stay), character data is also reported outside the root
// element, and a DOCTYPE ends at the first '>' outside quotes (an internal subset is not read).
//
// Errors (SyncError; tokens delivered before an error stay delivered):
//   0xE1050001 "XML Syntax error at line %1!lu!: expected '%2'" for a comment opening without its
//     second '-', "<![" not followed by "CDATA[", an XML-declaration pseudo-attribute without '=',
//     and an XML declaration not closed by "?>";
//   0xE1000002 "Invalid %1 character sequence" for UTF-16 detection bytes that do not pair up
//     (insert "autodetect UTF-16-LE" or "autodetect UTF-16-BE") and for bytes the decoder rejects;
//   0xE1000001 "Unexpected EOF" when the input ends inside a character;
//   whatever the ByteSource or the handler raises.
// A missing '>' is never an error: the default onUnexpected skips to the next '>'.
//
// Reading ahead: a decoder may be replaced while the document is read (by an XML declaration, or by
// a derived reader in its handler, as a bookmark reader does for a META charset), so the reader
// must not have decoded far past the point of the switch. Until the first markup shows that no
// declaration can open the document (any markup but "<?", or a processing instruction other
// than "xml"), it refills 4 units at a time through `text`, as before a declaration. From then on
// it reads up to 126 bytes at a time from the ByteSource into the tail of `text.buffer` and
// decodes runs of them in one step where each byte gives one unit (ASCII under an 8-bit decoder)
// or each two bytes one unit (UTF-16); other stretches are decoded 4 units at a time as before.
// When the decoder is replaced during a handler call or a declaration, the units of such a run
// not yet read are dropped and their bytes decoded again with the new decoder, so a switch takes
// effect exactly where the reader stands there; elsewhere at most 3 units after it were decoded
// before it, as with the 4-unit refills. Derived readers read characters through the scanning
// steps below, never through `text` directly.
//
// The layout (virtual slots, then the fields in order) is part of the library's binary interface:
// client readers derive from this class.
#pragma once

#include "quorin/core/buffered_text_streams.h"
#include "quorin/core/streams.h"
#include "quorin/core/types.h"
#include "quorin/text/decoding_text_source.h"

namespace quorin {

// The kind argument of onToken.
enum XmlToken : u32 {
    DeclKeyword = 0,    // the name after "<!" in a markup declaration (DOCTYPE, ...)
    DeclBody = 1,       // the rest of that declaration up to its '>', quoted parts as written
    XmlDeclTarget = 2,  // the target of an XML declaration, as written ("xml" in any case)
    XmlDeclName = 3,    // a pseudo-attribute name of the XML declaration
    XmlDeclValue = 4,   // a pseudo-attribute value of the XML declaration
    PiText = 5,         // a processing-instruction target, then its content up to "?>"
    CommentText = 6,    // the text of a comment (up to its first "--")
    CharData = 7,       // character data, references expanded
    StartTagName = 8,
    EmptyTagEnd = 9,    // no text: the tag ended with "/>"
    StartTagEnd = 10,   // no text: the start tag ended with '>'
    EndTagName = 11,    // no text when the element was read in ContentToLineEnd mode
    AttrName = 12,
    AttrValue = 13,     // references expanded; no text for an attribute without '='
    UnknownEntity = 14, // the name of a named reference other than lt, gt, amp, apos and quot
    CDataText = 15,     // the content of a CDATA section
    ScriptText = 16,    // the content between "<%" and "%>"
};

// Bits of the flags argument of onToken. A token longer than 4095 units arrives in several pieces:
// FirstPiece on the first, LastPiece on the last, neither on those between; a token that fits is one
// piece with both. The quote flags mark the pieces of a quoted attribute or declaration value.
// Tokens without text (kinds 9 and 10, kind 13 without '=', kind 11 in ContentToLineEnd mode)
// come with null text, length 0 and flags 0.
enum XmlPieceFlags : u32 {
    FirstPiece = 1,
    LastPiece = 2,
    SingleQuoted = 4,
    DoubleQuoted = 8,
};

// How the content of the element whose start tag ends next is read (XmlReader::contentMode).
enum XmlContentMode : u32 {
    ContentNormal = 0,     // as markup and character data
    ContentRaw = 1,        // everything up to "</" as character data, no references expanded
    ContentToLineEnd = 2,  // character data up to the end of the line, where the element ends;
                           // attribute values are then read without references, "%22" as '"'
};

class XmlReader {
public:
    static constexpr u32 TokenUnits = 4095;

    // Reads `source`, which stays the caller's and must outlive the reader, decoding it with the
    // decoder of `id` unless the first bytes show UTF-16 or an XML declaration names another
    // encoding. An id that names no decoder makes parse raise 0xE103000F "Invalid argument" on the
    // first character that needs decoding.
    XmlReader(ByteSource& source, EncodingId id);
    // Destroys the decoding machinery and the decoder; leaves the ByteSource alone.
    virtual ~XmlReader();

    // The token handler. `text` is zero-terminated and valid only during the call; `length` counts
    // UTF-16 units. The handler may set contentMode at any token. The result is ignored.
    virtual bool onToken(XmlToken kind, const char16_t* text, u32 length, u32 flags) = 0;

    // Called by expectChar when the single character `expected` is missing (`got` is what came,
    // -1 at the end of input). The default skips everything up to and including the next '>' when
    // `expected` is '>', and otherwise raises 0xE1050001 with `expected` as the expected text.
    virtual void onUnexpected(i32 got, i32 expected);

    // Reads the input from where the ByteSource stands to its end, delivering every token. Starts
    // by resetting line, column, contentMode and the token buffer (and dropping text that an
    // earlier parse which raised had decoded ahead). Returns true at the end of the input;
    // failures are thrown. The first character is counted like any other (a leading line feed
    // makes line 1).
    bool parse();

    // Bytes taken from the ByteSource but not handed to the decoder yet (the window of reading
    // ahead). During a decode call the bytes it is given are not among them, so the position of
    // the end of its input in the source is what the source has delivered minus this.
    u32 bytesReadAhead() const;

protected:
    // The scanning steps, for derived readers. Characters are UTF-16 units as i32, -1 meaning the
    // end of input; `c` is always the current character, already read, and each step returns the
    // character that follows what it consumed.

    // The main loop from `c` to the end of input; returns -1.
    i32 parseFrom(i32 c);
    // readName, then delivers the name as the last piece of `kind`.
    i32 readNameToken(i32 c, XmlToken kind);
    // Drops characters until one that can start a name (a letter, '_' or ':'), then collects the
    // name into the token buffer (pieces of `kind` beyond 4095 units) and zero-terminates it
    // without delivering it.
    i32 readName(i32 c, XmlToken kind);
    // Reads a value quoted with '"' or '\'', or unquoted up to whitespace or '>' (also '?' for
    // XmlDeclValue), and delivers it with its quote flag; returns the character after the closing
    // quote, or the character that stopped an unquoted value.
    i32 readValue(i32 c, XmlToken kind);
    // On '&': expands a character or predefined reference into the pending text of `kind`, passes
    // an unknown name on as an UnknownEntity token, or keeps text that is no reference as it is.
    i32 readReference(i32 c, XmlToken kind);
    // The first character from `c` on that is not a space, tab, line feed or carriage return.
    i32 skipWhitespace(i32 c);
    // Delivers everything before the first occurrence of `terminator` (1 to 4 units; later units
    // are not looked at) as `kind`, reading every character once; returns the character after the
    // terminator, or -1 when the input ends first.
    i32 readUntil(i32 c, const char16_t* terminator, XmlToken kind);
    // Delivers text up to the character `stop` as `kind`, expanding references; returns `stop`
    // (not consumed) or -1.
    i32 readTextUntil(i32 c, i32 stop, XmlToken kind);
    // Checks that `c` and the characters after it spell `literal`; returns the character after it.
    // Raises 0xE1050001 with `literal` as the expected text on the first mismatch.
    i32 expectLiteral(i32 c, const char16_t* literal);
    // Calls onUnexpected when `c` is not `expected`; either way returns the next character read.
    i32 expectChar(i32 c, i32 expected);

    DecodingTextSource decoding;   // over the caller's ByteSource, released by keepStream
    BufferedTextSource text;       // over `decoding`, not owning it; refill 4 until a declaration
                                   // (see "Reading ahead" below)
    char16_t token[TokenUnits + 1];
    u32 tokenLength;               // units in `token`
    u8 firstPiece;                 // the next delivered piece starts a token
    u8 readAhead;                  // ReadAhead bits; in what was padding, so the layout stays
    u32 line;                      // line feeds read so far
    u32 column;                    // characters read since the last line feed

public:
    // Set by the handler (XmlContentMode); read while attribute values are read and when the
    // current start tag ends; back to ContentNormal after each element read in mode 1 or 2.
    u32 contentMode;

private:
    XmlReader(const XmlReader&) = delete;
    XmlReader& operator=(const XmlReader&) = delete;

    i32 nextChar();
    i32 refillText();
    i32 refillAhead();
    i32 refillSmall();
    u32 takeBytes(u8* bytes, u32 count);
    void startReadingAhead();
    void decoderReplaced();
    void deliverToken(XmlToken kind, const char16_t* units, u32 length, u32 flags);
    void append(XmlToken kind, i32 c, u32 flags);
    void appendText(XmlToken kind, const char16_t* units, u32 count, u32 flags);
    void deliver(XmlToken kind, u32 flags);
    void deliverEmpty(XmlToken kind);

    i32 firstCharacter();
    i32 decodeLeadingBytes(u8* bytes, u32 count);
    i32 readCharData(i32 c);
    i32 readMarkup(i32 c);
    i32 readDeclaration(i32 c);
    i32 readProcessingInstruction(i32 c);
    i32 readXmlDeclaration(i32 c);
    i32 readStartTag(i32 c);
    i32 readValueCapturing(i32 c, XmlToken kind, char* encodingName);
    i32 readReferenceWith(i32 c, XmlToken kind, u32 flags);
    bool readsUtf16() const;
};

}  // namespace quorin
