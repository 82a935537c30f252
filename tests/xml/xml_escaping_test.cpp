// XML escaping: attribute and text escaping into a TextWriter, the character-reference encoder over
// 8-bit encoders (references, a reference that does not fit, broken pairs, ownership), and a
// bookmark file written with both through an EncodingTextSink and read back by the reader.
#include "quorin/xml/xml_char_ref_encoder.h"
#include "quorin/xml/xml_escaping.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "quorin/core/memory_stream.h"
#include "tests/core/scripted_streams.h"
#include "tests/xml/bookmark_outline.h"
#include "tests/xml/xml_test_support.h"
#include "quorin/text/encoding_text_sink.h"

namespace quorin {
namespace {

using fixtures::RecordingTextSink;
using xmltest::show;

// Runs the callable on a buffered writer and returns what reached the sink, turned into UTF-8 so
// that expectations can be byte literals. Without the flush, text still held in the writer's
// buffer would be missing from the result.
template <typename Write>
std::string written(Write write) {
    RecordingTextSink sink;
    TextWriter writer(sink);
    write(writer);
    writer.flush();
    return xmltest::utf8(sink.data);
}

TEST(XmlEscaping, AttributesWithUtf16Values) {
    struct Case {
        const char* name;
        const char16_t* value;
        const char* expected;
    };
    // The value picks its own delimiter: double quotes unless it contains one, else apostrophes,
    // and only then do inner apostrophes become &apos;. Ampersands are escaped in either form,
    // while < and > stay as they are. A null value writes the bare name, which differs from an
    // empty value's ="".
    const Case cases[] = {
        {"HREF", u"a\"b", " HREF='a\"b'"},
        {"T", u"it's", " T=\"it's\""},
        {"T", u"both \" and '", " T='both \" and &apos;'"},
        {"Q", u"a&b<c>d", " Q=\"a&amp;b<c>d\""},
        {"N", u"\u00E9\u20AC\U0001F600", " N=\"\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80\""},
        {"FOLDED", nullptr, " FOLDED"},
        {"E", u"", " E=\"\""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(written([&](TextWriter& w) { appendXmlAttribute(w, c.name, c.value); }), c.expected) << c.expected;
    }
}

TEST(XmlEscaping, AttributesWithNarrowValues) {
    EXPECT_EQ(written([](TextWriter& w) { appendXmlAttribute(w, "HREF", "x&y\"z"); }), " HREF='x&amp;y\"z'");
    EXPECT_EQ(written([](TextWriter& w) { appendXmlAttribute(w, "A", "'&'"); }), " A=\"'&amp;'\"");
    EXPECT_EQ(written([](TextWriter& w) { appendXmlAttribute(w, "B", "\xE9"); }), " B=\"\xC3\xA9\"");  // byte b is unit b
    // The cast selects the narrow overload; a bare nullptr would fit the UTF-16 one equally well.
    EXPECT_EQ(written([](TextWriter& w) { appendXmlAttribute(w, "C", static_cast<const char*>(nullptr)); }), " C");
    EXPECT_EQ(written([](TextWriter& w) { appendXmlAttribute(w, "D", ""); }), " D=\"\"");
}

TEST(XmlEscaping, Text) {
    // Text follows other rules than attributes: < is escaped, both quotes stay raw, a lone \n
    // becomes \r\n and U+00A0 becomes &nbsp;. The > stays raw in both.
    EXPECT_EQ(written([](TextWriter& w) { appendXmlText(w, u"a\nb & <c> \"d\" 'e'\u00A0f"); }),
              "a\r\nb &amp; &lt;c> \"d\" 'e'&nbsp;f");
    EXPECT_EQ(written([](TextWriter& w) { appendXmlText(w, u""); }), "");
    EXPECT_EQ(written([](TextWriter& w) { appendXmlText(w, nullptr); }), "");
}

// One encode step with `room` bytes; returns the bytes written and sets `consumed`.
std::string encodeStep(Encoder& encoder, const std::u16string& text, size_t room, ConvertStatus& status,
                       size_t& consumed) {
    // The extra byte past the room is a guard. The encoder is given the end of the room as its
    // limit, so a changed guard means it wrote too far.
    std::vector<u8> bytes(room + 1, 0xFE);
    const char16_t* in = text.data();
    u8* out = bytes.data();
    // The encoder advances both in and out, so their distances from the starts give the units
    // consumed and the bytes written.
    status = encoder.encode(in, text.data() + text.size(), out, bytes.data() + room);
    EXPECT_EQ(bytes[room], 0xFE) << "wrote beyond the room";
    consumed = static_cast<size_t>(in - text.data());
    return std::string(reinterpret_cast<char*>(bytes.data()), static_cast<size_t>(out - bytes.data()));
}

TEST(XmlCharRefEncoder, WritesUnrepresentableCharactersAsReferences) {
    XmlCharRefEncoder ascii(encoderForId(EncodingAscii));
    EXPECT_STREQ(ascii.name(), "US-ASCII");
    ConvertStatus status;
    size_t consumed;
    EXPECT_EQ(encodeStep(ascii, u"a\u00E9b\U0001F600c\u4E00", 64, status, consumed),
              "a&#xE9;b&#x1F600;c&#x4E00;");
    EXPECT_EQ(status, ConvertStatus::Done);
    // Counted in UTF-16 units, not characters: five single units plus the two of U+1F600.
    EXPECT_EQ(consumed, 7u);
    // A lone low surrogate is a character like any other.
    EXPECT_EQ(encodeStep(ascii, u"\xDC00", 64, status, consumed), "&#xDC00;");

    XmlCharRefEncoder cp1252(encoderForId(1252));
    // Only U+0100 becomes a reference, since windows-1252 has its own bytes for the euro sign
    // (0x80) and é (0xE9). The wrapper steps in just where the inner encoder has no byte.
    EXPECT_EQ(encodeStep(cp1252, u"\u20AC\u0100\u00E9", 64, status, consumed), "\x80&#x100;\xE9");
    XmlCharRefEncoder utf8(encoderForId(EncodingUtf8));
    EXPECT_EQ(encodeStep(utf8, u"\u00E9", 64, status, consumed), "\xC3\xA9");
}

TEST(XmlCharRefEncoder, AReferenceThatDoesNotFitIsNotWritten) {
    XmlCharRefEncoder ascii(encoderForId(EncodingAscii));
    ConvertStatus status;
    size_t consumed;
    // Room for 'a' and five of the six bytes of "&#xE9;".
    EXPECT_EQ(encodeStep(ascii, u"a\u00E9b", 6, status, consumed), "a");
    EXPECT_EQ(status, ConvertStatus::OutputFull);
    EXPECT_EQ(consumed, 1u);  // at the character
    // The reference fills the six bytes exactly and is written; the status is still OutputFull
    // because b is left over.
    EXPECT_EQ(encodeStep(ascii, u"\u00E9b", 6, status, consumed), "&#xE9;");
    EXPECT_EQ(status, ConvertStatus::OutputFull);
    EXPECT_EQ(consumed, 1u);
    // "&#x1F600;" needs nine bytes. With eight, neither half of the pair is consumed, so a caller
    // can empty its buffer and retry from the same position without losing or splitting the
    // character.
    EXPECT_EQ(encodeStep(ascii, u"\U0001F600", 8, status, consumed), "");
    EXPECT_EQ(status, ConvertStatus::OutputFull);
    EXPECT_EQ(consumed, 0u);
}

TEST(XmlCharRefEncoder, BrokenPairsReportTheStatusOfCombineSurrogates) {
    XmlCharRefEncoder ascii(encoderForId(EncodingAscii));
    ConvertStatus status;
    size_t consumed;
    // A high surrogate at the end of the input may be completed by the next call, so it is left
    // unconsumed and the position stays on it.
    EXPECT_EQ(encodeStep(ascii, u"ab\xD83D", 64, status, consumed), "ab");
    EXPECT_EQ(status, ConvertStatus::Incomplete);
    EXPECT_EQ(consumed, 2u);
    // Here the next unit, x, cannot complete the pair. Both units are passed over, so a caller
    // that goes on resumes at y.
    EXPECT_EQ(encodeStep(ascii, u"a\xD83Dxy", 64, status, consumed), "a");
    EXPECT_EQ(status, ConvertStatus::InvalidSequence);
    EXPECT_EQ(consumed, 3u);  // after both units
}

TEST(XmlCharRefEncoder, OwnsItsInnerEncoderOnlyWhenGivenAPointer) {
    // Reports its own destruction through a flag outside the object, which can still be read once
    // the encoder is gone.
    struct Tracked : SingleByteEncoder {
        explicit Tracked(bool* destroyed) : SingleByteEncoder(0x7F), destroyed(destroyed) {}
        ~Tracked() override { *destroyed = true; }
        bool* destroyed;
    };
    bool destroyed = false;
    { XmlCharRefEncoder owning(new Tracked(&destroyed)); }
    EXPECT_TRUE(destroyed);

    destroyed = false;
    // This encoder lives on the stack, so a wrapper that deleted it would be undefined behaviour.
    // The flag is declared before it and therefore outlives it, which its destructor relies on at
    // the end of the test.
    Tracked kept(&destroyed);
    {
        XmlCharRefEncoder borrowing(kept);
        EXPECT_EQ(borrowing.inner, &kept);
        EXPECT_EQ(borrowing.owned, nullptr);
    }
    EXPECT_FALSE(destroyed);
}

TEST(XmlCharRefEncoder, InsideAnEncodingTextSink) {
    MemoryStream memory;
    EncodingTextSink sink(&memory, EncodingAscii, keepStream);
    sink.replaceCodec(new XmlCharRefEncoder(encoderForId(EncodingAscii)), destroyStream);
    // Enough references to fill the sink's 512-byte buffer several times over.
    std::u16string text;
    std::string expected;
    // Each round gives 7 bytes, 2100 in all. As 7 does not divide 512, buffer ends fall inside
    // references, and the sink has to empty its buffer and offer the same character again.
    for (int i = 0; i < 300; ++i) {
        text += u"x\u00E9";
        expected += "x&#xE9;";
    }
    sink.write(text.data(), static_cast<u32>(text.size()));
    // The sink is neither flushed nor destroyed before this, so write itself has to deliver
    // everything to the stream.
    std::string bytes(memory.size(), '\0');
    static_cast<ByteSource&>(memory).read(&bytes[0], memory.size());
    EXPECT_EQ(bytes, expected);
}

// ---- Round trip -------------------------------------------------------------------------------------

TEST(XmlEscaping, SupplementaryCharactersSurviveEveryWriterBufferBoundary) {
    // The pair lands on each position of the writer's 128-unit buffer in turn.
    for (size_t pad = 0; pad < 2 * TextWriter::BufferUnits; ++pad) {
        // The three units of "<t>" come first, so at pad 124 the pair would take the last unit of
        // one buffer and the first of the next. The < and é after it meet the same boundary at
        // slightly smaller pads.
        std::u16string text = std::u16string(pad, u'x') + u"\U0001F600<\u00E9>";
        MemoryStream memory;
        {
            EncodingTextSink sink(&memory, EncodingAscii, keepStream);
            sink.replaceCodec(new XmlCharRefEncoder(encoderForId(EncodingAscii)), destroyStream);
            TextWriter writer(sink);
            writer.writeNarrow("<t>");
            appendXmlText(writer, text.c_str());
            writer.writeNarrow("</t>");
            // Pushes the writer's remainder into the sink, and the block then ends the sink's
            // life, before the reader takes the bytes from the same stream.
            writer.flush();
        }
        xmltest::RecordingReader reader(memory, EncodingAscii);
        ASSERT_TRUE(reader.parse());
        ASSERT_EQ(reader.charData(), text) << "padding " << pad;
    }
}

struct Attribute {
    const char* name;
    const char16_t* value;  // null: no value
};

// One entry of a flat list in document order, where depth counts the folders around it. An entry
// may be at most one level deeper than the one before, and only right after an H3, because the
// writing loop opens a list for H3 entries alone.
struct Item {
    int depth;
    const char* element;  // "H3" or "A"
    const char16_t* title;
    std::vector<Attribute> attributes;
};

TEST(XmlEscaping, ABookmarkFileWrittenAsAsciiReadsBackTheSame) {
    // The entries cover the escaping cases together: both kinds of quote in one value, missing and
    // empty values, a line break, and text that already reads "&amp;". That last one must be
    // written as "&amp;amp;" to come back unchanged.
    const std::vector<Item> items = {
        {0, "H3", u"Caf\u00E9 & <Bars>", {{"ADD_DATE", u"1"}, {"FOLDED", nullptr}}},
        {1, "A", u"Tom & \"Jerry's\" <b> \u00A0 \u65E5\u672C \U0001F600", {{"HREF", u"http://x/?a=1&b=\"2\""}, {"TAGS", u"it's"}}},
        {1, "A", u"both quotes", {{"HREF", u"javascript:f(\"a\",'b')"}, {"ICON", u""}}},
        {1, "H3", u"\u0395\u03BB\u03BB\u03B7\u03BD\u03B9\u03BA\u03AC", {{"ADD_DATE", u"2"}}},
        {2, "A", u"line\nbreak &amp; more", {{"HREF", u"http://\u00FCber.example/\u20AC"}}},
        {0, "A", u"plain", {{"HREF", u"http://example.com/"}}},
    };

    MemoryStream memory;
    {
        EncodingTextSink sink(&memory, EncodingAscii, keepStream);
        sink.replaceCodec(new XmlCharRefEncoder(encoderForId(EncodingAscii)), destroyStream);
        TextWriter writer(sink);
        // Markup goes through writeNarrow as it stands; titles and attribute values go through the
        // append functions, which do the escaping.
        writer.writeNarrow("<!DOCTYPE NETSCAPE-Bookmark-file-1>");
        writer.endLine();
        writer.writeNarrow("<META");
        appendXmlAttribute(writer, "HTTP-EQUIV", "Content-Type");
        appendXmlAttribute(writer, "CONTENT", "text/html; charset=US-ASCII");
        writer.writeNarrow(">");
        writer.endLine();
        writer.writeNarrow("<TITLE>");
        appendXmlText(writer, u"Bookmarks & more");
        writer.writeNarrow("</TITLE>");
        writer.endLine();
        writer.writeNarrow("<DL><p>");
        writer.endLine();
        int depth = 0;
        for (size_t i = 0; i < items.size(); ++i) {
            const Item& item = items[i];
            // Closes the lists left open by deeper entries. Before "plain", at depth 0, the
            // running depth is 2, so two lists are closed.
            for (; depth > item.depth; --depth) {
                writer.writeNarrow("</DL><p>");
                writer.endLine();
            }
            writer.writeNarrow("<DT><");
            writer.writeNarrow(item.element);
            for (const Attribute& a : item.attributes) appendXmlAttribute(writer, a.name, a.value);
            writer.putChar('>');
            appendXmlText(writer, item.title);
            writer.writeNarrow("</");
            writer.writeNarrow(item.element);
            writer.putChar('>');
            writer.endLine();
            if (std::string(item.element) == "H3") {
                writer.writeNarrow("<DL><p>");
                writer.endLine();
                // Counts the list just opened for this folder, so a folder without entries is also
                // closed by the next item at its level.
                ++depth;
            }
        }
        // The outermost list is not counted in depth, hence >= 0: the items end at depth 0 and one
        // closing tag is still written.
        for (; depth >= 0; --depth) {
            writer.writeNarrow("</DL><p>");
            writer.endLine();
        }
        writer.flush();
    }

    std::string bytes(memory.size(), '\0');
    static_cast<ByteSource&>(memory).read(&bytes[0], memory.size());
    // The bytes are taken as unsigned char because a signed char of 0x80 or more would be negative
    // and pass the comparison.
    for (unsigned char b : bytes) ASSERT_LT(b, 0x80) << "the file is pure US-ASCII";
    // The surrogate pair must become one reference to the whole character, not one for each half.
    EXPECT_NE(bytes.find("&#x1F600;"), std::string::npos);

    // What the reader must give back: the same titles and attribute values.
    std::string expected = "title \"Bookmarks & more\"\n";
    for (const Item& item : items) {
        // Two spaces of indent per level, so a wrong nesting in the file shows up as a difference
        // in the outline.
        expected += std::string(2 * item.depth, ' ') + (std::string(item.element) == "H3" ? "folder" : "link");
        expected += " \"" + show(item.title) + "\"";
        for (const Attribute& a : item.attributes) {
            expected += std::string(" ") + a.name;
            // A null value leaves the name alone, while an empty one still gives the equals sign,
            // as in "ICON=", so the two stay distinct after the round trip.
            if (a.value) expected += "=" + xmltest::utf8(a.value);
        }
        expected += "\n";
    }
    xmltest::StringSource source(bytes);
    xmltest::BookmarkOutline reader(source, EncodingAscii);
    ASSERT_TRUE(reader.parse());
    EXPECT_EQ(reader.outline, expected);
}

}  // namespace
}  // namespace quorin
