// The string helpers: bounded copies, heap strings, matching, numbers, Base64 and keyed look-ups.
#include "quorin/core/strings.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorin/core/heap.h"
#include "quorin/platform/win32.h"

#if !defined(_WIN32)
#include "quorin/platform/posix/faults.h"
#endif

namespace quorin {
namespace {

// ---- Bounded copies -----------------------------------------------------------------------------

// Units past the capacity that must survive every copy.
const size_t kGuardUnits = 4;
const u16 kGuard = 0x5A5A;  // 'Z' in each byte: never a unit of a source below

struct BoundedCase {
    std::u16string source;  // ASCII units; may hold zeros for the counted forms
    bool counted;           // the N form with length = source.size(), else the terminated form
    u32 cap;
    u32 result;
    std::u16string written;  // what lands in the buffer, terminator included
};

const BoundedCase kBoundedCases[] = {
    {u"abc", false, 4, 3, std::u16string(u"abc\0", 4)},
    {u"abc", false, 10, 3, std::u16string(u"abc\0", 4)},  // nothing past the terminator
    {u"abc", false, 3, 3, u"abc"},                        // cut: no terminator
    {u"abc", false, 2, 2, u"ab"},
    {u"abc", false, 1, 1, u"a"},
    {u"abc", false, 0, 0, u""},
    {u"", false, 1, 0, std::u16string(1, 0)},
    {u"", false, 0, 0, u""},
    {u"abcde", true, 5, 5, u"abcde"},
    {u"abcde", true, 6, 5, std::u16string(u"abcde\0", 6)},
    {u"abcde", true, 4, 4, u"abcd"},
    {u"abcde", true, 0, 0, u""},
    {std::u16string(u"a\0b", 3), true, 4, 3, std::u16string(u"a\0b\0", 4)},  // zeros are copied
    {std::u16string(u"a\0b", 3), true, 2, 2, std::u16string(u"a\0", 2)},
    {u"", true, 1, 0, std::u16string(1, 0)},
    {u"", true, 0, 0, u""},
};

// Runs one copy into a buffer of cap + kGuardUnits guard units and checks that exactly `written`
// landed at its start and every other unit kept the guard.
template <typename From, typename To, typename Terminated, typename Counted>
void checkBounded(const BoundedCase& c, Terminated terminated, Counted counted) {
    // The source in a block of its own exact size: the sanitizers see any read past it.
    std::vector<From> source(c.source.begin(), c.source.end());
    if (!c.counted) source.push_back(0);
    std::vector<To> buffer(c.cap + kGuardUnits, static_cast<To>(kGuard));
    u32 result = c.counted ? counted(source.data(), static_cast<u32>(c.source.size()), buffer.data(), c.cap)
                           : terminated(source.data(), buffer.data(), c.cap);
    EXPECT_EQ(result, c.result);
    std::vector<To> expected(c.cap + kGuardUnits, static_cast<To>(kGuard));
    for (size_t i = 0; i < c.written.size(); ++i) expected[i] = static_cast<To>(c.written[i]);
    EXPECT_EQ(buffer, expected);
}

TEST(Strings, BoundedCopiesFollowTheBufferConvention) {
    for (const BoundedCase& c : kBoundedCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kBoundedCases));
        {
            SCOPED_TRACE("copyText");
            checkBounded<char, char>(c, copyText, copyTextN);
        }
        {
            SCOPED_TRACE("copyWide");
            checkBounded<char16_t, char16_t>(c, copyWide, copyWideN);
        }
        {
            SCOPED_TRACE("widenText");
            checkBounded<char, char16_t>(c, widenText, widenTextN);
        }
        {
            SCOPED_TRACE("narrowText");
            checkBounded<char16_t, char>(c, narrowText, narrowTextN);
        }
    }
}

TEST(Strings, ZeroCapacityNeedsNoBuffer) {
    EXPECT_EQ(copyText("abc", nullptr, 0), 0u);
    EXPECT_EQ(copyTextN("abc", 3, nullptr, 0), 0u);
    EXPECT_EQ(copyWide(u"abc", nullptr, 0), 0u);
    EXPECT_EQ(copyWideN(u"abc", 3, nullptr, 0), 0u);
    EXPECT_EQ(widenText("abc", nullptr, 0), 0u);
    EXPECT_EQ(widenTextN("abc", 3, nullptr, 0), 0u);
    EXPECT_EQ(narrowText(u"abc", nullptr, 0), 0u);
    EXPECT_EQ(narrowTextN(u"abc", 3, nullptr, 0), 0u);
}

TEST(Strings, WidthConversionsMapEachUnit) {
    // Byte b widens to unit b (no sign extension); a unit narrows to its low byte.
    const char bytes[] = "A\x7F\x80\xE9\xFF";
    const std::u16string wide = u"A\u007F\u0080\u00E9\u00FF";
    char16_t widened[8];
    EXPECT_EQ(widenText(bytes, widened, 8), 5u);
    EXPECT_EQ(std::u16string(widened), wide);
    EXPECT_EQ(widenTextN(bytes, 5, widened, 8), 5u);
    EXPECT_EQ(std::u16string(widened), wide);

    const char16_t units[] = u"\u0141\u00E9\uFF80\u0100z";
    const char narrowed[] = {'\x41', '\xE9', '\x80', '\0', 'z', '\0'};  // U+0100 gives a 0 byte
    char out[8];
    EXPECT_EQ(narrowText(units, out, 8), 5u);
    EXPECT_EQ(std::memcmp(out, narrowed, 6), 0);
    EXPECT_EQ(narrowTextN(units, 5, out, 8), 5u);
    EXPECT_EQ(std::memcmp(out, narrowed, 6), 0);

    // A round trip through UTF-16 gives every byte back.
    char all[256];
    char16_t wideAll[256];
    char back[256];
    for (int i = 0; i < 256; ++i) all[i] = static_cast<char>(i);
    EXPECT_EQ(widenTextN(all, 256, wideAll, 256), 256u);
    EXPECT_EQ(narrowTextN(wideAll, 256, back, 256), 256u);
    EXPECT_EQ(std::memcmp(all, back, 256), 0);
}

// ---- Heap strings -------------------------------------------------------------------------------

// A heap string holding `text`, made by the client's allocation function.
char* heapText(const char* text) {
    size_t size = std::strlen(text) + 1;
    char* block = static_cast<char*>(memAlloc(static_cast<u32>(size)));
    if (block) std::memcpy(block, text, size);
    return block;
}

char16_t* heapWide(const std::u16string& text) {
    size_t size = (text.size() + 1) * sizeof(char16_t);
    char16_t* block = static_cast<char16_t*>(memAlloc(static_cast<u32>(size)));
    if (block) std::memcpy(block, text.c_str(), size);
    return block;
}

struct AssignCase {
    const char* old;     // contents of the old block, or null for none
    const char* source;  // null assigns nothing
    int length;          // -1: the terminated form
    const char* expected;
    size_t expectedLength;  // units before the terminator
};

const AssignCase kAssignCases[] = {
    {nullptr, "x", -1, "x", 1},
    {nullptr, "", -1, "", 0},
    {"old", "a longer text than before", -1, "a longer text than before", 25},
    {"a long old text", "new", -1, "new", 3},
    {"old", nullptr, -1, nullptr, 0},
    {nullptr, nullptr, -1, nullptr, 0},
    {nullptr, "abcdef", 3, "abc", 3},
    {"old", "a\0b", 3, "a\0b", 3},  // zeros inside are kept
    {"old", "abc", 0, "", 0},
    {"old", nullptr, 5, nullptr, 0},
};

template <typename Unit>
void checkHeapString(Unit* block, const std::basic_string<Unit>& expected) {
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(std::basic_string<Unit>(block, expected.size()), expected);
    EXPECT_EQ(block[expected.size()], Unit(0));
    EXPECT_GE(LocalSize(block), (expected.size() + 1) * sizeof(Unit));
    EXPECT_EQ(memFree(block), nullptr);  // a live block of the library heap
}

TEST(Strings, AssignmentsReplaceTheOldBlock) {
    for (const AssignCase& c : kAssignCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kAssignCases));
        const std::string expected = c.expected ? std::string(c.expected, c.expectedLength) : "";
        {
            char* old = c.old ? heapText(c.old) : nullptr;
            char* result = c.length < 0 ? assignText(old, c.source)
                                        : assignTextN(old, c.source, static_cast<u32>(c.length));
            if (c.expected) {
                checkHeapString(result, expected);
            } else {
                EXPECT_EQ(result, nullptr);
            }
        }
        {
            const std::u16string wideExpected(expected.begin(), expected.end());
            std::u16string wideSource;
            if (c.source) {
                size_t size = c.length < 0 ? std::strlen(c.source) : static_cast<size_t>(c.length);
                wideSource.assign(c.source, c.source + size);
            }
            char16_t* old = c.old ? heapWide(std::u16string(c.old, c.old + std::strlen(c.old))) : nullptr;
            const char16_t* source = c.source ? wideSource.c_str() : nullptr;
            char16_t* result = c.length < 0 ? assignWide(old, source)
                                            : assignWideN(old, source, static_cast<u32>(c.length));
            if (c.expected) {
                checkHeapString(result, wideExpected);
            } else {
                EXPECT_EQ(result, nullptr);
            }
        }
    }
}

TEST(Strings, AssignmentFromInsideTheOldBlock) {
    char* text = heapText("hello world");
    text = assignText(text, text + 6);
    checkHeapString(text, std::string("world"));

    text = heapText("hello world");
    text = assignTextN(text, text + 2, 3);
    checkHeapString(text, std::string("llo"));

    char16_t* wide = heapWide(u"hello world");
    wide = assignWide(wide, wide + 6);
    checkHeapString(wide, std::u16string(u"world"));

    wide = heapWide(u"hello world");
    wide = assignWideN(wide, wide, 4);
    checkHeapString(wide, std::u16string(u"hell"));
}

TEST(Strings, ExhaustionLeavesTheOldBlockToTheCaller) {
    // Lengths whose blocks do not fit in 32 bits fail before anything is read or allocated.
    char* text = heapText("kept");
    EXPECT_EQ(assignTextN(text, "x", 0xFFFFFFFFu), nullptr);
    char16_t* wide = heapWide(u"kept");
    EXPECT_EQ(assignWideN(wide, u"x", 0x7FFFFFFFu), nullptr);

    // A heap that cannot give the block.
    const char source[] = "new";
    const char16_t wideSource[] = u"new";
#if defined(_WIN32)
    EXPECT_EQ(assignTextN(text, source, 0x7FFFFFF0u), nullptr);  // more than a 32-bit heap can give
    EXPECT_EQ(assignWideN(wide, wideSource, 0x7FFFFFF0u), nullptr);
#else
    posix::injectFault(posix::FaultPoint::HeapAlloc, ERROR_NOT_ENOUGH_MEMORY, 0, posix::FaultForever);
    EXPECT_EQ(assignText(text, source), nullptr);
    EXPECT_EQ(assignWide(wide, wideSource), nullptr);
    EXPECT_EQ(assignText(nullptr, source), nullptr);
    EXPECT_EQ(assignText(text, text + 1), nullptr);  // the fresh-block path fails the same way
    posix::clearFaults();
#endif
    checkHeapString(text, std::string("kept"));
    checkHeapString(wide, std::u16string(u"kept"));
}

// ---- Matching, digits, numbers ------------------------------------------------------------------

struct MatchCase {
    std::string text;
    std::string pattern;
    bool match;  // over all bytes of text (and pattern, which has as many)
};

const MatchCase kMatchCases[] = {
    {"HTTP:", "http:", true},
    {"http:", "HTTP:", false},  // an upper-case pattern letter never matches
    {"", "", true},
    {"AZaz09", "azaz09", true},
    {"abc", "abd", false},
    {"a", "A", false},
    {"@[`{", "@[`{", true},
    {"@[", "`{", false},  // neighbours of 'A'-'Z' do not fold
    {std::string("a\0B", 3), std::string("a\0b", 3), true},  // no stop at a terminator
    {std::string("a\0B", 3), std::string("a\0c", 3), false},
    {"\xC9", "\xE9", false},  // only ASCII letters fold
    {"\xE9", "\xE9", true},
};

TEST(Strings, MatchLowerAscii) {
    for (const MatchCase& c : kMatchCases) {
        SCOPED_TRACE(testing::Message() << "case " << (&c - kMatchCases));
        ASSERT_EQ(c.text.size(), c.pattern.size());
        // Exactly n bytes each, in blocks of their own: no read past n goes unseen.
        std::vector<char> text(c.text.begin(), c.text.end());
        std::vector<char> pattern(c.pattern.begin(), c.pattern.end());
        u32 n = static_cast<u32>(text.size());
        EXPECT_EQ(matchLowerAscii(text.data(), pattern.data(), n), c.match);
    }
    EXPECT_TRUE(matchLowerAscii("HTTPS", "http:", 4));  // only the first n bytes count
    EXPECT_TRUE(matchLowerAscii("X", "y", 0));
}

TEST(Strings, DigitValue) {
    const struct {
        char16_t unit;
        i32 value;
    } cases[] = {
        {u'0', 0},   {u'9', 9},   {u'a', 10},  {u'f', 15},    {u'A', 10},    {u'F', 15},
        {u' ', -1},  {u'\t', -1}, {u'g', -2},  {u'G', -2},    {u'/', -2},    {u':', -2},
        {u'@', -2},  {u'`', -2},  {u'\n', -2}, {0, -2},       {0x0660, -2},  {0xFF10, -2},
        {0x0130, -2}, {0x0141, -2}, {0x0109, -2},  // low byte '0', 'A', tab: the whole unit counts
    };
    for (const auto& c : cases) {
        EXPECT_EQ(digitValue(c.unit), c.value) << "unit " << std::hex << unsigned(c.unit);
    }
}

TEST(Strings, ParseUnsigned) {
    const struct {
        const char* text;
        u32 radix;
        u64 value;
    } cases[] = {
        {nullptr, 10, 0},
        {"", 10, 0},
        {"1A", 16, 26},
        {"1A", 10, 1},
        {" 12", 10, 0},
        {"12 ", 10, 12},
        {"\t7", 10, 0},
        {"ff", 16, 255},
        {"FF", 16, 255},
        {"777", 8, 511},
        {"8", 8, 0},
        {"1012", 2, 5},
        {"0", 1, 0},
        {"5", 0, 0},
        {"fz", 36, 15},  // only '0'-'f' are digits
        {"18446744073709551615", 10, ~u64(0)},
        {"18446744073709551616", 10, 0},  // wraps modulo 2^64
        {"ffffffffffffffff", 16, ~u64(0)},
        {"123456789abcdef01", 16, 0x23456789abcdef01ULL},
        {"12\xB3" "4", 10, 12},  // bytes 0x80-0xFF are no digits
        {"1\xE1", 16, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.text ? c.text : "(null)") << " radix " << c.radix);
        EXPECT_EQ(parseUnsigned(c.text, c.radix), c.value);
    }
}

// ---- Base64 -------------------------------------------------------------------------------------

TEST(Strings, Base64EncodeRfc4648Vectors) {
    const struct {
        std::string data;
        const char* encoded;
    } cases[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"Man", "TWFu"},
        {"M", "TQ=="},
        {std::string("\x00\xFF\xFE", 3), "AP/+"},
        {std::string("\xFB\xFF", 2), "+/8="},
        {std::string("\0\0\0\0", 4), "AAAAAA=="},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.encoded);
        std::vector<u8> data(c.data.begin(), c.data.end());
        size_t room = 4 * ((data.size() + 2) / 3) + 1;
        std::vector<char> out(room + kGuardUnits, 'Z');
        base64Encode(data.data(), static_cast<u32>(data.size()), out.data());
        std::vector<char> expected(c.encoded, c.encoded + std::strlen(c.encoded) + 1);
        expected.resize(room + kGuardUnits, 'Z');
        EXPECT_EQ(out, expected);
    }
}

// ---- Keyed tables -------------------------------------------------------------------------------

const u32 kNotFound = 0xDEADBEEF;

TEST(Strings, LookupNarrow) {
    // 0xE9 sorts after every ASCII byte: the comparison is unsigned.
    const NarrowKeyedEntry three[] = {{"beta", 2}, {"delta", 4}, {"\xE9t\xE9", 7}};
    const NarrowKeyedEntry one[] = {{"only", 1}};
    const struct {
        const NarrowKeyedEntry* table;
        u32 count;
        std::vector<const char*> missing;  // keys before, between and after the entries
    } tables[] = {
        {nullptr, 0, {"", "beta"}},
        {one, 1, {"", "Only", "onl", "onlyx", "z"}},
        {three, 3, {"", "alpha", "Beta", "bet", "betas", "c", "epsilon", "\xE9", "\xE9t\xE9x", "\xFF"}},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(testing::Message() << t.count << " entries");
        for (u32 i = 0; i < t.count; ++i) {
            std::string key = t.table[i].key;  // a copy: equal text, not the same pointer
            EXPECT_EQ(lookupNarrow(key.c_str(), t.table, t.count, kNotFound), t.table[i].value) << key;
        }
        for (const char* key : t.missing) {
            EXPECT_EQ(lookupNarrow(key, t.table, t.count, kNotFound), kNotFound) << key;
        }
    }
}

TEST(Strings, LookupNarrowOnALargerTable) {
    // Every search path of a 100-entry table: each key, and a key just after each one.
    std::vector<std::string> keys;
    for (int i = 0; i < 100; ++i) keys.push_back("k" + std::to_string(100 + i));
    std::vector<NarrowKeyedEntry> table;
    for (size_t i = 0; i < keys.size(); ++i) table.push_back({keys[i].c_str(), static_cast<u32>(i * 3)});
    u32 count = static_cast<u32>(table.size());
    for (size_t i = 0; i < keys.size(); ++i) {
        EXPECT_EQ(lookupNarrow(keys[i].c_str(), table.data(), count, kNotFound), i * 3) << keys[i];
        EXPECT_EQ(lookupNarrow((keys[i] + "a").c_str(), table.data(), count, kNotFound), kNotFound);
    }
    EXPECT_EQ(lookupNarrow("k", table.data(), count, kNotFound), kNotFound);
}

TEST(Strings, LookupWide) {
    const WideKeyedEntry three[] = {{u"beta", 2}, {u"\u00E9t\u00E9", 5}, {u"\uFF21", 9}};
    const WideKeyedEntry one[] = {{u"\u0162", 1}};  // low byte 'b'
    const struct {
        const WideKeyedEntry* table;
        u32 count;
        std::vector<const char16_t*> missing;
    } tables[] = {
        {nullptr, 0, {u"", u"beta"}},
        {one, 1, {u"", u"b", u"\u0161", u"\u0163", u"\u0162\u0162"}},
        {three, 3, {u"", u"a", u"Beta", u"betas", u"\u00E9", u"\u0100", u"\uFF21\u0001", u"\uFFFF"}},
    };
    for (const auto& t : tables) {
        SCOPED_TRACE(testing::Message() << t.count << " entries");
        for (u32 i = 0; i < t.count; ++i) {
            std::u16string key = t.table[i].key;
            EXPECT_EQ(lookupWide(key.c_str(), t.table, t.count, kNotFound), t.table[i].value) << i;
        }
        for (size_t i = 0; i < t.missing.size(); ++i) {
            EXPECT_EQ(lookupWide(t.missing[i], t.table, t.count, kNotFound), kNotFound) << "missing key " << i;
        }
    }
}

}  // namespace
}  // namespace quorin
