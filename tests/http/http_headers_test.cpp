// HTTP header collections: canonical names, the well-known table, custom names per collection,
// entries and look-ups, header lines with folding, header blocks read from a stream (over-long
// lines included), the three writers and deep copies.
#include <gtest/gtest.h>

#include <cctype>
#include <cstring>
#include <fstream>
#include <string>
#include <vector>

#include "quorin/core/buffered_byte_streams.h"
#include "quorin/core/memory_stream.h"
#include "quorin/http/http_headers.h"

namespace quorin {
namespace {

// Fills a buffer eight bytes larger than the capacity with '#' before the call, so that a write at
// out[capacity] shows. The returned text ends at the NUL that canonicalHeaderName puts there, and
// `stop` becomes the count of raw characters it took. `capacity` must stay below the size of
// `out`, or the check itself would read outside it.
std::string canonical(const char* raw, size_t* stop = nullptr, u32 capacity = HttpHeaderNameCapacity) {
    char out[HttpHeaderNameCapacity + 8];
    memset(out, '#', sizeof out);
    const char* at = canonicalHeaderName(raw, out, capacity);
    if (stop) *stop = static_cast<size_t>(at - raw);
    EXPECT_EQ(out[capacity], '#');  // nothing beyond the capacity
    return out;
}

// A read may give fewer bytes than asked for, so the counts are added up. A read of 0 ends the
// loop early, and the final resize then cuts the text to what really came instead of leaving NULs
// at its end.
std::string contents(MemoryStream& stream) {
    std::string text(stream.size(), '\0');
    u32 got = 0;
    while (got < text.size()) {
        u32 n = stream.read(&text[got], static_cast<u32>(text.size() - got));
        if (n == 0) break;
        got += n;
    }
    text.resize(got);
    return text;
}

// What a writer puts on a sink, through a BufferedByteSink over a memory stream.
template <typename Write>
std::string written(Write write) {
    MemoryStream stream;
    {
        // The stream is a local of this function, so the sink is told to keep it, and the inner
        // block ends the sink before the stream is read.
        BufferedByteSink sink(&stream, 64, keepStream);
        write(sink);
        // Output shorter than the 64-byte buffer may still be in the sink here; without the flush
        // the stream could look empty.
        sink.flush();
    }
    return contents(stream);
}

// ---- Names ----------------------------------------------------------------------------------------

TEST(HttpHeaderNames, CanonicalForm) {
    // A letter is upper-cased at the start and after anything that is not a letter, and
    // lower-cased elsewhere: in "x-my_field2b" the dash, the underscore and the digit each start a
    // new word, which gives "X-My_Field2B". `stop` is the offset of the first character that
    // cannot be in a name, or the length when all of them can.
    const struct {
        const char* raw;
        const char* canonical;
        size_t stop;
    } cases[] = {
        {"content-TYPE", "Content-Type", 12}, {"ETAG", "Etag", 4},
        {"x-my_field2b", "X-My_Field2B", 12}, {"www-authenticate", "Www-Authenticate", 16},
        {"Content-Length: 5", "Content-Length", 14},  // stops at the colon
        {"a b", "A", 1},  {"a\tb", "A", 1},  {"a\x7F", "A", 1},  {"a\xC3\xA9", "A", 1},
        {"", "", 0},      {"9lives.x", "9Lives.X", 8},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        size_t stop;
        EXPECT_EQ(canonical(c.raw, &stop), c.canonical);
        EXPECT_EQ(stop, c.stop);
    }
    // At most capacity - 1 bytes are kept; the rewrite stops there.
    std::string name(70, 'a');
    size_t stop;
    // Of the 70 letters 63 are kept, one upper-cased and 62 as they were, since the last of the 64
    // places is for the NUL. With a capacity of 2 a single letter fits, and `stop` is 1.
    EXPECT_EQ(canonical(name.c_str(), &stop), "A" + std::string(62, 'a'));
    EXPECT_EQ(stop, 63u);
    EXPECT_EQ(canonical("Abc", &stop, 2), "A");
    EXPECT_EQ(stop, 1u);
}

// The generated table: 47 names, each canonical, in ascending byte order, found by its own text and
// by any spelling of it.
TEST(HttpHeaderNames, WellKnownTable) {
    HttpHeaders headers;
    std::string previous;
    // Ids count from 1, because 0 is the answer for no header, so the last valid id equals the
    // number of names.
    for (HttpHeaderId id = 1; id <= 47; ++id) {
        const char* name = headers.nameOf(id);
        ASSERT_NE(name, nullptr) << id;
        EXPECT_EQ(canonical(name), name);
        // The comparison is strict and starts from an empty string, so a duplicate fails just like
        // a name out of order.
        EXPECT_LT(previous, name);
        previous = name;
        EXPECT_EQ(headers.idOfCanonical(name), id);
        std::string lower = name;
        // tolower is defined only for EOF and values that fit an unsigned char, hence the cast
        // before the call.
        for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
        EXPECT_EQ(headers.idOf(lower.c_str()), id);
    }
    // The generated table holds the names of the data file, in its order.
    std::ifstream data(QUORIN_SOURCE_DIR "/http/data/header_names.txt");
    ASSERT_TRUE(data.good());
    HttpHeaderId id = 0;
    for (std::string line; std::getline(data, line);) {
        // getline leaves the '\r' of a CRLF file on the line, which would make every comparison
        // fail. Blank lines and '#' lines do not advance the id, so comments in the data file do
        // not shift the numbering.
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        ++id;
        // A data file longer than the table gets a null name here. The assertion has to come
        // first, as comparing a null pointer with a std::string is undefined.
        ASSERT_NE(headers.nameOf(id), nullptr) << line;
        EXPECT_EQ(headers.nameOf(id), line);
    }
    // Catches a data file that is shorter than the table, which the loop alone would accept.
    EXPECT_EQ(id, 47u);
    EXPECT_STREQ(headers.nameOf(47), "Www-Authenticate");
    EXPECT_STREQ(headers.nameOf(HttpHeaderContentLength), "Content-Length");
    // The named constants are positions in the sorted table. A name added in the middle moves all
    // ids after it, so these constants have to move with it.
    EXPECT_EQ(HttpHeaderConnection, 10u);
    EXPECT_EQ(HttpHeaderHost, 23u);
    EXPECT_EQ(HttpHeaderIfModifiedSince, 25u);
    EXPECT_EQ(HttpHeaderLastModified, 29u);
    EXPECT_EQ(HttpHeaderRange, 35u);
    EXPECT_EQ(HttpHeaderTransferEncoding, 41u);
    EXPECT_EQ(HttpHeaderUserAgent, 43u);
    // 0 lies before the table and 48 just past it. The large values must not be taken for an index
    // into the custom names, of which this collection has none.
    for (HttpHeaderId id : {0u, 48u, 0x7FFFFFFFu, 0x80000000u, 0xFFFFFFFFu}) {
        EXPECT_EQ(headers.nameOf(id), nullptr) << id;
    }
}

TEST(HttpHeaderNames, IdOfRawNames) {
    HttpHeaders headers;
    std::string long63(63, 'x');
    std::string long64(64, 'x');
    // The whole text has to be a name: a colon, a blank or a non-ASCII byte in it gives
    // HttpHeaderMalformed, while a well-formed but unknown name gives HttpHeaderNone. 63
    // characters still fit with their NUL, 64 do not. The table holds pointers into long63 and
    // long64, so both strings must outlive it.
    const struct {
        const char* raw;
        HttpHeaderId id;
    } cases[] = {
        {"content-length", 13},          {"CONTENT-length", 13},        {"cOnTeNt-LeNgTh", 13},
        {"Content-Length:", HttpHeaderMalformed},  {"Content Length", HttpHeaderMalformed},
        {"X-Custom", HttpHeaderNone},    {"", HttpHeaderNone},          {long63.c_str(), HttpHeaderNone},
        {long64.c_str(), HttpHeaderMalformed},     {"X-\xC3\xA9", HttpHeaderMalformed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.raw);
        EXPECT_EQ(headers.idOf(c.raw), c.id);
    }
    EXPECT_EQ(headers.customNames, nullptr);  // look-ups register nothing
}

TEST(HttpHeaderNames, CustomNamesBelongToTheirCollection) {
    HttpHeaders headers;
    // Custom ids count up from HttpHeaderCustom in order of registration. The name is brought to
    // canonical form first, so the second spelling finds the first one's id instead of adding a
    // name.
    EXPECT_EQ(headers.registerName("x-custom"), HttpHeaderCustom);
    EXPECT_EQ(headers.registerName("X-CUSTOM"), HttpHeaderCustom);
    EXPECT_STREQ(headers.nameOf(HttpHeaderCustom), "X-Custom");
    EXPECT_EQ(headers.registerName("x-other"), HttpHeaderCustom + 1);
    EXPECT_EQ(headers.idOf("X-Other"), HttpHeaderCustom + 1);
    EXPECT_EQ(headers.registerName("accept"), 1u);  // well-known names are never registered
    EXPECT_EQ(headers.registerName("bad name"), HttpHeaderMalformed);
    // Five calls succeeded or found a name and one was refused, but only "X-Custom" and "X-Other"
    // were new.
    EXPECT_EQ(headers.customCount, 2u);
    EXPECT_EQ(headers.nameOf(HttpHeaderCustom + 2), nullptr);

    // Another collection knows none of them: its ids mean nothing there.
    HttpHeaders other;
    EXPECT_EQ(other.nameOf(HttpHeaderCustom), nullptr);
    EXPECT_EQ(other.idOf("x-custom"), HttpHeaderNone);
    EXPECT_EQ(other.valueOf(HttpHeaderCustom), nullptr);
    // The same name had HttpHeaderCustom + 1 in the first collection, so an id must not be carried
    // from one collection to another; carry the name and register it again.
    EXPECT_EQ(other.registerName("x-other"), HttpHeaderCustom);  // an id of its own
}

TEST(HttpHeaderNames, RegisterCanonicalNameKeepsTheGivenLength) {
    HttpHeaders headers;
    // Only the first 3 of the 5 characters are taken, so the stored copy needs a NUL of its own
    // after "X-A".
    EXPECT_EQ(headers.registerCanonicalName("X-Abc", 3), HttpHeaderCustom);
    EXPECT_STREQ(headers.nameOf(HttpHeaderCustom), "X-A");
    EXPECT_EQ(headers.idOfCanonical("X-A"), HttpHeaderCustom);
    EXPECT_EQ(headers.idOfCanonical("x-a"), HttpHeaderNone);  // canonical look-ups are exact
}

TEST(HttpHeaderNames, CustomNameArrayGrowsByHalf) {
    HttpHeaders headers;
    EXPECT_EQ(headers.customCapacity, 0u);
    std::vector<u32> capacities;
    for (int i = 0; i < 20; ++i) {
        std::string name = "X-N" + std::to_string(i);
        EXPECT_EQ(headers.registerName(name.c_str()), HttpHeaderCustom + i);
        if (capacities.empty() || capacities.back() != headers.customCapacity)
            capacities.push_back(headers.customCapacity);
    }
    // The first name allocates 4 places, and each later growth adds half, rounded down: 4+2=6,
    // 6+3=9, 9+4=13, 13+6=19, 19+9=28. The twentieth name is the one that no longer fits in 19.
    EXPECT_EQ(capacities, (std::vector<u32>{4, 6, 9, 13, 19, 28}));
    // Looks at all names again after the last growth, since each move to a larger array has to
    // carry the earlier ones along.
    for (int i = 0; i < 20; ++i) {
        EXPECT_EQ(headers.nameOf(HttpHeaderCustom + i), "X-N" + std::to_string(i));
    }
}

// ---- Entries --------------------------------------------------------------------------------------

TEST(HttpHeaderEntries, AddAndLookUp) {
    HttpHeaders headers;
    EXPECT_EQ(headers.entryCapacity, 16u);
    EXPECT_EQ(headers.valueOf(1), nullptr);
    // 0xFFFFFFFF is the index for "not found"; 0 cannot serve, being the first entry.
    EXPECT_EQ(headers.lastIndexOf(1), 0xFFFFFFFFu);
    std::string value = "text/html";
    headers.add(1, value.c_str());
    value[0] = 'X';  // the collection holds its own copy
    headers.add(13, nullptr);
    headers.add(1, "*/*");
    EXPECT_STREQ(headers.valueOf(1), "*/*");  // the last entry answers
    EXPECT_EQ(headers.lastIndexOf(1), 2u);
    EXPECT_STREQ(headers.entries[0].value, "text/html");
    // valueOf gives null for an absent header and for a null value alike; lastIndexOf tells the
    // two apart.
    EXPECT_EQ(headers.valueOf(13), nullptr);  // present, with a null value
    EXPECT_EQ(headers.lastIndexOf(13), 1u);

    std::vector<u32> capacities;
    for (int i = 0; i < 40; ++i) {
        // The id has no registered name here: add stores it without asking for one. The string is
        // a temporary that ends with this statement, so the later checks hold only because the
        // text was copied.
        headers.add(HttpHeaderCustom, std::to_string(i).c_str());
        if (capacities.empty() || capacities.back() != headers.entryCapacity)
            capacities.push_back(headers.entryCapacity);
    }
    // Three entries are there already, so the first capacity seen is 16; then 16+8=24, 24+12=36
    // and 36+18=54 make room for all 43.
    EXPECT_EQ(capacities, (std::vector<u32>{16, 24, 36, 54}));
    EXPECT_EQ(headers.entryCount, 43u);
    EXPECT_STREQ(headers.entries[0].value, "text/html");
    EXPECT_STREQ(headers.valueOf(HttpHeaderCustom), "39");
}

TEST(HttpHeaderEntries, AppendToValue) {
    HttpHeaders headers;
    headers.add(1, "a");
    headers.add(2, nullptr);
    headers.appendToValue(0, "bc");
    headers.appendToValue(1, "x");  // a null value counts as empty
    // Index 2 equals the entry count and is the first one outside. Such an index is ignored, and
    // so is 0xFFFFFFFF, which lets a caller pass on the result of lastIndexOf unchecked.
    headers.appendToValue(2, "ignored");
    headers.appendToValue(0xFFFFFFFFu, "ignored");
    // The added text is the very value being replaced, so the old one must stay readable until the
    // new one is complete: "abc" then becomes "abcabc".
    headers.appendToValue(0, headers.entries[0].value);  // text from the value itself
    EXPECT_STREQ(headers.valueOf(1), "abcabc");
    EXPECT_STREQ(headers.valueOf(2), "x");
    EXPECT_EQ(headers.entryCount, 2u);
}

// ---- Header lines ---------------------------------------------------------------------------------

TEST(HttpHeaderLines, ParseLine) {
    std::string name63 = std::string(63, 'q') + ": x";
    std::string name64 = std::string(64, 'q') + ": x";
    std::string canonical63 = "Q" + std::string(62, 'q');
    // The first colon ends the name, and later ones belong to the value, as in "a: b". Blanks and
    // tabs right after that colon are skipped, but one before it refuses the line, because a blank
    // cannot be in a name.
    const struct {
        const char* line;
        bool taken;
        const char* name;
        const char* value;
    } cases[] = {
        {"Content-Type:   text/xml  ", true, "Content-Type", "text/xml  "},  // no trimming at the end
        {"Content-Type:\ttext/xml", true, "Content-Type", "text/xml"},
        {"content-type:text/xml", true, "Content-Type", "text/xml"},
        {"Host:", true, "Host", ""},
        {"Host: \t ", true, "Host", ""},
        {"X-Thing: a: b", true, "X-Thing", "a: b"},
        {": no name", true, "", "no name"},  // the empty name is a custom name
        {name63.c_str(), true, canonical63.c_str(), "x"},
        {"Content-Type : x", false, nullptr, nullptr},
        {"NoColon", false, nullptr, nullptr},
        {"", false, nullptr, nullptr},
        {name64.c_str(), false, nullptr, nullptr},
        {"X-\xC3\xA9: x", false, nullptr, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.line);
        HttpHeaders headers;
        EXPECT_EQ(headers.parseLine(c.line), c.taken);
        if (!c.taken) {
            // A refused line leaves no trace: neither an entry nor a registered name.
            EXPECT_EQ(headers.entryCount, 0u);
            EXPECT_EQ(headers.customCount, 0u);
            continue;
        }
        ASSERT_EQ(headers.entryCount, 1u);
        if (c.name) EXPECT_STREQ(headers.nameOf(headers.entries[0].id), c.name);
        EXPECT_STREQ(headers.entries[0].value, c.value);
    }
}

TEST(HttpHeaderLines, FoldedLinesContinueTheLastValue) {
    HttpHeaders headers;
    // A line that starts with a blank or a tab continues the last entry, and here there is none
    // yet, so it is refused.
    EXPECT_FALSE(headers.parseLine(" continuation first"));
    EXPECT_FALSE(headers.parseLine("\tcontinuation first"));
    EXPECT_TRUE(headers.parseLine("X-A: one"));
    EXPECT_TRUE(headers.parseLine("   two"));       // one blank kept: the last of the run
    // The run is a blank and two tabs, of which the last tab stays as the separator; the blank at
    // the end belongs to the value and is kept.
    EXPECT_TRUE(headers.parseLine(" \t\tthree "));
    EXPECT_STREQ(headers.valueOf(headers.idOf("x-a")), "one two\tthree ");
    EXPECT_TRUE(headers.parseLine("Accept: a"));
    EXPECT_TRUE(headers.parseLine("\t b"));
    EXPECT_STREQ(headers.valueOf(1), "a b");
    // Folding goes to the last entry only, so the "b" above went to Accept and left this value as
    // it was.
    EXPECT_STREQ(headers.valueOf(headers.idOf("x-a")), "one two\tthree ");
    EXPECT_EQ(headers.entryCount, 2u);
}

TEST(HttpHeaderLines, RepeatedCustomHeaders) {
    HttpHeaders headers;
    EXPECT_TRUE(headers.parseLine("Set-Cookie: a=1"));
    EXPECT_TRUE(headers.parseLine("set-cookie: b=2"));
    // Repeated headers are not merged: each line has its own entry, in order, under the one shared
    // id. Code that needs all of the values must walk the entries, as valueOf gives the last.
    ASSERT_EQ(headers.entryCount, 2u);
    EXPECT_EQ(headers.entries[0].id, HttpHeaderCustom);
    EXPECT_EQ(headers.entries[1].id, HttpHeaderCustom);
    EXPECT_EQ(headers.customCount, 1u);
    EXPECT_STREQ(headers.valueOf(HttpHeaderCustom), "b=2");
}

// ---- Header blocks --------------------------------------------------------------------------------

struct BlockRead {
    bool result;
    std::vector<std::string> lines;  // "Name=value" per entry
    std::string unread;
};

// Runs readBlock over the input and then drains the same source into `unread`. The rest has to
// come from the source and not from the stream, because the source may already have buffered bytes
// beyond the block.
BlockRead readBlockFrom(const std::string& input, u32 bufferSize = 64) {
    MemoryStream stream;
    stream.write(input.data(), static_cast<u32>(input.size()));
    BufferedByteSource source(&stream, bufferSize, keepStream);
    HttpHeaders headers;
    BlockRead read;
    read.result = headers.readBlock(source);
    for (u32 i = 0; i < headers.entryCount; ++i) {
        const char* name = headers.nameOf(headers.entries[i].id);
        // The value goes into a std::string and must not be null; a parsed line gives at least an
        // empty one.
        read.lines.push_back(std::string(name ? name : "?") + "=" + headers.entries[i].value);
    }
    char rest[256];
    for (u32 n; (n = source.read(rest, sizeof rest)) != 0;) read.unread.append(rest, n);
    return read;
}

TEST(HttpHeaderBlocks, ReadBlock) {
    std::string value4082(4082, 'v');  // "X-Long: " and these make a line of 4090 bytes
    std::string value4087(4087, 'v');  // ... of exactly 4095 bytes, the longest taken
    // CRLF and a bare LF both end a line, an empty line ends the block and is consumed, and the
    // end of input ends it too, even within a line. A refused line is consumed, and entries before
    // it stay. A NUL cuts its line short, so " x\0y" adds only " x"; that input needs its length
    // of 18 spelled out, or the string would end at the NUL.
    const struct {
        std::string input;
        bool result;
        std::vector<std::string> lines;
        std::string unread;
    } cases[] = {
        {"A: 1\r\nB: 2\r\n\r\nBODY", true, {"A=1", "B=2"}, "BODY"},
        {"A: 1\nB: 2\n\nBODY", true, {"A=1", "B=2"}, "BODY"},
        {"A: 1\r\n", true, {"A=1"}, ""},
        {"A: 1", true, {"A=1"}, ""},
        {"", true, {}, ""},
        {"\r\nA: 1\r\n", true, {}, "A: 1\r\n"},
        {"A: 1\r\n  more\r\n\r\n", true, {"A=1 more"}, ""},
        {"A: 1\r\n \t two\r\n\tthree\r\nB: 2\r\n x\r\n\r\n", true, {"A=1 two\tthree", "B=2 x"}, ""},
        {"A: 1\r\n more\r\nbad\r\nC: 3\r\n", false, {"A=1 more"}, "C: 3\r\n"},
        {"A: 1\r\n more", true, {"A=1 more"}, ""},
        {std::string("A: 1\r\n x\0y\r\n z\r\n\r\n", 18), true, {"A=1 x z"}, ""},
        {"A: 1\r\nbad line\r\nC: 3\r\n\r\n", false, {"A=1"}, "C: 3\r\n\r\n"},
        {" folded first\r\n\r\n", false, {}, "\r\n"},
        {"X-Long: " + value4082 + "\r\n\r\n", true, {"X-Long=" + value4082}, ""},
        {"X-Long: " + value4087 + "\r\nC: 3\r\n\r\n", true, {"X-Long=" + value4087, "C=3"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input.substr(0, 40));
        // One byte at a time splits every CRLF between two fills, 7 makes lines cross the buffer's
        // edge, and 4096 holds the short inputs whole. The result must not depend on this.
        for (u32 bufferSize : {1u, 7u, 4096u}) {
            BlockRead read = readBlockFrom(c.input, bufferSize);
            EXPECT_EQ(read.result, c.result);
            EXPECT_EQ(read.lines, c.lines);
            EXPECT_EQ(read.unread, c.unread);
        }
    }
}

// A long folded value is joined as line-by-line folding would join it.
TEST(HttpHeaderBlocks, ManyContinuationLinesMakeOneValue) {
    std::string head = "X-Folded: start\r\n";
    std::string expected = "X-Folded=start";
    for (int i = 0; i < 50000; ++i) {
        // Even lines start with two blanks, of which one is kept, and odd ones with a tab, so the
        // value begins "start 0\t1 2". It grows far beyond 4096 bytes, which shows that the limit
        // is on a single line and not on the joined value.
        head += i % 2 ? "\t" + std::to_string(i) + "\r\n" : "  " + std::to_string(i) + "\r\n";
        expected += (i % 2 ? "\t" : " ") + std::to_string(i);
    }
    BlockRead read = readBlockFrom(head + "B: 2\r\n\r\n", 4096);
    EXPECT_TRUE(read.result);
    EXPECT_EQ(read.lines, (std::vector<std::string>{expected, "B=2"}));
}

// Custom names are searched one by one: what a peer sends registers at most 128 of them, so a
// head of many distinct names is refused instead of costing the square of its length.
TEST(HttpHeaderBlocks, ParsedCustomNamesAreBounded) {
    HttpHeaders headers;
    for (u32 i = 0; i < HttpHeaderMaxParsedCustomNames; ++i) {
        EXPECT_TRUE(headers.parseLine(("X-N" + std::to_string(i) + ": v").c_str())) << i;
    }
    EXPECT_FALSE(headers.parseLine("X-One-More: v"));
    // The refused line added neither an entry nor a name, so both counts stay at the limit.
    EXPECT_EQ(headers.entryCount, HttpHeaderMaxParsedCustomNames);
    EXPECT_EQ(headers.customCount, HttpHeaderMaxParsedCustomNames);
    EXPECT_TRUE(headers.parseLine("x-n5: again"));  // a name already there, and a well-known one
    EXPECT_STREQ(headers.valueOf(HttpHeaderCustom + 5), "again");
    EXPECT_TRUE(headers.parseLine("content-type: text/plain"));
    EXPECT_EQ(headers.registerName("X-One-More"), HttpHeaderCustom + HttpHeaderMaxParsedCustomNames);  // the caller's own
    // The bound is on registering new names while parsing. Once registerName, which has no such
    // bound, has added this one, the same line that failed above finds it and is taken.
    EXPECT_TRUE(headers.parseLine("X-One-More: v"));

    std::string head;
    // The `<=` makes one name more than the limit. That last line is read and refused, so only the
    // empty line after it stays unread.
    for (u32 i = 0; i <= HttpHeaderMaxParsedCustomNames; ++i) head += "X-N" + std::to_string(i) + ": v\r\n";
    BlockRead read = readBlockFrom(head + "\r\n", 4096);
    EXPECT_FALSE(read.result);
    EXPECT_EQ(read.lines.size(), HttpHeaderMaxParsedCustomNames);
    EXPECT_EQ(read.unread, "\r\n");
}

// A line longer than the 4096-byte line buffer refuses the block; nothing of it is stored, the
// buffer is never overrun (the sanitizer build watches), and the rest of the line stays unread.
TEST(HttpHeaderBlocks, OverLongLineRefusesTheBlock) {
    // With the 8 bytes of "X-Long: " the first length makes a line of exactly 4096 bytes, one more
    // than the longest taken.
    for (size_t valueLength : {4088u, 4089u, 5000u - 8u, 100000u}) {
        SCOPED_TRACE(valueLength);
        std::string line = "X-Long: " + std::string(valueLength, 'v');  // 4096 bytes and more
        BlockRead read = readBlockFrom("A: 1\r\n" + line + "\r\nC: 3\r\n\r\n", 512);
        EXPECT_FALSE(read.result);
        EXPECT_EQ(read.lines, (std::vector<std::string>{"A=1"}));
        // 4096 bytes of the line are consumed before the refusal. At the shortest length substr
        // gives an empty string, and the unread part starts with the line's own CRLF; at the
        // others it starts within the value, so the source is not at the start of a header.
        EXPECT_EQ(read.unread, line.substr(4096) + "\r\nC: 3\r\n\r\n");
    }
}

// ---- Writers --------------------------------------------------------------------------------------

TEST(HttpHeaderWriters, WriteAllAndBlocks) {
    HttpHeaders headers;
    headers.add(HttpHeaderContentLength, "99");
    headers.add(HttpHeaderAccept, "*/*");
    headers.add(headers.registerName("x-custom"), "v");
    headers.add(HttpHeaderHost, nullptr);           // a null value leaves its place empty
    headers.add(HttpHeaderCustom + 7, "no name");   // an id without a name, too
    // writeAll gives every entry, Content-Length included, and no empty line at the end.
    // writeBlock leaves Content-Length out and ends with the empty line; writeBlockWithLength puts
    // its own length line before that.
    EXPECT_EQ(written([&](BufferedByteSink& sink) { headers.writeAll(sink); }),
              "Content-Length: 99\r\nAccept: */*\r\nX-Custom: v\r\nHost: \r\n: no name\r\n");
    EXPECT_EQ(written([&](BufferedByteSink& sink) { headers.writeBlock(sink); }),
              "Accept: */*\r\nX-Custom: v\r\nHost: \r\n: no name\r\n\r\n");
    EXPECT_EQ(written([&](BufferedByteSink& sink) { headers.writeBlockWithLength(sink, 12345); }),
              "Accept: */*\r\nX-Custom: v\r\nHost: \r\n: no name\r\nContent-Length: 12345\r\n\r\n");

    // The walk ends at the first entry with id 0.
    headers.add(HttpHeaderNone, "stop");
    // Stored behind the entry with id 0, so it is missing from the output although it is in the
    // collection.
    headers.add(HttpHeaderRange, "bytes=1-");
    EXPECT_EQ(written([&](BufferedByteSink& sink) { headers.writeBlock(sink); }),
              "Accept: */*\r\nX-Custom: v\r\nHost: \r\n: no name\r\n\r\n");
}

TEST(HttpHeaderWriters, LengthLineIsTheLibrarysOwn) {
    HttpHeaders headers;
    headers.add(HttpHeaderContentLength, "5");
    headers.add(HttpHeaderAccept, "*/*");
    // The stored "5" does not appear: the length passed in is the only one written, and a length
    // of 0 still gets its line.
    EXPECT_EQ(written([&](BufferedByteSink& sink) { headers.writeBlockWithLength(sink, 0); }),
              "Accept: */*\r\nContent-Length: 0\r\n\r\n");
    HttpHeaders empty;
    // The largest 64-bit value has 20 digits, the most the number's buffer has to hold.
    EXPECT_EQ(written([&](BufferedByteSink& sink) { empty.writeBlockWithLength(sink, ~0ull); }),
              "Content-Length: 18446744073709551615\r\n\r\n");
    EXPECT_EQ(written([&](BufferedByteSink& sink) { empty.writeBlock(sink); }), "\r\n");
    EXPECT_EQ(written([&](BufferedByteSink& sink) { empty.writeAll(sink); }), "");
}

// ---- Copies ---------------------------------------------------------------------------------------

void expectSameContents(const HttpHeaders& copy, const HttpHeaders& source) {
    EXPECT_EQ(copy.entryCapacity, source.entryCapacity);
    ASSERT_EQ(copy.entryCount, source.entryCount);
    for (u32 i = 0; i < source.entryCount; ++i) {
        EXPECT_EQ(copy.entries[i].id, source.entries[i].id);
        if (source.entries[i].value) {
            EXPECT_NE(copy.entries[i].value, source.entries[i].value);  // duplicated
            EXPECT_STREQ(copy.entries[i].value, source.entries[i].value);
        } else {
            EXPECT_EQ(copy.entries[i].value, nullptr);
        }
    }
    EXPECT_EQ(copy.customCapacity, source.customCapacity);
    ASSERT_EQ(copy.customCount, source.customCount);
    EXPECT_EQ(copy.customNames == nullptr, source.customNames == nullptr);
    for (u32 i = 0; i < source.customCount; ++i) {
        EXPECT_NE(copy.customNames[i], source.customNames[i]);
        EXPECT_STREQ(copy.customNames[i], source.customNames[i]);
    }
}

TEST(HttpHeaderCopies, CopyAndAssign) {
    HttpHeaders source;
    // Twenty lines over five names give 20 entries but 5 custom names, enough to make both arrays
    // grow past their first size before they are copied.
    for (int i = 0; i < 20; ++i) source.parseLine(("X-H" + std::to_string(i % 5) + ": " + std::to_string(i)).c_str());
    source.add(HttpHeaderAccept, nullptr);
    HttpHeaders copy(source);
    expectSameContents(copy, source);

    HttpHeaders target;
    target.parseLine("X-Old: 1");
    // The target already holds an entry and a name of its own, which the assignment has to replace
    // and not add to.
    target = source;
    expectSameContents(target, source);
    EXPECT_STREQ(target.valueOf(target.idOf("x-h4")), "19");

    HttpHeaders plain;
    plain.add(HttpHeaderHost, "h");
    target = plain;  // no custom names: no custom-name array either
    expectSameContents(target, plain);
    EXPECT_EQ(target.customNames, nullptr);
    EXPECT_EQ(target.customCapacity, 0u);
    // Self-assignment must keep the contents; releasing the old arrays before copying would leave
    // nothing to copy from.
    target = target;
    expectSameContents(target, plain);

    HttpHeaders fromPlain(plain);
    EXPECT_EQ(fromPlain.customNames, nullptr);
}

}  // namespace
}  // namespace quorin
