// XmlReader reading ahead: once the first markup shows that no declaration can open the document
// the reader decodes whole runs of bytes, and a decoder replaced during a handler call or by a
// later declaration still takes effect exactly where the reader stands, whatever the alignment of
// the runs and of the source's reads.
#include <gtest/gtest.h>

#include <string>

#include "quorin/errors/message_codes.h"
#include "tests/xml/xml_test_support.h"
#include "quorin/xml/xml_reader.h"

namespace quorin {
namespace {

using xmltest::raised;
using xmltest::RecordingReader;
using xmltest::StringSource;
using xmltest::utf16Bytes;

// Pads that put the switch point at every place of the first runs and windows, and sources that
// deliver everything or short pieces.
const size_t Steps[] = {0, 1, 5, 61};
const size_t MaxPad = 300;

TEST(XmlReaderAhead, ADecoderReplacedByTheHandlerDecodesWhatFollowsAtOnce) {
    for (size_t pad = 0; pad <= MaxPad; ++pad) {
        for (size_t step : Steps) {
            SCOPED_TRACE("pad " + std::to_string(pad) + ", step " + std::to_string(step));
            // UTF-8 up to <meta>, ISO-8859-1 after it (0xE9 alone is no UTF-8 character).
            std::string document = "<!DOCTYPE x>" + std::string(pad, 'a') + "<meta>\xE9t\xE9<b>\xE9</b>";
            StringSource source(document, step);
            RecordingReader reader(source);
            reader.handler = [](RecordingReader& r, const xmltest::Token& t) {
                if (t.kind == StartTagEnd && r.tokens.size() >= 2 && r.tokens[r.tokens.size() - 2].text == u"meta") {
                    r.decoding.setDecoder(EncodingLatin1);
                }
            };
            ASSERT_TRUE(reader.parse());
            EXPECT_EQ(reader.merged(), "DK(DOCTYPE) DB( x) " + (pad ? "CD(" + std::string(pad, 'a') + ") " : std::string()) +
                                           "ST(meta) SE CD(\xC3\xA9t\xC3\xA9) ST(b) SE CD(\xC3\xA9) EN(b)");
        }
    }
}

TEST(XmlReaderAhead, UnitsOfTwoBytesAreDecodedAgainToo) {
    for (size_t pad = 0; pad <= MaxPad; pad += 7) {
        for (size_t step : Steps) {
            SCOPED_TRACE("pad " + std::to_string(pad) + ", step " + std::to_string(step));
            // Little-endian with its mark up to <m>, big-endian after it.
            std::string document = utf16Bytes(u"<x/>" + std::u16string(pad, u'a') + u"<m>", false, true) +
                                   utf16Bytes(u"\u00E9\u4E2D<b/>", true, false);
            StringSource source(document, step);
            RecordingReader reader(source);
            reader.handler = [](RecordingReader& r, const xmltest::Token& t) {
                if (t.kind == StartTagEnd) r.decoding.setDecoder(EncodingUtf16Be);
            };
            ASSERT_TRUE(reader.parse());
            EXPECT_EQ(reader.merged(), "ST(x) ET " + (pad ? "CD(" + std::string(pad, 'a') + ") " : std::string()) +
                                           "ST(m) SE CD(\xC3\xA9\xE4\xB8\xAD) ST(b) ET");
        }
    }
}

TEST(XmlReaderAhead, ALaterDeclarationSwitchesRightAfterItsEnd) {
    for (size_t pad = 0; pad <= MaxPad; ++pad) {
        for (size_t step : Steps) {
            SCOPED_TRACE("pad " + std::to_string(pad) + ", step " + std::to_string(step));
            std::string document =
                "<a/>" + std::string(pad, ' ') + "<?xml version='1.0' encoding='ISO-8859-1'?>\xE9<b/>\xE9";
            StringSource source(document, step);
            RecordingReader reader(source);
            ASSERT_TRUE(reader.parse());
            EXPECT_EQ(reader.merged(), "ST(a) ET " + (pad ? "CD(" + std::string(pad, ' ') + ") " : std::string()) +
                                           "XT(xml) XN(version) XV(1.0)' XN(encoding) XV(ISO-8859-1)' "
                                           "CD(\xC3\xA9) ST(b) ET CD(\xC3\xA9)");
        }
    }
}

// Bytes read ahead are the document's: a parse after one that raised goes on right after the
// character the error stopped at.
TEST(XmlReaderAhead, AParseAfterAnErrorStartsWhereTheLastOneStopped) {
    StringSource source("<a>" + std::string(100, 'a') + "<!-x<b>\xC3\xA9</b>");
    RecordingReader reader(source);
    EXPECT_EQ(raised([&] { reader.parse(); }).code, MsgXmlSyntax);
    reader.tokens.clear();
    ASSERT_TRUE(reader.parse());
    EXPECT_EQ(reader.merged(), "ST(b) SE CD(\xC3\xA9) EN(b)");
}

}  // namespace
}  // namespace quorin
