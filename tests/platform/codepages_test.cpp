// The code-page functions of the platform layer against the results Windows gives (checked under
// Wine where Wine agrees with Windows; the cases where this layer follows Windows' documentation
// against Wine, or has to choose for itself, are marked).
#include <string.h>

#include <functional>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/platform/win32.h"
#if !defined(_WIN32)
#include "tests/platform/environment.h"
#endif

namespace quorin {
namespace {

// The code pages that IsValidCodePage must accept and the random round trip runs over. UTF-8 stays
// out: the round trip passes WC_NO_BEST_FIT_CHARS and a used-default flag, and a UTF-8 conversion
// refuses both.
const UINT tablePages[] = {437,  737,  775,  850,  852,  857,  862,  866,  874,  932,  936,  949,
                           950,  1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 28591};

// Writes each UTF-16 unit as four hex digits and a space, so a failed comparison shows unprintable
// and private-use units: 'A' and U+20AC give "0041 20AC ". One unit takes six bytes of the buffer,
// terminator included.
std::string hexUnits(const std::u16string& text) {
    std::string out;
    for (char16_t unit : text) {
        char hex[8];
        snprintf(hex, sizeof hex, "%04X ", static_cast<unsigned>(unit));
        out += hex;
    }
    return out;
}

// The whole text converted, or "!" and the error code.
std::u16string toWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    // Cleared first, so that a code returned behind the "!" was set by this call and not by an
    // earlier one.
    SetLastError(0);
    int length = static_cast<int>(bytes.size());
    // A null buffer with size 0 only asks for the length. The second call below must then return
    // the same number, so every use of this helper also checks that measuring and converting
    // agree.
    int needed = MultiByteToWideChar(codePage, flags, bytes.data(), length, nullptr, 0);
    if (needed <= 0) return u"!" + std::u16string(1, static_cast<char16_t>(GetLastError()));
    std::u16string out(static_cast<size_t>(needed), u'\0');
    EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), length, &out[0], needed), needed);
    return out;
}

// What toBytes returns: the encoded bytes, and whether the default character stood in for
// something the code page lacks.
struct Encoded {
    std::string bytes;
    BOOL usedDefault;
};

// Encodes the whole text after asking for its length, as toWide does for decoding. It hands over a
// used-default pointer each time, which UTF-8 refuses, so the UTF-8 tests call WideCharToMultiByte
// directly.
Encoded toBytes(UINT codePage, const std::u16string& text, DWORD flags = 0,
                const char* defaultChar = nullptr) {
    // The flag starts at 2, which is neither TRUE nor FALSE, so a conversion that leaves it
    // unwritten fails the comparisons with either.
    Encoded result = {"", 2};
    int length = static_cast<int>(text.size());
    int needed = WideCharToMultiByte(codePage, flags, text.data(), length, nullptr, 0, defaultChar,
                                     &result.usedDefault);
    EXPECT_GT(needed, 0) << codePage << " error " << GetLastError();
    // After a failed measurement the bytes stay empty and the caller's own comparison reports the
    // case too.
    if (needed <= 0) return result;
    result.bytes.assign(static_cast<size_t>(needed), '\0');
    EXPECT_EQ(WideCharToMultiByte(codePage, flags, text.data(), length, &result.bytes[0], needed,
                                  defaultChar, &result.usedDefault),
              needed);
    return result;
}

// Builds text from plain numbers. The list's length counts, so a 0 inside or at the end remains a
// unit of the text, where a literal would be cut at it.
std::u16string units(std::initializer_list<char16_t> list) { return std::u16string(list); }

// Decoding with flags 0, where undefined input yields a substitute instead of an error. A string
// with a NUL inside is built with its length, and a literal is split where a following letter
// would be read as part of the hex escape, as in "\x20" "b".
TEST(CodePages, DecodesWhatWindowsDecodes) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        // The bytes 1252 leaves undefined are their C1 controls.
        {1252, "A\x80\x81\x8D\x8F\x90\x9D\x9F\xE4",
         units({'A', 0x20AC, 0x81, 0x8D, 0x8F, 0x90, 0x9D, 0x178, 0xE4})},
        {1250, "\x8A\x81\x98", units({0x160, 0x81, 0x98})},
        {1251, "\xC0\x98", units({0x410, 0x98})},
        {1254, "\xD0\x8E", units({0x11E, 0x8E})},
        {1256, "\x81\xFF", units({0x67E, 0x6D2})},
        {28591, "\x80\xE4\xFF", units({0x80, 0xE4, 0xFF})},
        {437, "\x01\x80\xB0", units({0x01, 0xC7, 0x2591})},
        {850, "\xD5", units({0x131})},
        // Undefined bytes from 0xA0 up are the code page's own private-use characters.
        {874, "\x85\xA1\x81\xDB\xFF", units({0x2026, 0xE01, 0x81, 0xF8C1, 0xF8C8})},
        {1253, "\xA2\xAA\xD2\xFF", units({0x386, 0xF8F9, 0xF8FA, 0xF8FB})},
        {1255, "\xE0\xD4\xCA\xD9\xFF", units({0x5D0, 0x5F0, 0x5BA, 0xF88D, 0xF896})},
        {1257, "\xC0\xA1\xA5", units({0x104, 0xF8FC, 0xF8FD})},
        {857, "\xD5\xF2", units({0xF8BB, 0xF8BD})},
        // 1258 keeps combining marks apart, as they come.
        {1258, "A\xC3\xDE", units({'A', 0x102, 0x303})},
        // 932: single bytes, pairs, the user-defined area, undefined pairs (both bytes used), a
        // lead byte at the end, a lead byte before NUL (which stays).
        {932, "a\xB1\x80\xA0\xFD", units({'a', 0xFF71, 0x80, 0xF8F0, 0xF8F1})},
        {932, "\x82\xA0\x81\x40\x81\x45\xF0\x40", units({0x3042, 0x3000, 0x30FB, 0xE000})},
        {932, "\x81\x20" "b\x82", units({0x30FB, 'b', 0x30FB})},
        {932, std::string("\x82\0a", 3), units({0x30FB, 0, 'a'})},
        {936, "\x80\xB0\xA1\xAA\xA1\xA1\x40\xA2\xAB\xFE\x50\xFF",
         units({0x20AC, 0x554A, 0xE000, 0xE4C6, 0xE766, 0xE815, 0xF8F5})},
        {936, "\x81\x20", units({'?'})},
        {949, "\x80\xB0\xA1\xC9\xA1\xFE\xA1\xFF", units({0x80, 0xAC00, 0xE000, 0xE05E, 0xF8F7})},
        {950, "\x80\xA4\x40\xA1\x45\xFA\x40\x8E\x40\x81\x40\xFF",
         units({0x80, 0x4E00, 0x2027, 0xE000, 0xE311, 0xEEB8, 0xF8F8})},
    };
    // For example, 932 reads 81 20 'b' 82 as three units: the undefined pair uses up both bytes
    // and gives U+30FB, 'b' stays, and the lead byte with nothing after it gives U+30FB again.
    for (const Case& c : cases) {
        EXPECT_EQ(hexUnits(toWide(c.codePage, c.bytes)), hexUnits(c.text)) << c.codePage;
    }
}

TEST(CodePages, EncodesWithBestFitUnlessAskedNotTo) {
    struct Case {
        UINT codePage;
        std::u16string text;
        std::string plain;  // flags 0
        // A best fit is not a use of the default character: this is TRUE only when some unit had
        // neither an exact nor a best-fit encoding.
        BOOL plainDefault;
        std::string exact;  // WC_NO_BEST_FIT_CHARS
        BOOL exactDefault;
    } cases[] = {
        {1252, units({'A', 0x20AC, 0x81, 0x9D, 0x178, 0xE4}), "A\x80\x81\x9D\x9F\xE4", FALSE,
         "A\x80\x81\x9D\x9F\xE4", FALSE},
        {1252, units({0x100, 0xFF21}), "AA", FALSE, "??", TRUE},
        {1252, units({0x4E00, 'x'}), "?x", TRUE, "?x", TRUE},
        {1252, u"\U0001F377", "??", TRUE, "??", TRUE},
        {1252, units({0}), std::string(1, '\0'), FALSE, std::string(1, '\0'), FALSE},
        {437, units({0xA7, 0x263A, 0xC7}), "\x15\x01\x80", FALSE, "??\x80", TRUE},
        {1258, units({0x102, 0x303, 0xC3}), "\xC3\xDE?", TRUE, "\xC3\xDE?", TRUE},
        {1255, units({0x5BA, 0xF88D}), "\xCA\xD9", FALSE, "\xCA\xD9", FALSE},
        {28591, units({0xFF, 0x80, 0x100}), "\xFF\x80\x41", FALSE, "\xFF\x80?", TRUE},
        // 932: pairs; of two pairs for one character the one Windows writes; the private-use
        // bytes; the real U+30FB; the yen sign as best fit for the backslash byte.
        {932, units({'A', 0x3042, 0x2252, 0x7E8A, 0xF8F0, 0xE000, 0x30FB}),
         "A\x82\xA0\x81\xE0\xFA\x5C\xA0\xF0\x40\x81\x45", FALSE,
         "A\x82\xA0\x81\xE0\xFA\x5C\xA0\xF0\x40\x81\x45", FALSE},
        {932, units({0xA5, 0x100}), "\x5C?", TRUE, "??", TRUE},
        {936, units({0x20AC, 0xE766, 0x554A}), "\x80\xA2\xAB\xB0\xA1", FALSE, "\x80\xA2\xAB\xB0\xA1", FALSE},
        {950, units({0x2550, 0x256D, 0x5341}), "\xF9\xF9\xA2\x7E\xA4\x51", FALSE,
         "\xF9\xF9\xA2\x7E\xA4\x51", FALSE},
    };
    for (const Case& c : cases) {
        Encoded plain = toBytes(c.codePage, c.text);
        EXPECT_EQ(plain.bytes, c.plain) << c.codePage << " " << hexUnits(c.text);
        EXPECT_EQ(plain.usedDefault, c.plainDefault) << c.codePage << " " << hexUnits(c.text);
        Encoded exact = toBytes(c.codePage, c.text, WC_NO_BEST_FIT_CHARS);
        EXPECT_EQ(exact.bytes, c.exact) << c.codePage << " " << hexUnits(c.text);
        EXPECT_EQ(exact.usedDefault, c.exactDefault) << c.codePage << " " << hexUnits(c.text);
    }
}

// The text is 'a' and U+10A0, which neither 1252 nor 932 can encode, so the second character shows
// what was taken from the caller's string.
TEST(CodePages, DefaultCharacterIsTheCallersFirstByteOrPair) {
    struct Case {
        UINT codePage;
        // In 932 a lead byte followed by another byte is taken as a pair, so 81 45 is written
        // whole, while 81 followed by the terminator is written alone. 1252 has no lead bytes and
        // takes just the 82 of 82 A0.
        const char* defaultChar;
        std::string bytes;
    } cases[] = {
        {1252, "#", "a#"},
        {1252, "\x82\xA0", "a\x82"},  // a single-byte code page takes one byte
        {1252, "", std::string("a\0", 2)},
        {932, "#", "a#"},
        {932, "\x81\x45", "a\x81\x45"},
        {932, "\x81", "a\x81"},  // no second byte: one byte
    };
    for (const Case& c : cases) {
        Encoded result = toBytes(c.codePage, units({'a', 0x10A0}), 0, c.defaultChar);
        EXPECT_EQ(result.bytes, c.bytes) << c.codePage << " " << c.defaultChar;
        // Supplying a default character of one's own does not hide the substitution: the flag is
        // set as it is for '?'.
        EXPECT_TRUE(result.usedDefault);
    }
    // Without a flag to set, the call still converts.
    char out[4];
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"\u4E00", 1, out, 4, nullptr, nullptr), 1);
    EXPECT_EQ(out[0], '?');
}

// UTF-8 in both directions, without strict flags. Malformed input is replaced and the conversion
// goes on: E2 82 before 'a' is one truncated character and gives one U+FFFD, but C0 AF gives two,
// since C0 cannot begin any character.
TEST(CodePages, Utf8) {
    struct Case {
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {"a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8D\xB7", u"a\u00E4\u20AC\U0001F377"},
        // Each maximal ill-formed prefix becomes one U+FFFD.
        {"\xC3" "a", u"\uFFFDa"},
        {"\xE2\x82" "a", u"\uFFFDa"},
        {"\xC0\xAF", u"\uFFFD\uFFFD"},
        {"\xE0\x20\xC0", u"\uFFFD \uFFFD"},
        {"\xF8\xA3\xA3", u"\uFFFD\uFFFD\uFFFD"},
        {"\xFF", u"\uFFFD"},
#if !defined(_WIN32)
        // Encoded surrogates and code points above U+10FFFF: one U+FFFD per byte, as the Unicode
        // standard recommends (Wine 8 takes the first two bytes together).
        {"\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {"\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
#endif
    };
    for (const Case& c : cases) {
        EXPECT_EQ(hexUnits(toWide(CP_UTF8, c.bytes)), hexUnits(c.text)) << c.bytes;
    }

    char out[16];
    // Five units become ten bytes: one for 'a', two for U+00E4, three for U+20AC, and four for the
    // surrogate pair of U+1F377, which is joined into one character.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"a\u00E4\u20AC\U0001F377", 5, out, 16, nullptr, nullptr), 10);
    EXPECT_EQ(std::string(out, 10), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8D\xB7");
    const char16_t lone[] = {u'a', 0xDC00, u'b'};
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, lone, 3, out, 16, nullptr, nullptr), 5);
    EXPECT_EQ(std::string(out, 5), "a\xEF\xBF\xBD" "b");
}

// MB_ERR_INVALID_CHARS refuses the bytes that otherwise decode to the page's private-use
// substitutes, such as AA in 1253. It accepts the C1 controls of 1252 and the user-defined area of
// 932, where F0 40 is U+E000.
TEST(CodePages, StrictDecodingRefusesUndefinedInput) {
    struct Case {
        UINT codePage;
        std::string bytes;
        // The pair 81 45 in 932 is accepted although it decodes to U+30FB, the same character that
        // replaces undefined pairs. Refusal therefore has to depend on the input bytes and cannot
        // be read from the output.
        bool refused;
    } cases[] = {
        {1252, "\x90", false},     {1253, "\xAA", true},  {874, "\xDD", true},
        {1255, "\xFF", true},      {1257, "\xA5", true},  {932, "\x80", false},
        {932, "\xFE", true},       {932, "a\x82", true},  {932, std::string("\x82\0", 2), true},
        {932, "\x82\x20", true},   {932, "\xF0\x40", false}, {932, "\x81\x45", false},
        {936, "\x81\x20", true},   {936, "\xFF", true},   {936, "\xAA\xA1", false},
        {949, "\xFF", true},       {950, "\xFF", true},   {CP_UTF8, "a\xC3", true},
        {CP_UTF8, "\xF0\x9F\x8D\xB7", false},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        // Only the length is asked for, so the refusal must already come while measuring and not
        // first when the text is written.
        int result = MultiByteToWideChar(c.codePage, MB_ERR_INVALID_CHARS, c.bytes.data(),
                                         static_cast<int>(c.bytes.size()), nullptr, 0);
        if (c.refused) {
            EXPECT_EQ(result, 0) << c.codePage << " " << c.bytes;
            EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION) << c.codePage;
        } else {
            EXPECT_GT(result, 0) << c.codePage << " " << c.bytes;
        }
        EXPECT_GT(toWide(c.codePage, c.bytes).size(), 0u) << "without the flag: " << c.codePage;
    }

    // A double-byte code page checks before it writes; UTF-8 writes and then fails, and a buffer
    // too small is reported first.
    char16_t out[4] = {u'#', u'#', u'#', u'#'};
    // Two good characters stand before the stray lead byte and the buffer has room for all, so an
    // untouched first unit shows that the whole input was checked first.
    EXPECT_EQ(MultiByteToWideChar(932, MB_ERR_INVALID_CHARS, "ab\x82", 3, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(out[0], u'#');
    // Here the 'a' and a U+FFFD for the cut-off C3 reach the buffer before the call returns 0. A
    // caller cannot take a failed call to mean an unchanged buffer.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xC3", 2, out, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    EXPECT_EQ(out[0], u'a');
    EXPECT_EQ(out[1], 0xFFFD);
    // Both errors apply: C3 is incomplete, and three units do not fit in one. The missing room
    // wins because it is met at the second character, before C3 is reached.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "ab\xC3", 3, out, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);

    const char16_t lone[] = {u'a', 0xDC00};
    SetLastError(0);
    // The strict flag for encoding: the lone surrogate that became U+FFFD in the Utf8 test now
    // fails the call, again while only measuring.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

// How lengths, terminators and output sizes are counted in both directions, what a buffer holds
// when it was too small, and how far source and destination may share memory.
TEST(CodePages, BufferRules) {
    // Any negative length takes the terminator along and counts it.
    char16_t wide[8];
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -5, wide, 8), 4);
    // Reading the text without a length works only because the terminator was converted along with
    // it.
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x82\xA0", -1, nullptr, 0), 3);
    // The NUL is not swallowed as the second byte of the pair: 82 alone gives U+30FB and the
    // terminator follows as a unit of its own, so 'a', U+30FB and 0 make three.
    EXPECT_EQ(MultiByteToWideChar(932, 0, "a\x82", -1, wide, 8), 3);  // the lead byte before NUL
    EXPECT_EQ(hexUnits(std::u16string(wide, 3)), hexUnits(units({'a', 0x30FB, 0})));
    char narrow[8];
    // One byte for 'a', two for U+3042 and one for the terminator.
    EXPECT_EQ(WideCharToMultiByte(932, 0, u"a\u3042", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E4b", -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "\xC3\xA4" "b");

    // Too small: 0 with ERROR_INSUFFICIENT_BUFFER; the buffer holds the whole characters that
    // fit, nothing is written past its size and no character is cut.
    struct Case {
        const char* what;
        std::u16string wideHeld;  // for conversions to UTF-16
        std::string bytesHeld;    // for conversions to bytes
        // Each call is handed both buffers and uses one. The size it passes is smaller than the
        // real eight elements, so a write past the stated size lands on guard characters and is
        // noticed.
        std::function<int(char16_t*, char*)> call;
    } cases[] = {
        {"1252 to UTF-16", u"abcd", "",
         [](char16_t* w, char*) { return MultiByteToWideChar(1252, 0, "abcd", -1, w, 4); }},
        {"932 to UTF-16", u"a\u3042", "",
         [](char16_t* w, char*) { return MultiByteToWideChar(932, 0, "a\x82\xA0" "b", 4, w, 2); }},
        {"UTF-8 to UTF-16", u"\u65E5", "",
         [](char16_t* w, char*) { return MultiByteToWideChar(CP_UTF8, 0, "\xE6\x97\xA5\xE6\x9C\xAC", 6, w, 1); }},
        {"1252 to bytes", u"", "T",
         [](char16_t*, char* n) { return WideCharToMultiByte(1252, 0, u"T\u0440i", 3, n, 1, nullptr, nullptr); }},
        {"932 pair at the end", u"", "a",
         [](char16_t*, char* n) { return WideCharToMultiByte(932, 0, u"a\u3042", 2, n, 2, nullptr, nullptr); }},
        {"UTF-8 character at the end", u"", "ab",
         [](char16_t*, char* n) { return WideCharToMultiByte(CP_UTF8, 0, u"ab\u20AC", 3, n, 4, nullptr, nullptr); }},
    };
    for (const Case& c : cases) {
        char16_t guardedWide[8];
        char guarded[8];
        // Both buffers are filled with '#', a character that occurs in none of the converted
        // texts, so any unit written can be told from one left alone.
        for (auto& unit : guardedWide) unit = u'#';
        memset(guarded, '#', sizeof guarded);
        SetLastError(0);
        EXPECT_EQ(c.call(guardedWide, guarded), 0) << c.what;
        EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << c.what;
        // Each case names held text for one direction only, and the one that is not empty selects
        // the buffer to check.
        if (!c.wideHeld.empty()) {
            EXPECT_EQ(std::u16string(guardedWide, c.wideHeld.size()), c.wideHeld) << c.what;
            for (size_t i = c.wideHeld.size(); i < 8; ++i) EXPECT_EQ(guardedWide[i], u'#') << c.what;
        } else {
            EXPECT_EQ(std::string(guarded, c.bytesHeld.size()), c.bytesHeld) << c.what;
            // The guard must be intact right after the held text, not just past the stated size.
            // With "a" and a 932 pair in two bytes, the second byte is free but stays '#', since
            // half a pair would be a cut character.
            for (size_t i = c.bytesHeld.size(); i < 8; ++i) EXPECT_EQ(guarded[i], '#') << c.what;
        }
    }

    // The used-default flag tells about the part converted before the buffer ran out.
    char one;
    BOOL used = 2;
    // One byte has room for 'T' only. U+0440, which 1252 lacks, is never written, so the flag is
    // FALSE. Measuring the same text goes through all three units and reports TRUE.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"T\u0440i", 3, &one, 1, nullptr, &used), 0);
    EXPECT_EQ(used, FALSE);
    EXPECT_EQ(WideCharToMultiByte(1252, 0, u"T\u0440i", 3, nullptr, 0, nullptr, &used), 3);
    EXPECT_EQ(used, TRUE);

#if !defined(_WIN32)
    // A surrogate pair with room for one unit: nothing of it is written (Wine 8 writes the high
    // surrogate alone and reports success).
    char16_t pair[2] = {u'#', u'#'};
    SetLastError(0);
    // U+1F377 takes two units and there is room for one.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x8D\xB7", 4, pair, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(pair[0], u'#');
#endif

    // Source and destination may overlap (the text written stays behind the text read).
    char16_t storage[16] = {u'#'};
    const char16_t source[] = u"just a test";
    // The text starts one unit into the storage, so the two pointers differ and the refusal of
    // identical buffers does not apply. Twelve units with the terminator fit into the remaining
    // fifteen.
    memcpy(storage + 1, source, sizeof source);
    char* buffer = reinterpret_cast<char*>(storage);
    // Byte i is written at offset i while unit i is read from offset 2 + 2i, so a conversion
    // running forwards never overwrites a unit it has yet to read. The result is eleven characters
    // and the terminator.
    EXPECT_EQ(WideCharToMultiByte(1252, 0, storage + 1, -1, buffer, sizeof storage, nullptr, nullptr), 12);
    EXPECT_STREQ(buffer, "just a test");
}

// Each refused call must return 0 and set its particular error: ERROR_INVALID_PARAMETER for bad
// pointers, lengths and code pages, ERROR_INVALID_FLAGS for flags the page does not take.
TEST(CodePages, InvalidArgumentsAndFlags) {
    char16_t wide[4];
    char narrow[4];
    // This flag and the two views below serve only cases that are left out on Windows, where they
    // would otherwise raise unused-variable warnings.
    [[maybe_unused]] BOOL used;
    // The same memory seen as the other character type, so that a case can pass one address as
    // both source and destination.
    [[maybe_unused]] const char* wideAsBytes = reinterpret_cast<const char*>(wide);
    [[maybe_unused]] const char16_t* bytesAsWide = reinterpret_cast<const char16_t*>(narrow);
    // Returns the call instead of making it, so that the table is built first and each call runs
    // in the loop after the error code was cleared. Arguments are kept by value, but pointers
    // still lead to the local buffers, which outlive the table.
    auto mb = [](UINT page, DWORD flags, const char* text, int length, char16_t* out, int size) {
        return [=] { return MultiByteToWideChar(page, flags, text, length, out, size); };
    };
    // The same for encoding. The last two arguments are null unless a case is about them, because
    // UTF-8 refuses either one when it is given.
    auto wc = [](UINT page, DWORD flags, const char16_t* text, int length, char* out, int size,
                 const char* defaultChar = nullptr, BOOL* usedDefault = nullptr) {
        return [=] {
            return WideCharToMultiByte(page, flags, text, length, out, size, defaultChar, usedDefault);
        };
    };
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {"length 0", mb(1252, 0, "a", 0, wide, 4), ERROR_INVALID_PARAMETER},
        {"no text", mb(1252, 0, nullptr, 1, wide, 4), ERROR_INVALID_PARAMETER},
        {"no buffer", mb(1252, 0, "a", 1, nullptr, 4), ERROR_INVALID_PARAMETER},
        {"negative size", mb(1252, 0, "a", 1, wide, -1), ERROR_INVALID_PARAMETER},
        {"unknown code page", mb(12345, 0, "a", 1, wide, 4), ERROR_INVALID_PARAMETER},
        {"unknown flag", mb(1252, 0x10, "a", 1, wide, 4), ERROR_INVALID_FLAGS},
        {"wide: length 0", wc(1252, 0, u"a", 0, narrow, 4), ERROR_INVALID_PARAMETER},
        {"wide: no buffer", wc(1252, 0, u"a", 1, nullptr, 4), ERROR_INVALID_PARAMETER},
        {"wide: unknown code page", wc(12345, 0, u"a", 1, narrow, 4), ERROR_INVALID_PARAMETER},
        {"wide: unknown flag", wc(1252, 0x800, u"a", 1, narrow, 4), ERROR_INVALID_FLAGS},
#if !defined(_WIN32)
        // Windows refuses these as its documentation says; Wine 8 accepts them.
        {"same buffer", mb(1252, 0, wideAsBytes, 1, wide, 4), ERROR_INVALID_PARAMETER},
        {"wide: same buffer", wc(1252, 0, bytesAsWide, 1, narrow, 4), ERROR_INVALID_PARAMETER},
        {"UTF-8 flags", mb(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4), ERROR_INVALID_FLAGS},
        {"UTF-8 used default", wc(CP_UTF8, 0, u"a", 1, narrow, 4, nullptr, &used), ERROR_INVALID_PARAMETER},
        {"UTF-8 default char", wc(CP_UTF8, 0, u"a", 1, narrow, 4, "?"), ERROR_INVALID_PARAMETER},
        {"UTF-8 best fit", wc(CP_UTF8, WC_NO_BEST_FIT_CHARS, u"a", 1, narrow, 4), ERROR_INVALID_FLAGS},
        {"WC_ERR_INVALID_CHARS outside UTF-8", wc(1252, WC_ERR_INVALID_CHARS, u"a", 1, narrow, 4),
         ERROR_INVALID_FLAGS},
        // Composition and glyph characters are not supported here.
        {"MB_COMPOSITE", mb(1252, MB_COMPOSITE, "\xE4", 1, wide, 4), ERROR_INVALID_FLAGS},
        {"MB_USEGLYPHCHARS", mb(437, MB_USEGLYPHCHARS, "\x01", 1, wide, 4), ERROR_INVALID_FLAGS},
        {"WC_COMPOSITECHECK", wc(1252, WC_COMPOSITECHECK, u"a\u0308", 2, narrow, 4), ERROR_INVALID_FLAGS},
#endif
    };
    for (const Case& c : cases) {
        // Many cases in a row expect the same code, so without this a call that set no error would
        // pass on the code of the case before.
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
    // Accepted flags that change nothing here.
    EXPECT_EQ(MultiByteToWideChar(1252, MB_PRECOMPOSED, "a", 1, wide, 4), 1);
    EXPECT_EQ(WideCharToMultiByte(1252, WC_DEFAULTCHAR, u"a", 1, narrow, 4, nullptr, nullptr), 1);
    // The strict flag is accepted for UTF-8, unlike MB_PRECOMPOSED, which the table above expects
    // to be refused there.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a", 1, wide, 4), 1);
}

// GetCPInfo and IsDBCSLeadByteEx are held against one list of lead-byte ranges, so the two cannot
// drift apart. UTF-8 has characters of up to four bytes and yet no lead bytes in this sense.
TEST(CodePages, CodePageInformation) {
    struct Case {
        UINT codePage;
        UINT maxCharSize;
        std::vector<BYTE> leads;  // ranges as pairs
    } cases[] = {
        {1252, 1, {}}, {437, 1, {}}, {28591, 1, {}}, {CP_UTF8, 4, {}},
        {932, 2, {0x81, 0x9F, 0xE0, 0xFC}}, {936, 2, {0x81, 0xFE}}, {949, 2, {0x81, 0xFE}},
        {950, 2, {0x81, 0xFE}},
    };
    for (const Case& c : cases) {
        CPINFO info;
        // Filled with a non-zero pattern, so that a field the call forgets to write does not pass
        // as a zero.
        memset(&info, 0xAB, sizeof info);
        ASSERT_TRUE(GetCPInfo(c.codePage, &info)) << c.codePage;
        EXPECT_EQ(info.MaxCharSize, c.maxCharSize) << c.codePage;
        EXPECT_EQ(info.DefaultChar[0], '?');
        EXPECT_EQ(info.DefaultChar[1], 0);
        std::vector<BYTE> leads(c.leads);
        // Padded with zeros to the full array, so the unused tail of LeadByte is checked as well
        // as the ranges.
        leads.resize(MAX_LEADBYTES, 0);
        EXPECT_EQ(std::vector<BYTE>(info.LeadByte, info.LeadByte + MAX_LEADBYTES), leads) << c.codePage;
        for (unsigned b = 0; b < 256; ++b) {
            bool lead = false;
            // Both ends of a range belong to it. For 932 the bytes 81 to 9F and E0 to FC are
            // leads, and A0 to DF between them are not. An empty list leaves every byte a
            // non-lead.
            for (size_t i = 0; i + 1 < c.leads.size(); i += 2) lead |= b >= c.leads[i] && b <= c.leads[i + 1];
            EXPECT_EQ(IsDBCSLeadByteEx(c.codePage, static_cast<BYTE>(b)) != FALSE, lead)
                << c.codePage << " " << b;
        }
    }

    CPINFO info;
    SetLastError(0);
    EXPECT_FALSE(GetCPInfo(12345, &info));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(GetCPInfo(1252, nullptr));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);
    SetLastError(0);
    EXPECT_FALSE(IsDBCSLeadByteEx(12345, 0x81));
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    for (UINT page : tablePages) EXPECT_TRUE(IsValidCodePage(page)) << page;
    EXPECT_TRUE(IsValidCodePage(CP_UTF8));
    // CP_ACP, CP_OEMCP and CP_THREAD_ACP can be converted with, but they stand for another code
    // page and are not valid ones themselves.
    for (UINT page : {CP_ACP, CP_OEMCP, 2u, CP_THREAD_ACP, 12345u}) EXPECT_FALSE(IsValidCodePage(page)) << page;
    EXPECT_TRUE(AreFileApisANSI());
}

#if !defined(_WIN32)
// The environment changes between calls and the next conversion must follow it at once, so the
// ANSI and OEM code pages may not be remembered from an earlier call.
TEST(CodePages, AnsiAndOemCodePagesFollowTheLocale) {
    testing::ScopedEnvironment environment;
    environment.setLocale(nullptr, nullptr, "ja_JP.UTF-8");
    EXPECT_EQ(hexUnits(toWide(CP_ACP, "\x82\xA0")), hexUnits(u"\u3042"));
    EXPECT_EQ(hexUnits(toWide(CP_THREAD_ACP, "\x82\xA0")), hexUnits(u"\u3042"));
    EXPECT_TRUE(IsDBCSLeadByteEx(CP_ACP, 0x82));
    CPINFO info;
    ASSERT_TRUE(GetCPInfo(CP_OEMCP, &info));
    EXPECT_EQ(info.MaxCharSize, 2u);

    environment.set("LANG", "en_US.UTF-8");
    // The byte 80 tells the two pages apart: it is U+20AC in 1252, the ANSI page for this locale,
    // and U+00C7 in 437, its OEM page.
    EXPECT_EQ(hexUnits(toWide(CP_ACP, "\x80")), hexUnits(u"\u20AC"));
    EXPECT_EQ(hexUnits(toWide(CP_OEMCP, "\x80")), hexUnits(u"\u00C7"));
    // QUORIN_ACP goes before the locale: with 65001 the ANSI code page is UTF-8 and three bytes
    // make one unit, though LANG still names en_US.
    environment.set("QUORIN_ACP", "65001");
    EXPECT_EQ(hexUnits(toWide(CP_ACP, "\xE2\x82\xAC")), hexUnits(u"\u20AC"));
    environment.set("QUORIN_ACP", "1251");
    EXPECT_EQ(hexUnits(toWide(CP_ACP, "\xC0")), hexUnits(u"\u0410"));

    // A code page this layer cannot convert is no ANSI code page; Arabic's OEM code page 720,
    // which glibc lacks, converts as 437.
    environment.set("QUORIN_ACP", "12345");
    // The unusable override is passed over and the locale decides again, which gives 1252 for
    // en_US.
    EXPECT_EQ(GetACP(), 1252u);
    environment.set("QUORIN_ACP", nullptr);
    environment.set("LANG", "ar_SA.UTF-8");
    // The reported number and the table in use differ here: GetOEMCP says 720 and IsValidCodePage
    // denies it, yet converting with CP_OEMCP works and reads 80 as 437 does. Code that checks the
    // number before converting would reject a working page.
    EXPECT_EQ(GetOEMCP(), 720u);
    EXPECT_FALSE(IsValidCodePage(720));
    EXPECT_EQ(hexUnits(toWide(CP_OEMCP, "\x80")), hexUnits(u"\u00C7"));
}
#endif

// Random texts of a code page's characters (any byte or pair that decodes and encodes back to
// itself without best fit) decode and encode back unchanged, in one call each.
TEST(CodePages, RandomTextsRoundTrip) {
    // A fixed seed makes a failure repeatable. The numbers are reduced with % because the engine's
    // sequence is set by the standard, while the results of the library's distributions are not.
    std::mt19937 random(20240611);
    for (UINT page : tablePages) {
        std::vector<std::string> characters;
        // Keeps a byte or pair only if it decodes strictly to one unit and that unit encodes to
        // the very same bytes. Where two pairs share a character, only the one the encoder writes
        // is kept; the other would not come back unchanged.
        auto consider = [&](const std::string& bytes) {
            char16_t unit;
            int length = static_cast<int>(bytes.size());
            if (MultiByteToWideChar(page, MB_ERR_INVALID_CHARS, bytes.data(), length, &unit, 1) != 1) return;
            char back[2];
            BOOL used = FALSE;
            int n = WideCharToMultiByte(page, WC_NO_BEST_FIT_CHARS, &unit, 1, back, 2, nullptr, &used);
            if (!used && std::string(back, static_cast<size_t>(n)) == bytes) characters.push_back(bytes);
        };
        for (unsigned b = 0; b < 256; ++b) {
            if (!IsDBCSLeadByteEx(page, static_cast<BYTE>(b))) {
                consider(std::string(1, static_cast<char>(b)));
                continue;
            }
            // Second bytes start at 1 because a NUL after a lead byte is not part of a pair but a
            // character of its own.
            for (unsigned t = 1; t < 256; ++t) consider({static_cast<char>(b), static_cast<char>(t)});
        }
        // Guards against an empty test: if the filter dropped nearly everything, the round trips
        // below would prove little.
        ASSERT_GE(characters.size(), 200u) << page;
        for (int round = 0; round < 20; ++round) {
            std::string text;
            // From 1 to 600 characters, never 0, since a length of 0 is refused as an invalid
            // parameter.
            size_t count = 1 + random() % 600;
            for (size_t i = 0; i < count; ++i) text += characters[random() % characters.size()];
            std::u16string wide = toWide(page, text, MB_ERR_INVALID_CHARS);
            // One unit for each character, as the filter demanded. A different size means that a
            // lead byte was paired with a byte of its neighbour.
            ASSERT_EQ(wide.size(), count) << page;
            Encoded back = toBytes(page, wide, WC_NO_BEST_FIT_CHARS);
            ASSERT_EQ(back.bytes, text) << page;
            EXPECT_FALSE(back.usedDefault) << page;
        }
    }
}

TEST(CodePages, TablesAreBuiltOnceForAllThreads) {
    // Every thread asks for the same code pages at once; all get the same answers.
    const std::string text = "\xB0\xA1\xC9\xA1\x41\xFF";
    // Sized before the threads start and never resized, so each thread can write its own element
    // without a lock.
    std::vector<std::u16string> results(8);
    std::vector<std::thread> threads;
    for (size_t i = 0; i < results.size(); ++i) {
        threads.emplace_back([&, i] {
            // Odd threads use 949, a double-byte page, and even ones 1257, a single-byte page, so
            // two tables are asked for at the same time.
            results[i] = toWide(i % 2 ? 949 : 1257, text);
        });
    }
    for (std::thread& thread : threads) thread.join();
    for (size_t i = 0; i < results.size(); ++i) {
        // Every result is compared with the first one from the same code page, index 0 or 1.
        EXPECT_EQ(hexUnits(results[i]), hexUnits(results[i % 2])) << i;
    }
    // Agreement alone could mean that all are equally wrong, so the 949 result is checked by
    // value: B0 A1 is U+AC00, C9 A1 is U+E000, 41 is 'A', and the undefined FF is U+F8F7.
    EXPECT_EQ(hexUnits(results[1]), hexUnits(units({0xAC00, 0xE000, 'A', 0xF8F7})));
}

}  // namespace
}  // namespace quorin
