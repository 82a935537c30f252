// The reader against expat as an outside oracle: for well-formed documents, the element names,
// attribute names and values, character data (CDATA included), comments, processing instructions
// and skipped entities that XmlReader delivers equal what expat reports for the same bytes. The
// documents are the XML fixtures and a few hundred generated ones in UTF-8 (with and without a
// byte-order mark), UTF-16 of both byte orders, ISO-8859-1 and windows-1252. Where the reader
// differs from a conforming processor by design (carriage returns, unknown entities, attribute
// values), a separate test shows both answers. Built where expat is linked (natively).
#if defined(QUORIN_HAVE_EXPAT)

#include <expat.h>
#include <gtest/gtest.h>

#include <strings.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/xml/xml_test_support.h"

namespace quorin {
namespace {

using xmltest::readFixture;
using xmltest::RecordingReader;
using xmltest::StringSource;
using xmltest::utf16;
using xmltest::utf16Bytes;
using xmltest::utf8;

// One string per event, marked by its first letter: S start tag, A attribute as name=value, E end
// tag, T text, C comment, P processing instruction, K skipped entity. Both sides must build these
// strings in exactly the same way, since they are compared as text.
typedef std::vector<std::string> Events;

// Code page 1252 from 0x80 to 0x9F (0: undefined); every other byte is its own code point.
const char16_t k1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

// ---- Expat's side -------------------------------------------------------------------------------------

struct ExpatRun {
    Events events;
    // Character data gathered since the last event. Parsers may cut text at different places, so
    // only whole runs are compared.
    std::string text;
    int depth = 0;
    // Every handler that adds an event calls this first, so that text keeps its place before the
    // event. An empty run adds nothing, so an empty CDATA section leaves no trace.
    void flush() {
        if (!text.empty()) events.push_back("T " + text);
        text.clear();
    }
};

void XMLCALL expatStart(void* data, const XML_Char* name, const XML_Char** attributes) {
    auto* run = static_cast<ExpatRun*>(data);
    run->flush();
    run->events.push_back(std::string("S ") + name);
    // Expat passes names and values in turn, ended by a null pointer, hence the step of two.
    for (; *attributes; attributes += 2) run->events.push_back(std::string("A ") + attributes[0] + "=" + attributes[1]);
    ++run->depth;
}

void XMLCALL expatEnd(void* data, const XML_Char* name) {
    auto* run = static_cast<ExpatRun*>(data);
    run->flush();
    run->events.push_back(std::string("E ") + name);
    --run->depth;
}

// Expat may call this several times for one run of text, and the text is not null-terminated, so
// the length must be used. Text outside the root element is left out, as on the reader's side.
void XMLCALL expatText(void* data, const XML_Char* text, int length) {
    auto* run = static_cast<ExpatRun*>(data);
    if (run->depth > 0) run->text.append(text, static_cast<size_t>(length));
}

void XMLCALL expatComment(void* data, const XML_Char* text) {
    auto* run = static_cast<ExpatRun*>(data);
    run->flush();
    run->events.push_back(std::string("C ") + text);
}

void XMLCALL expatInstruction(void* data, const XML_Char* target, const XML_Char* content) {
    auto* run = static_cast<ExpatRun*>(data);
    run->flush();
    // An instruction without data ends in a space after its target; readerEvents joins the two
    // parts in the same way.
    run->events.push_back(std::string("P ") + target + " " + content);
}

void XMLCALL expatSkipped(void* data, const XML_Char* name, int parameterEntity) {
    auto* run = static_cast<ExpatRun*>(data);
    // Only general entities have a K event; parameter entities have no counterpart in
    // readerEvents.
    if (parameterEntity) return;
    run->flush();
    run->events.push_back(std::string("K ") + name);
}

// Expat calls this for an encoding it does not know itself. Any name but windows-1252 returns an
// error, which makes the parse fail.
int XMLCALL expatEncoding(void*, const XML_Char* name, XML_Encoding* info) {
    if (strcasecmp(name, "windows-1252") != 0) return XML_STATUS_ERROR;
    for (int b = 0; b < 256; ++b) info->map[b] = b;
    // Byte 0x80 maps to U+20AC; 0x81 has 0 in the table and becomes -1, which tells expat that the
    // byte is invalid. No convert function is needed as every character is one byte.
    for (int i = 0; i < 32; ++i) info->map[0x80 + i] = k1252High[i] ? k1252High[i] : -1;
    info->data = nullptr;
    info->convert = nullptr;
    info->release = nullptr;
    return XML_STATUS_OK;
}

Events expatEvents(const std::string& bytes) {
    ExpatRun run;
    XML_Parser parser = XML_ParserCreate(nullptr);
    XML_SetUserData(parser, &run);
    XML_SetElementHandler(parser, expatStart, expatEnd);
    XML_SetCharacterDataHandler(parser, expatText);
    XML_SetCommentHandler(parser, expatComment);
    XML_SetProcessingInstructionHandler(parser, expatInstruction);
    XML_SetSkippedEntityHandler(parser, expatSkipped);
    XML_SetUnknownEncodingHandler(parser, expatEncoding, nullptr);
    // The whole document goes in as one final buffer, so expat also checks that it is complete.
    bool ok = XML_Parse(parser, bytes.data(), static_cast<int>(bytes.size()), 1) == XML_STATUS_OK;
    // The error code and line belong to the parser, so they have to be read before it is freed.
    EXPECT_TRUE(ok) << "expat: " << XML_ErrorString(XML_GetErrorCode(parser)) << " at line "
                    << XML_GetCurrentLineNumber(parser);
    XML_ParserFree(parser);
    run.flush();
    return run.events;
}

// ---- The reader's side, in the same terms ---------------------------------------------------------------

Events readerEvents(const std::string& bytes) {
    // Small reads make tokens cross read boundaries, while expat gets the same bytes in one piece.
    StringSource source(bytes, 7);
    RecordingReader reader(source, EncodingUtf8);
    EXPECT_TRUE(reader.parse());
    Events events;
    // An item may arrive in pieces, which pending joins until the last one. The target of an
    // instruction waits in its own string until the data follows.
    std::string text, name, pending, target;
    std::vector<std::string> attributes, open;
    int depth = 0;
    bool inTag = false;
    auto flush = [&] {
        if (!text.empty()) events.push_back("T " + text);
        text.clear();
    };
    for (const xmltest::Token& t : reader.tokens) {
        // Expat sends CDATA to the same handler as other text, so both kinds go into one run here.
        if (t.kind == CharData || t.kind == CDataText) {
            if (depth > 0) text += utf8(t.text);
            continue;
        }
        if (t.kind == UnknownEntity) {
            // Inside a tag expat drops an undeclared entity from the value.
            if (!inTag) {
                flush();
                events.push_back("K " + utf8(t.text));
            }
            // This leaves pending alone: for b='x&nbsp;y' the "x" already gathered stays, "y" is
            // added to it, and the value becomes "xy" as with expat.
            continue;
        }
        pending += utf8(t.text);
        // A token without text also completes its item, so an attribute without a value still gets
        // its event.
        if (!t.null && !(t.flags & LastPiece)) continue;
        switch (t.kind) {
        case StartTagName:
            flush();
            name = pending;
            attributes.clear();
            inTag = true;
            break;
        case AttrName:
            attributes.push_back("A " + pending + "=");
            break;
        case AttrValue:
            attributes.back() += pending;
            break;
        case StartTagEnd:
        // The S event waits until here because expat reports a start tag together with its
        // attributes. An empty tag gives S and E, as expat does, and leaves the depth unchanged.
        case EmptyTagEnd:
            events.push_back("S " + name);
            events.insert(events.end(), attributes.begin(), attributes.end());
            inTag = false;
            if (t.kind == EmptyTagEnd) {
                events.push_back("E " + name);
            } else {
                ++depth;
            }
            break;
        case EndTagName:
            flush();
            events.push_back("E " + pending);
            --depth;
            break;
        case CommentText:
            flush();
            events.push_back("C " + pending);
            break;
        case PiText:
            // An instruction comes as two items, target and then data. An empty target string
            // means that this item is the target, so it must be cleared after each instruction.
            if (target.empty()) {
                target = pending;
            } else {
                flush();
                events.push_back("P " + target + " " + pending);
                target.clear();
            }
            break;
        default:
            break;
        }
        pending.clear();
    }
    flush();
    return events;
}

std::string joined(const Events& events) {
    std::string out;
    for (const std::string& e : events) out += e + "\n";
    return out;
}

void expectSameEvents(const std::string& bytes, const std::string& what) {
    EXPECT_EQ(joined(readerEvents(bytes)), joined(expatEvents(bytes))) << what;
}

// ---- Documents ------------------------------------------------------------------------------------------

TEST(XmlReaderOracle, Fixtures) {
    for (const char* name : {"catalog-utf8.xml", "catalog-latin1.xml", "catalog-1252.xml"}) {
        expectSameEvents(readFixture(name), name);
    }
    std::string text = readFixture("catalog-utf8.xml");
    // The declaration has to name the encoding the bytes are about to get. Only the first "UTF-8"
    // in the text is replaced.
    text.replace(text.find("UTF-8"), 5, "UTF-16");
    for (bool bigEndian : {false, true}) {
        expectSameEvents(utf16Bytes(utf16(text), bigEndian, true), bigEndian ? "UTF-16-BE" : "UTF-16-LE");
    }
}

// Well-formed documents made up at random from names, attributes, references, CDATA, comments,
// processing instructions and CR LF line ends, in one of the encodings.
class DocumentMaker {
public:
    // The order matters: forms up to Utf16Be can carry any character, forms from Utf16Le on always
    // get a declaration, and the names in make() are indexed by these values.
    enum Form { Utf8, Utf8Mark, Utf16Le, Utf16Be, Latin1, Cp1252 };

    explicit DocumentMaker(unsigned seed) : random_(seed) {}

    std::string make(Form form) {
        form_ = form;
        std::u16string doc;
        static const char* const names[] = {"UTF-8", "UTF-8", "UTF-16", "UTF-16", "ISO-8859-1", "windows-1252"};
        // Only UTF-8 may go undeclared, being the default of XML; the single-byte forms could not
        // be recognised without a declaration.
        bool declared = form >= Utf16Le || pick(2);
        if (declared) doc += u"<?xml version=\"1.0\" encoding=\"" + utf16(names[form]) + u"\"?>" + lineEnd();
        // With an external DTD that is not read, an undeclared entity is no well-formedness error
        // and expat reports it as skipped. Without one, expat would reject the document, so this
        // flag is handed down to text().
        bool external = pick(2);
        if (external) doc += u"<!DOCTYPE root SYSTEM \"root.dtd\">" + lineEnd();
        if (pick(3) == 0) doc += comment() + lineEnd();
        element(doc, 0, external);
        doc += lineEnd();
        if (pick(3) == 0) doc += instruction();
        return encode(doc, form);
    }

private:
    unsigned pick(unsigned n) { return random_() % n; }

    std::u16string lineEnd() { return pick(2) ? u"\r\n" : u"\n"; }

    // Characters this document's encoding can carry literally.
    std::u16string literal() {
        // "<" and "&" are missing because they would start markup. Callers remove what is not
        // allowed in their own place, such as a quote or a question mark.
        static const std::u16string ascii = u"abcxyzABC019 .,;:!?-_/=()*+'\"%$#@~|{}>";
        static const std::u16string latin = u"\u00E9\u00DF\u00FC\u00A9\u00BD\u00AB\u00BB\u00A0\u00C6";
        static const std::u16string extra1252 = u"\u20AC\u201C\u201D\u2014\u0160\u0153";
        static const std::u16string wide = u"\u65E5\u672C\u8A9E\u0395\u03BB\u0436\u044F\uFFFD\u3042";
        std::u16string pool = ascii + latin;
        if (form_ == Cp1252) pool += extra1252;
        if (form_ <= Utf16Be) pool += extra1252 + wide;
        // This is a surrogate pair, two units long, which is why the function returns a string.
        // Everything in the pool is a single unit and can be picked by index.
        if (form_ <= Utf16Be && pick(20) == 0) return u"\U0001F600";
        return std::u16string(1, pool[pick(static_cast<unsigned>(pool.size()))]);
    }

    std::u16string reference() {
        // References may name characters the encoding lacks, such as U+20AC in ISO-8859-1. There
        // is no &#13; here, because the two parsers treat it differently.
        static const char16_t* const refs[] = {u"&amp;", u"&lt;", u"&gt;", u"&quot;", u"&apos;", u"&#xE9;",
                                               u"&#233;", u"&#x1F600;", u"&#10;", u"&#9;", u"&#x20AC;", u"&#65;"};
        return refs[pick(sizeof refs / sizeof *refs)];
    }

    // Names have one to six characters; digits, "-", "." and U+00B7 may not come first. The
    // letters offered cannot spell a predefined entity such as "amp" or "lt", so an entity made
    // from a name is always undeclared.
    std::u16string name() {
        std::u16string first = u"abcdefghXYZ_:\u00E9\u00C6";
        std::u16string rest = u"abcxyz0123456789-._:\u00B7\u00FC";
        if (form_ <= Utf16Be) {
            first += u"\u65E5\u03A9\u0436";
            rest += u"\u672C\u03BB";
        }
        std::u16string n(1, first[pick(static_cast<unsigned>(first.size()))]);
        for (unsigned i = pick(6); i > 0; --i) n += rest[pick(static_cast<unsigned>(rest.size()))];
        return n;
    }

    std::u16string text(bool external) {
        std::u16string t;
        for (unsigned i = pick(12); i > 0; --i) {
            switch (pick(10)) {
            case 0: t += reference(); break;
            case 1: t += lineEnd(); break;
            case 2: if (external) t += u"&" + name() + u";"; break;
            default: {
                std::u16string c = literal();
                // The sequence "]]>" is not allowed in text and would end a CDATA section early,
                // so ">" is not added after "]".
                if (c != u">" || t.empty() || t.back() != ']') t += c;
            }
            }
        }
        return t;
    }

    std::u16string comment() {
        std::u16string body;
        for (unsigned i = pick(10); i > 0; --i) {
            std::u16string c = literal();
            // A comment may not contain "--" or end in "-".
            if (c == u"-") c = u"=";
            body += c;
        }
        return u"<!--" + body + u"-->";
    }

    std::u16string instruction() {
        // The prefix keeps the target away from the reserved name "xml".
        std::u16string target = u"pi" + name();
        std::u16string data;
        for (unsigned i = pick(8); i > 0; --i) {
            std::u16string c = literal();
            // Without "?" the data cannot contain the closing "?>" too early.
            if (c != u"?") data += c;
        }
        return u"<?" + target + (data.empty() ? u"" : u" " + data) + u"?>";
    }

    // Tabs and line feeds occur only as references, since expat turns literal ones into spaces and
    // the reader keeps them. The double quote is left out because element() uses it as the
    // delimiter.
    std::u16string value() {
        std::u16string v;
        for (unsigned i = pick(10); i > 0; --i) {
            if (pick(4) == 0) {
                v += reference();
            } else {
                std::u16string c = literal();
                if (c != u"\"") v += c;
            }
        }
        return v;
    }

    void element(std::u16string& doc, int depth, bool external) {
        std::u16string n = name();
        doc += u"<" + n;
        std::vector<std::u16string> used;
        for (unsigned i = pick(4); i > 0; --i) {
            std::u16string a = name();
            bool duplicate = false;
            for (const auto& u : used) duplicate = duplicate || u == a;
            // Two attributes of the same name would make the document ill-formed.
            if (duplicate) continue;
            used.push_back(a);
            doc += (pick(2) ? u" " : u"  ") + a + (pick(3) ? u"=" : u" = ") + u"\"" + value() + u"\"";
        }
        // This ends the recursion: the root has depth 0, and an element at depth 5 is always an
        // empty tag.
        if (depth > 4 || pick(5) == 0) {
            doc += pick(2) ? u"/>" : u" />";
            return;
        }
        doc += u">";
        for (unsigned i = pick(5); i > 0; --i) {
            switch (pick(7)) {
            case 0: element(doc, depth + 1, external); break;
            // References in a CDATA section are plain text, and the "<&" at its end checks that
            // markup characters are too. No entities are asked for here.
            case 1: doc += u"<![CDATA[" + text(false) + u"<&]]>"; break;
            case 2: doc += comment(); break;
            case 3: doc += instruction(); break;
            default: doc += text(external);
            }
        }
        doc += u"</" + n + (pick(4) ? u">" : u" >");
    }

    static std::string encode(const std::u16string& doc, Form form) {
        switch (form) {
        case Utf8: return utf8(doc);
        case Utf8Mark: return "\xEF\xBB\xBF" + utf8(doc);
        case Utf16Le: return utf16Bytes(doc, false, true);
        case Utf16Be: return utf16Bytes(doc, true, true);
        default: break;
        }
        std::string bytes;
        for (char16_t unit : doc) {
            // Below 0x80 and from 0xA0 to 0xFF, both single-byte encodings use the code point as
            // the byte.
            if (unit < 0x80 || (unit >= 0xA0 && unit <= 0xFF)) {
                bytes += static_cast<char>(unit);
                continue;
            }
            // The table is searched backwards: U+20AC stands at index 0 and becomes 0x80. A unit
            // found nowhere would be dropped, so literal() and name() offer only characters that
            // the form can carry.
            for (int i = 0; i < 32; ++i) {
                if (k1252High[i] == unit) bytes += static_cast<char>(0x80 + i);
            }
        }
        return bytes;
    }

    std::mt19937 random_;
    Form form_ = Utf8;
};

TEST(XmlReaderOracle, GeneratedDocumentsInEveryEncoding) {
    // The fixed seed keeps the generator's sequence the same from run to run.
    DocumentMaker maker(1321);
    for (int round = 0; round < 400; ++round) {
        auto form = static_cast<DocumentMaker::Form>(round % 6);
        std::string bytes = maker.make(form);
        expectSameEvents(bytes, "document " + std::to_string(round) + ":\n" + bytes);
        // The message holds the whole document, so the first mismatch is enough.
        if (HasFailure()) break;
    }
}

TEST(XmlReaderOracle, DocumentedDifferences) {
    // Carriage returns: expat turns a lone CR (and &#13;) into a line feed; the reader drops them.
    const std::string crs = "<a>x\ry&#13;z</a>";
    // The literal CR becomes a line feed, while the one written as &#13; reaches expat's text as a
    // carriage return.
    EXPECT_EQ(joined(expatEvents(crs)), "S a\nT x\ny\rz\nE a\n");
    EXPECT_EQ(joined(readerEvents(crs)), "S a\nT xyz\nE a\n");
    // Attribute values: expat normalises literal tabs and line feeds to spaces; the reader keeps them.
    const std::string values = "<a b='1\t2\n3'/>";
    EXPECT_EQ(joined(expatEvents(values)), "S a\nA b=1 2 3\nE a\n");
    EXPECT_EQ(joined(readerEvents(values)), "S a\nA b=1\t2\n3\nE a\n");
    // Unknown entities: both report one in content (expat as skipped); in a value, expat drops it
    // and the reader delivers it as a token of its own.
    const std::string entities = "<!DOCTYPE a SYSTEM 'a.dtd'><a b='x&nbsp;y'>p&nbsp;q</a>";
    EXPECT_EQ(joined(expatEvents(entities)), "S a\nA b=xy\nT p\nK nbsp\nT q\nE a\n");
    // The lists are equal because readerEvents leaves out entities inside a tag. The raw tokens
    // below show the difference: the value comes as "x", then the entity, then "y".
    EXPECT_EQ(joined(readerEvents(entities)), "S a\nA b=xy\nT p\nK nbsp\nT q\nE a\n");
    StringSource source(entities);
    RecordingReader reader(source);
    reader.parse();
    EXPECT_NE(reader.pieces().find("AV(x)/5 UE(nbsp) AV(y)/6"), std::string::npos) << reader.pieces();
}

}  // namespace
}  // namespace quorin

#endif  // QUORIN_HAVE_EXPAT
