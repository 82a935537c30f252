// XmlReader on hostile input: a gigabyte of text streamed from a generating source, a megabyte
// name, 100,000 attributes in one tag, a document cut at every byte, and random bytes under every
// decoder. The reader must finish (or raise one of its errors) without reading out of bounds and
// without holding more memory as the input grows.
#include "quorin/xml/xml_reader.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "quorin/errors/message_codes.h"
#include "tests/xml/xml_test_support.h"

#if defined(__linux__)
#include <sys/resource.h>
#endif

namespace quorin {
namespace {

using xmltest::raised;
using xmltest::RecordingReader;
using xmltest::StringSource;

// Checks the piece protocol of every token on the fly and keeps only counts, so that the handler
// itself holds nothing that grows with the input.
class PieceChecker : public XmlReader {
public:
    explicit PieceChecker(ByteSource& source, EncodingId id = EncodingUtf8) : XmlReader(source, id) {}

    bool onToken(XmlToken kind, const char16_t* text, u32 length, u32 flags) override {
        if (!text) {
            ++empty[kind];
            return true;
        }
        if (length > TokenUnits || text[length] != 0) ++faults;
        // FirstPiece exactly when the previous piece closed a token; the same kind until LastPiece.
        bool first = (flags & FirstPiece) != 0;
        if (kind != UnknownEntity) {
            if (first != !open || (open && kind != openKind)) ++faults;
            open = (flags & LastPiece) == 0;
            openKind = kind;
            if (!open) ++tokens[kind];
        }
        if (!(flags & LastPiece) && length != TokenUnits && kind != UnknownEntity) {
            // Only a full buffer, or the text before an unknown entity, is delivered unfinished.
            ++shortPieces;
        }
        units[kind] += length;
        return true;
    }

    using XmlReader::line;

    u64 units[17] = {};
    u64 tokens[17] = {};
    u64 empty[17] = {};
    u64 faults = 0;
    u64 shortPieces = 0;
    bool open = false;
    XmlToken openKind = CharData;
};

// `size` bytes: an XML declaration, then lines of plain text (no markup, no references) ending
// with CR LF; made up on the fly, never held in memory.
class GeneratedText : public ByteSource {
public:
    explicit GeneratedText(u64 size) : size_(size) {}

    u32 read(void* buffer, u32 size) override {
        static const std::string head = "<?xml version='1.0' encoding='UTF-8'?>";
        static const std::string line = "Lorem ipsum dolor sit amet, caf\xC3\xA9 na\xC3\xAFve \xE2\x82\xAC 12.5\r\n";
        u8* out = static_cast<u8*>(buffer);
        u32 n = 0;
        while (n < size && at_ < size_) {
            const std::string& piece = at_ < head.size() ? head : line;
            u64 within = at_ < head.size() ? at_ : (at_ - head.size()) % line.size();
            u64 take = std::min<u64>({piece.size() - within, size - n, size_ - at_});
            std::memcpy(out + n, piece.data() + within, take);
            n += static_cast<u32>(take);
            at_ += take;
        }
        return n;
    }
    void close() override {}

private:
    u64 size_;
    u64 at_ = 0;
};

long peakKilobytes() {
#if defined(__linux__)
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
#else
    return 0;
#endif
}

TEST(XmlReaderLimits, AGigabyteOfTextStreamsThroughTheFixedBuffer) {
    const u64 head = 38;        // the declaration
    const u64 lineBytes = 51;   // "Lorem ... 12.5\r\n": é and ï take two bytes, € three
    const u64 lineUnits = 46;   // without the CR
    const u64 lines = ((1ull << 30) - head) / lineBytes;
    GeneratedText source(head + lines * lineBytes);
    PieceChecker reader(source);
    long before = peakKilobytes();
    ASSERT_TRUE(reader.parse());
    long grown = peakKilobytes() - before;

    EXPECT_EQ(reader.faults, 0u);
    EXPECT_EQ(reader.shortPieces, 0u);
    EXPECT_EQ(reader.units[CharData], lines * lineUnits);
    EXPECT_EQ(reader.tokens[CharData], 2u);  // the empty one before the declaration, and the text
    EXPECT_EQ(reader.line, lines);
    EXPECT_LT(grown, 16 * 1024) << "peak memory grew by " << grown << " KB";
}

TEST(XmlReaderLimits, AMegabyteName) {
    const size_t length = 1u << 20;
    StringSource source("<" + std::string(length, 'n') + " a='1'>" + std::string(length, 'x'));
    PieceChecker reader(source);
    ASSERT_TRUE(reader.parse());
    EXPECT_EQ(reader.faults, 0u);
    EXPECT_EQ(reader.shortPieces, 0u);
    EXPECT_EQ(reader.units[StartTagName], length);
    EXPECT_EQ(reader.tokens[StartTagName], 1u);
    EXPECT_EQ(reader.tokens[AttrName], 1u);
    EXPECT_EQ(reader.units[CharData], length);
}

TEST(XmlReaderLimits, HundredThousandAttributesInOneTag) {
    std::string tag = "<a";
    for (int i = 0; i < 100000; ++i) tag += " n" + std::to_string(i) + (i % 3 ? "='v'" : i % 2 ? "=v" : "");
    tag += " />";
    StringSource source(tag);
    PieceChecker reader(source);
    ASSERT_TRUE(reader.parse());
    EXPECT_EQ(reader.faults, 0u);
    EXPECT_EQ(reader.tokens[AttrName], 100000u);
    EXPECT_EQ(reader.tokens[AttrValue] + reader.empty[AttrValue], 100000u);
    EXPECT_EQ(reader.empty[EmptyTagEnd], 1u);
}

TEST(XmlReaderLimits, ADocumentCutAtEveryByte) {
    const std::string document =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<!DOCTYPE a SYSTEM 'x.dtd'>\n<!-- note -->"
        "<?pi data?><a b='1' c=\"&amp;\" d=e f>t&lt;&#x41;&nbsp;\xC3\xA9<![CDATA[x]]><% s %><e/></a>";
    // Cuts inside these openings end where a literal or '=' is required and raise the syntax
    // error; everywhere else the reader stops quietly.
    auto syntaxExpected = [&](size_t cut) {
        size_t decl = document.find("?>");
        size_t comment = document.find("<!--"), cdata = document.find("<![CDATA[");
        return (cut >= 5 && cut < decl + 2) || (cut == comment + 3) || (cut > cdata + 2 && cut < cdata + 9);
    };
    for (size_t cut = 0; cut <= document.size(); ++cut) {
        std::string prefix = document.substr(0, cut);
        StringSource source(prefix);
        RecordingReader reader(source);
        SyncError error = raised([&] { reader.parse(); });
        u32 expected = syntaxExpected(cut) ? MsgXmlSyntax : 0;
        if (cut > 0 && static_cast<unsigned char>(document[cut - 1]) == 0xC3) expected = MsgUnexpectedEof;
        EXPECT_EQ(error.code, expected) << "cut at " << cut << ": " << prefix;
    }
}

TEST(XmlReaderLimits, RandomBytesUnderEveryDecoder) {
    const std::string alphabet = "<<>>/!?-[]&;#x'\"=%  \r\nabcXYZ09:_.\xC3\xA9\x80\xFF\xFE";
    const u32 allowed[] = {0, MsgXmlSyntax, MsgInvalidCharacterSequence, MsgUnexpectedEof};
    std::mt19937 random(2024);
    for (EncodingId id : std::vector<EncodingId>{EncodingUtf8, EncodingLatin1, EncodingUtf16Le, EncodingUtf16Be, 1252}) {
        for (int round = 0; round < 1500; ++round) {
            std::string bytes(random() % 200, '\0');
            for (char& b : bytes) b = alphabet[random() % alphabet.size()];
            StringSource source(bytes, 1 + random() % 7);
            PieceChecker reader(source, id);
            SyncError error = raised([&] { reader.parse(); });
            EXPECT_NE(std::find(std::begin(allowed), std::end(allowed), error.code), std::end(allowed))
                << "code " << std::hex << error.code << " for encoding " << std::dec << id;
            EXPECT_EQ(reader.faults, 0u);
            if (error.code == 0) EXPECT_FALSE(reader.open) << "a token was left without its last piece";
        }
    }
}

}  // namespace
}  // namespace quorin
