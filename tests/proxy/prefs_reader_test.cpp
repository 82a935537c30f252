// The prefs.js reader: its two value parsers over buffers of exactly the value's size (so the
// sanitizer build sees any read past the end), and whole files for the line scan and the proxy
// and bookmark decisions.
#include "quorin/proxy/prefs_reader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/fs/fs_test_support.h"

namespace quorin {
namespace {

using testing::TempDirectory;
using testing::narrow;
using testing::writeFile;

// Bytes in a heap block of exactly their size.
struct Bytes {
    // The string's terminating zero is left out, so a parser that relies on one runs off the
    // block. An empty text gives two equal ends, which must read as no value.
    explicit Bytes(const std::string& text) : data(text.begin(), text.end()) {}
    const char* begin() const { return data.data(); }
    const char* end() const { return data.data() + data.size(); }
    std::vector<char> data;
};

// Leading blanks are skipped, then digits are read up to the first other byte: "0x10" stops at the
// x and gives 0. If no digit comes first, as in "-1" or " true", the fallback 555 is returned.
// 4294967297 is 2^32 + 1, which leaves 1 in 32 bits.
TEST(PrefNumber, ReadsDecimalDigitsAfterBlanks) {
    struct Case {
        std::string text;
        u32 expected;
    } cases[] = {
        {" 3128);", 3128},       {"0);", 0},       {"\t\r\n 7", 7},
        {"\x80\xFF 42", 42},     // bytes 0x80-0xFF are blanks when read as signed
        {"12abc", 12},           {"99", 99},       {"4294967297", 1},  // wraps in 32 bits
        {"-1);", 555},           {"0x10", 0},      {" true);", 555},
        {"   ", 555},            {"", 555},
    };
    for (const Case& c : cases) {
        Bytes bytes(c.text);
        EXPECT_EQ(prefNumber(bytes.begin(), bytes.end(), 555), c.expected) << c.text;
    }
    // A null range counts as an empty one and gives the fallback.
    EXPECT_EQ(prefNumber(nullptr, nullptr, 8080), 8080u);
}

// prefString of `text` with a scratch of `scratchSize` bytes: the text read, or "<null>".
std::string readString(const std::string& text, size_t scratchSize = 64) {
    Bytes bytes(text);
    std::vector<char> scratch(scratchSize + 1, 'Z');  // one guard byte after the scratch
    char* cursor = scratch.data();
    char* end = scratch.data() + scratchSize;
    // The cursor goes in as the first free scratch byte and comes out behind the stored text,
    // which is how several values can share one scratch.
    char* value = prefString(bytes.begin(), bytes.end(), &cursor, end);
    EXPECT_EQ(scratch[scratchSize], 'Z') << "wrote past the scratch";
    if (!value) {
        // A failed read must give back its space, or a malformed line would use up room that later
        // values need.
        EXPECT_EQ(cursor, scratch.data()) << "the cursor moved without a value";
        return "<null>";
    }
    EXPECT_EQ(value, scratch.data());
    // The cursor moves past the terminating zero too: reading "p" moves it by two bytes.
    EXPECT_EQ(cursor, value + std::strlen(value) + 1);
    return value;
}

// The texts are escaped once for C++ and once for the file: four backslashes here are two in the
// file and one in the value. A quote behind a backslash belongs to the text, so a value that ends
// in one is still unterminated.
TEST(PrefString, ReadsAQuotedTextWithEscapes) {
    struct Case {
        std::string text;
        std::string expected;
    } cases[] = {
        {"\"proxy.local\");", "proxy.local"},
        {" \t\"p\"", "p"},
        {"\"\");", ""},
        {"\"C:\\\\Netscape\\\\bookmark.htm\");", "C:\\Netscape\\bookmark.htm"},
        {"\"say \\\"hi\\\"\")", "say \"hi\""},
        {"\"\\n\"", "n"},  // an escape makes the next byte literal, nothing more
        // Malformed values count as absent.
        {"proxy\");", "<null>"},
        {"", "<null>"},
        {"   ", "<null>"},
        {"\"unterminated", "<null>"},
        {"\"ends in an escaped quote\\\"", "<null>"},
        {"\"ends in a backslash\\", "<null>"},
        {"\\", "<null>"},
    };
    for (const Case& c : cases) EXPECT_EQ(readString(c.text), c.expected) << c.text;
}

// One scratch byte goes to the terminating zero: 4 bytes hold "abc", 1 byte holds the empty text,
// and 0 bytes cannot hold even that, so the result is null. Once the scratch is full the scan
// still goes on to the closing quote, and a value without one is refused rather than cut.
TEST(PrefString, CutsToTheScratchButStillNeedsTheClosingQuote) {
    EXPECT_EQ(readString("\"abcdef\"", 7), "abcdef");
    EXPECT_EQ(readString("\"abcdef\"", 4), "abc");
    EXPECT_EQ(readString("\"abcdef\"", 1), "");
    EXPECT_EQ(readString("\"abcdef\"", 0), "<null>");
    EXPECT_EQ(readString("\"abcdef", 4), "<null>");

    Bytes bytes("\"abc\"");
    char* noCursor = nullptr;
    // A null cursor equal to a null end is a scratch without room. The next call adds a null
    // start, which also gives null although the end is not null.
    EXPECT_EQ(prefString(bytes.begin(), bytes.end(), &noCursor, nullptr), nullptr);
    EXPECT_EQ(prefString(nullptr, bytes.end(), &noCursor, nullptr), nullptr);
}

// A prefs.js in a temporary directory, read into a fresh NetscapeInfo with a scratch of its own.
class PrefsFile : public ::testing::Test {
protected:
    // Each call rewrites the same file but keeps `info`, so a second read in a test also shows
    // whether values from the first one are replaced.
    int read(const std::string& contents, u32 flags = WantProxy | WantBookmarkFile, size_t scratchSize = 320) {
        writeFile(directory / "prefs.js", contents);
        return readPath(narrow(directory / "prefs.js"), flags, scratchSize);
    }
    int readPath(const std::string& path, u32 flags, size_t scratchSize = 320) {
        // The texts in `info` point into this buffer and are overwritten here, so a test must
        // check them before it reads again.
        scratch.assign(scratchSize, 'Z');
        cursor = scratch.data();
        return readPrefsFile(path.c_str(), flags, &cursor, scratch.data() + scratch.size(), &info);
    }
    // Null and empty texts are kept apart, since a host cut to nothing is still a host.
    std::string host() const { return info.proxy.host ? info.proxy.host : "<null>"; }
    std::string bookmark() const { return info.bookmarkFile ? info.bookmarkFile : "<null>"; }

    TempDirectory directory;
    std::vector<char> scratch;
    char* cursor = nullptr;
    NetscapeInfo info = {};
};

// The value is pasted in as it is, so a text brings its own quotes: name "a" with value "1" gives
// user_pref("a", 1); and a line feed.
std::string pref(const std::string& name, const std::string& value) {
    return "user_pref(\"" + name + "\", " + value + ");\n";
}

// The type comes last and still overrides the host and port before it, so the decision has to wait
// until the whole file is read.
TEST_F(PrefsFile, TypeZeroIsADirectConnection) {
    ASSERT_EQ(read("// Mozilla User Preferences\n" + pref("network.proxy.http", "\"proxy\"") +
                   pref("network.proxy.http_port", "3128") + pref("network.proxy.type", "0")),
              1);
    EXPECT_EQ(info.proxy.kind, 0x0101);
    EXPECT_EQ(host(), "<null>");
}

// The port line precedes the host line, so their order must not matter. The second file has no
// port and gives 8080, not the 3128 left in `info` by the first read.
TEST_F(PrefsFile, AnHttpProxyWithOrWithoutItsPort) {
    ASSERT_EQ(read(pref("network.proxy.http_port", "3128") + pref("network.proxy.http", "\"proxy\"")), 1);
    EXPECT_EQ(info.proxy.kind, 0x0102);
    EXPECT_EQ(host(), "proxy");
    EXPECT_EQ(info.proxy.port, 3128);

    ASSERT_EQ(read(pref("network.proxy.type", "1") + pref("network.proxy.http", "\"proxy\"")), 1);
    EXPECT_EQ(info.proxy.kind, 0x0102);
    EXPECT_EQ(info.proxy.port, 8080);
}

TEST_F(PrefsFile, ASocksServerWhenNoHttpProxyIsSet) {
    ASSERT_EQ(read(pref("network.hosts.socks_server", "\"socks.local\"") +
                   pref("network.hosts.socks_serverport", "1081")),
              1);
    EXPECT_EQ(info.proxy.kind, 0x0103);
    EXPECT_EQ(host(), "socks.local");
    EXPECT_EQ(info.proxy.port, 1081);

    // The SOCKS server is used because the HTTP host is empty, and its port falls back to 1080
    // instead of the 8080 of an HTTP proxy.
    ASSERT_EQ(read(pref("network.hosts.socks_server", "\"s\"") + pref("network.proxy.http", "\"\"")), 1);
    EXPECT_EQ(info.proxy.kind, 0x0103) << "an empty HTTP proxy is no proxy";
    EXPECT_EQ(host(), "s");
    EXPECT_EQ(info.proxy.port, 1080);
}

// Type 2 takes its address from a non-empty autoconfig_url and does not fall back to the HTTP
// host. Types 4 and 5 give the same kind and ignore a host. Type 3 gives no transport even with a
// URL present.
TEST_F(PrefsFile, ProxyTypesOfFirefox) {
    struct Case {
        std::string prefs;
        u16 kind;
        std::string host;
    } cases[] = {
        {pref("network.proxy.type", "2") + pref("network.proxy.autoconfig_url", "\"http://x/p.pac\""), 0x0184,
         "http://x/p.pac"},
        {pref("network.proxy.type", "2") + pref("network.proxy.http", "\"h\""), 0, "<null>"},
        {pref("network.proxy.type", "2") + pref("network.proxy.autoconfig_url", "\"\""), 0, "<null>"},
        {pref("network.proxy.type", "4") + pref("network.proxy.http", "\"h\""), 0x0104, "<null>"},
        {pref("network.proxy.type", "5"), 0x0104, "<null>"},
        {pref("network.proxy.type", "3") + pref("network.proxy.autoconfig_url", "\"http://x/\""), 0, "<null>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.prefs);
        ASSERT_EQ(read(c.prefs), 1);
        EXPECT_EQ(info.proxy.kind, c.kind);
        EXPECT_EQ(host(), c.host);
        EXPECT_EQ(info.proxyBypass, nullptr);
    }
}

TEST_F(PrefsFile, TheBypassListComesWithAManualProxyOnly) {
    std::string list = pref("network.proxy.no_proxies_on", "\"localhost, .intra\"");
    ASSERT_EQ(read(pref("network.proxy.http", "\"h\"") + list), 1);
    EXPECT_EQ(info.proxy.kind, 0x0102);
    ASSERT_NE(info.proxyBypass, nullptr);
    EXPECT_STREQ(info.proxyBypass, "localhost, .intra");
    EXPECT_EQ(host(), "h");

    // `info` still holds the list pointer from the first read, so null here means that the reader
    // clears it for a direct connection.
    ASSERT_EQ(read(pref("network.proxy.type", "0") + list), 1);
    EXPECT_EQ(info.proxy.kind, 0x0101);
    EXPECT_EQ(info.proxyBypass, nullptr);
}

TEST_F(PrefsFile, AnyOtherTypeWithoutAHostGivesNoTransport) {
    ASSERT_EQ(read(pref("network.proxy.http", "\"\"") + pref("network.hosts.socks_server", "\"\"")), 1);
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(host(), "<null>");
    EXPECT_EQ(cursor, scratch.data()) << "empty values leave nothing in the scratch";

    // A host that only a full scratch cuts to the empty text is still a proxy host.
    ASSERT_EQ(read(pref("network.proxy.http", "\"proxy\""), WantProxy, 1), 1);
    // The single scratch byte holds just the terminating zero. Whether a host is set is judged by
    // the text in the file, not by what was left after the cut, so the kind is still 0x0102.
    EXPECT_EQ(info.proxy.kind, 0x0102);
    EXPECT_EQ(host(), "");
    EXPECT_EQ(cursor, scratch.data() + 1);
}

// Each decoy line would set type 0 and so give 0x0101 if it were accepted. The kind 0x0102 shows
// that all of them were passed over.
TEST_F(PrefsFile, OnlyLinesThatBeginExactlyWithThePrefixCount) {
    ASSERT_EQ(read(" user_pref(\"network.proxy.type\", 0);\n"          // a space before the prefix
                   "user_pref(\"network.proxy.type\" , 0);\n"          // a space before the comma
                   "user_pref( \"network.proxy.type\", 0);\n"          // a space inside the prefix
                   "user_pref(\"network.proxy.typeX\", 0);\n"          // a longer name
                   "user_pref(\"Network.proxy.type\", 0);\n"           // another case
                   "pref(\"network.proxy.type\", 0);\n"                // another call
                   "// user_pref(\"network.proxy.type\", 0);\n" +
                   pref("network.proxy.http", "\"proxy\"")),
              1);
    EXPECT_EQ(info.proxy.kind, 0x0102);

    // network.proxy.http does not match the start of network.proxy.http_port.
    ASSERT_EQ(read(pref("network.proxy.http_port", "3128")), 1);
    // A port without a host names no proxy.
    EXPECT_EQ(info.proxy.kind, 0);
}

TEST_F(PrefsFile, ALaterLineReplacesAnEarlierOne) {
    ASSERT_EQ(read(pref("network.proxy.http", "\"first\"") + pref("network.proxy.http_port", "1") +
                   pref("network.proxy.http", "\"second\"") + pref("network.proxy.http_port", "2")),
              1);
    EXPECT_EQ(host(), "second");
    EXPECT_EQ(info.proxy.port, 2);
}

TEST_F(PrefsFile, TheBookmarkLocationReplacesWhatTheRecordHeld) {
    ASSERT_EQ(read(pref("browser.bookmark_location", "\"C:\\\\Program Files\\\\bm.htm\"")), 1);
    EXPECT_EQ(bookmark(), "C:\\Program Files\\bm.htm");

    // This stands for a path that the record held before the read. When WantBookmarkFile is set,
    // the reader must replace it with null if the file gives no location, or the caller would take
    // the old path for the file's answer.
    static char earlier[] = "earlier";
    info.bookmarkFile = earlier;
    ASSERT_EQ(read(pref("network.proxy.type", "0")), 1);
    EXPECT_EQ(bookmark(), "<null>");

    info.bookmarkFile = earlier;
    ASSERT_EQ(read(pref("browser.bookmark_location", "\"\"")), 1);
    EXPECT_EQ(bookmark(), "<null>") << "an empty location names no file";
}

TEST_F(PrefsFile, ReadsOnlyWhatTheFlagsAskFor) {
    std::string contents = pref("network.proxy.http", "\"proxy\"") + pref("browser.bookmark_location", "\"b\"");
    // This marker value is none that the reader gives in these tests, so finding it unchanged
    // shows that the proxy part was not written at all without WantProxy.
    info.proxy.kind = 0x7777;
    ASSERT_EQ(read(contents, WantBookmarkFile), 1);
    EXPECT_EQ(info.proxy.kind, 0x7777);
    EXPECT_EQ(bookmark(), "b");

    // The bookmark from the first read has to go, or it could be mistaken for one read despite the
    // missing flag.
    info = {};
    ASSERT_EQ(read(contents, WantProxy), 1);
    EXPECT_EQ(host(), "proxy");
    EXPECT_EQ(bookmark(), "<null>");
}

// "proxy.example" takes 13 bytes and a zero, which leaves 10 of the 24. The bookmark gets 9
// characters and its zero, and the cursor ends exactly at the end of the scratch.
TEST_F(PrefsFile, TextsShareTheScratch) {
    ASSERT_EQ(read(pref("network.proxy.http", "\"proxy.example\"") +
                       pref("browser.bookmark_location", "\"C:\\\\bookmarks\\\\file.htm\""),
                   WantProxy | WantBookmarkFile, 24),
              1);
    EXPECT_EQ(host(), "proxy.example");
    EXPECT_EQ(bookmark(), "C:\\bookma") << "cut to the room left";
    EXPECT_EQ(cursor, scratch.data() + scratch.size());
}

// A missing file, an empty one and one over 2,000,000 bytes all return 0 and leave the record
// alone. That differs from a readable file without settings, which returns 1 and sets the kind to
// 0.
TEST_F(PrefsFile, AFileThatCannotBeMappedChangesNothing) {
    info.proxy.kind = 0x0203;
    EXPECT_EQ(readPath(narrow(directory / "missing.js"), WantProxy | WantBookmarkFile), 0);
    EXPECT_EQ(read(""), 0);
    EXPECT_EQ(read(std::string(2000001, '\n') + pref("network.proxy.type", "0")), 0);
    EXPECT_EQ(info.proxy.kind, 0x0203);
    EXPECT_EQ(bookmark(), "<null>");

    std::string atLimit = pref("network.proxy.type", "0");
    // The padding brings the file to exactly 2,000,000 bytes, the largest size accepted, and puts
    // the setting on the last line so that the scan has to reach the end.
    atLimit = std::string(2000000 - atLimit.size(), '\n') + atLimit;
    EXPECT_EQ(read(atLimit), 1);
    EXPECT_EQ(info.proxy.kind, 0x0101);
}

TEST_F(PrefsFile, ValuesCutByTheEndOfTheFileCountAsAbsent) {
    // Each file ends inside a value; files of a whole page make a read past the end fault.
    auto page = [](const std::string& tail) {
        // The 4 stands for the "// " and the line feed, so filler and tail together make 4096
        // bytes. The line feed also puts the tail at the start of a line, where the prefix is
        // recognised.
        std::string filler = "// " + std::string(4096 - 4 - tail.size(), '.') + "\n";
        return filler + tail;
    };
    struct Case {
        const char* what;
        std::string tail;
    } cases[] = {
        {"unterminated string", "user_pref(\"network.proxy.http\", \"prox"},
        {"backslash last", "user_pref(\"network.proxy.http\", \"prox\\"},
        {"escaped quote last", "user_pref(\"network.proxy.http\", \"prox\\\""},
        {"no value", "user_pref(\"network.proxy.http\","},
        {"only blanks", "user_pref(\"network.proxy.http\",   "},
        {"name cut", "user_pref(\"network.proxy.ht"},
        {"prefix cut", "user_pref(\""},
    };
    for (const Case& c : cases) {
        std::string contents = page(c.tail);
        ASSERT_EQ(contents.size(), 4096u);
        // A broken value does not fail the read: the call still returns 1, and the setting counts
        // as not given.
        ASSERT_EQ(read(contents), 1) << c.what;
        EXPECT_EQ(info.proxy.kind, 0) << c.what;
        EXPECT_EQ(host(), "<null>") << c.what;
    }

    // A port alone leaves the kind at 0, so this page shows just that the read stays inside the
    // file. The next file adds a host so that the number itself can be checked.
    ASSERT_EQ(read(page("user_pref(\"network.proxy.http_port\", 31")), 1);
    EXPECT_EQ(info.proxy.kind, 0);
    ASSERT_EQ(read(pref("network.proxy.http", "\"h\"") + "user_pref(\"network.proxy.http_port\", 31"), 1);
    EXPECT_EQ(info.proxy.port, 31) << "a number may end with the file";
}

TEST_F(PrefsFile, LongLinesAreSkippedWhole) {
    // The two long texts add up to about 1.57 million bytes, which keeps the file under the
    // 2,000,000 limit.
    std::string megabyte(1 << 20, 'x');
    std::string half(1 << 19, 'y');
    ASSERT_EQ(read(megabyte + "\n" + pref("network.proxy.http", "\"after\"") +
                   "user_pref(\"browser.bookmark_location\", \"" + half + "\");\n"),
              1);
    EXPECT_EQ(host(), "after");
    EXPECT_EQ(info.proxy.kind, 0x0102);
    ASSERT_NE(info.bookmarkFile, nullptr);
    // "after" and its zero take 6 of the 320 bytes, and the bookmark's own zero takes one more,
    // which leaves 313 characters.
    EXPECT_EQ(std::strlen(info.bookmarkFile), 320u - 6 - 1) << "cut to the scratch left after the host";

    // A line of 1 MB without a line feed ends the file.
    ASSERT_EQ(read(pref("network.proxy.type", "0") + megabyte), 1);
    EXPECT_EQ(info.proxy.kind, 0x0101);
}

}  // namespace
}  // namespace quorin
