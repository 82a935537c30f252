// The client suite's string-helper checks: every helper bound by ordinal, and a heap string that the
// client allocates, the library reassigns and the client frees.
#include "quorin/core/strings.h"
#include "tests/client/client.h"

// Calls the library's string helpers by ordinal and compares results, buffers and return counts
// with fixed expectations. Each group binds its own functions and returns early if one is absent,
// so the groups share no state and main needs only to load the library before them. Output buffers
// are filled with a guard value beforehand, which makes a write beyond the expected end visible.
extern "C" int __cdecl memcmp(const void* a, const void* b, unsigned n);
extern "C" void* __cdecl memset(void* dst, int value, unsigned n);

namespace {

using quorin::NarrowKeyedEntry;
using quorin::WideKeyedEntry;

typedef unsigned (*CopyText)(const char* src, char* dst, unsigned cap);
typedef unsigned (*CopyTextN)(const char* src, unsigned length, char* dst, unsigned cap);
typedef unsigned (*CopyWide)(const char16_t* src, char16_t* dst, unsigned cap);
typedef unsigned (*CopyWideN)(const char16_t* src, unsigned length, char16_t* dst, unsigned cap);
typedef unsigned (*WidenText)(const char* src, char16_t* dst, unsigned cap);
typedef unsigned (*WidenTextN)(const char* src, unsigned length, char16_t* dst, unsigned cap);
typedef unsigned (*NarrowText)(const char16_t* src, char* dst, unsigned cap);
typedef unsigned (*NarrowTextN)(const char16_t* src, unsigned length, char* dst, unsigned cap);
typedef char* (*AssignText)(char* old, const char* src);
typedef char* (*AssignTextN)(char* old, const char* src, unsigned length);
typedef char16_t* (*AssignWide)(char16_t* old, const char16_t* src);
typedef char16_t* (*AssignWideN)(char16_t* old, const char16_t* src, unsigned length);
typedef bool (*MatchLowerAscii)(const char* text, const char* pattern, unsigned n);
typedef int (*DigitValue)(char16_t unit);
typedef unsigned long long (*ParseUnsigned)(const char* text, unsigned radix);
typedef void (*Base64Encode)(const unsigned char* data, unsigned length, char* out);
typedef unsigned (*LookupNarrow)(const char* key, const NarrowKeyedEntry* table, unsigned count,
                                 unsigned notFound);
typedef unsigned (*LookupWide)(const char16_t* key, const WideKeyedEntry* table, unsigned count,
                               unsigned notFound);
typedef void* (*MemAlloc)(unsigned size);
typedef void* (*MemFree)(void* block);

// Fills the buffers before a call; a 'Z' still in place afterwards proves that the position was
// not written.
const char kGuard = 'Z';

void boundedCopies() {
    CopyText copyText = client::bind<CopyText>(131);
    CopyTextN copyTextN = client::bind<CopyTextN>(129);
    CopyWide copyWide = client::bind<CopyWide>(136);
    CopyWideN copyWideN = client::bind<CopyWideN>(134);
    WidenText widenText = client::bind<WidenText>(132);
    WidenTextN widenTextN = client::bind<WidenTextN>(130);
    NarrowText narrowText = client::bind<NarrowText>(135);
    NarrowTextN narrowTextN = client::bind<NarrowTextN>(133);
    CHECK(copyText && copyTextN && copyWide && copyWideN);
    CHECK(widenText && widenTextN && narrowText && narrowTextN);
    if (!(copyText && copyTextN && copyWide && copyWideN && widenText && widenTextN && narrowText &&
          narrowTextN)) {
        return;
    }

    char text[8];
    memset(text, kGuard, sizeof text);
    // The result counts characters without the terminator. Here 3 characters and the terminator
    // just fit into 4, and the comparison covers all 8 bytes so that the guards count too.
    CHECK(copyText("abc", text, 4) == 3 && memcmp(text, "abc\0ZZZZ", 8) == 0);
    memset(text, kGuard, sizeof text);
    CHECK(copyText("abc", text, 3) == 3 && memcmp(text, "abcZZZZZ", 8) == 0);  // cut: no terminator
    memset(text, kGuard, sizeof text);
    // With no room at all, not even a terminator is written.
    CHECK(copyText("abc", text, 0) == 0 && text[0] == kGuard);
    memset(text, kGuard, sizeof text);
    CHECK(copyTextN("abcdefg", 5, text, 5) == 5 && memcmp(text, "abcdeZZZ", 8) == 0);
    memset(text, kGuard, sizeof text);
    // The length decides, not a zero byte: the one inside the text is copied like any other
    // character. Five characters and a terminator fill the capacity of 6.
    CHECK(copyTextN("a\0cdefg", 5, text, 6) == 5 && memcmp(text, "a\0cde\0ZZ", 8) == 0);

    char16_t wide[6];
    const char16_t guardUnit = 0x5A5A;
    for (int i = 0; i < 6; ++i) wide[i] = guardUnit;
    CHECK(copyWide(u"", wide, 4) == 0 && wide[0] == 0 && wide[1] == guardUnit);
    // Four units cut to three: the capacity counts units, not bytes, and a full buffer again gets
    // no terminator.
    CHECK(copyWide(u"\u20ACxyz", wide, 3) == 3 && wide[0] == 0x20AC && wide[2] == u'y' && wide[3] == guardUnit);
    CHECK(copyWideN(u"ab", 2, wide, 5) == 2 && wide[1] == u'b' && wide[2] == 0 && wide[3] == guardUnit);

    // Byte E9 must become 00E9. If it were widened as a signed char, it would turn into FFE9.
    CHECK(widenText("A\xE9", wide, 6) == 2 && wide[0] == u'A' && wide[1] == 0x00E9 && wide[2] == 0);
    // The call above put its terminator here, so the guard is restored before the next check
    // relies on it.
    wide[2] = guardUnit;
    CHECK(widenTextN("xyz", 3, wide, 2) == 2 && wide[0] == u'x' && wide[1] == u'y' && wide[2] == guardUnit);

    memset(text, kGuard, sizeof text);
    // Narrowing keeps the low byte: 0141 becomes 41, which is 'A'.
    CHECK(narrowText(u"\u0141b", text, 8) == 2 && memcmp(text, "Ab\0Z", 4) == 0);
    memset(text, kGuard, sizeof text);
    // 0100 has a low byte of 0, so a zero lands in the middle of the output. The count 3 still
    // covers all the units, so it can differ from the length that strlen would find.
    CHECK(narrowTextN(u"\u00E9\u0100q", 3, text, 3) == 3 && memcmp(text, "\xE9\0qZ", 4) == 0);
}

void heapStrings() {
    AssignText assignText = client::bind<AssignText>(286);
    AssignTextN assignTextN = client::bind<AssignTextN>(287);
    AssignWide assignWide = client::bind<AssignWide>(296);
    AssignWideN assignWideN = client::bind<AssignWideN>(297);
    MemAlloc memAlloc = client::bind<MemAlloc>(292);
    MemFree memFree = client::bind<MemFree>(291);
    CHECK(assignText && assignTextN && assignWide && assignWideN && memAlloc && memFree);
    if (!(assignText && assignTextN && assignWide && assignWideN && memAlloc && memFree)) return;

    // The client's own block, reassigned by the library, freed by the client.
    char* text = static_cast<char*>(memAlloc(4));
    CHECK(text != 0);
    if (!text) return;
    text[0] = 'o';
    text[1] = 'l';
    text[2] = 'd';
    text[3] = 0;
    // The helper takes over the old block and returns the one to use from now on, so the result
    // must replace the old pointer.
    text = assignText(text, "a text longer than the old block");
    CHECK(text != 0 && memcmp(text, "a text longer than the old block", 33) == 0);
    text = assignTextN(text, "xyz", 2);
    CHECK(text != 0 && memcmp(text, "xy", 3) == 0);
    // The block comes from the local heap, where LocalSize can measure it: two characters and the
    // terminator need at least 3 bytes.
    CHECK(quorin::LocalSize(text) >= 3);
    // The source must be read before the old block is released or overwritten, since both are the
    // same memory.
    text = assignText(text, text + 1);  // from inside its own block
    CHECK(text != 0 && memcmp(text, "y", 2) == 0);
    CHECK(memFree(text) == 0);

    // A null old block makes this a plain allocation of a copy.
    char* fresh = assignText(0, "x");
    CHECK(fresh != 0 && memcmp(fresh, "x", 2) == 0);
    CHECK(assignText(fresh, 0) == 0);  // frees it

    // Exhaustion: null, and the old block is still the caller's.
    char* kept = assignText(0, "kept");
    // The source holds just 2 bytes, so the huge request has to fail before any copying starts.
    // The result is not stored in kept, because that would lose the block that the caller still
    // owns.
    CHECK(kept != 0 && assignTextN(kept, "x", 0x7FFFFFF0u) == 0);
    CHECK(kept != 0 && memcmp(kept, "kept", 5) == 0);
    CHECK(memFree(kept) == 0);

    // The size is in bytes, so this is room for one unit, the terminator.
    char16_t* wide = static_cast<char16_t*>(memAlloc(2));
    CHECK(wide != 0);
    if (!wide) return;
    wide[0] = 0;
    wide = assignWide(wide, u"wide text");
    // 9 units and the terminator are 10 units, or 20 bytes.
    CHECK(wide != 0 && memcmp(wide, u"wide text", 20) == 0);
    wide = assignWideN(wide, u"\u20AC\u0000z", 3);
    CHECK(wide != 0 && memcmp(wide, u"\u20AC\u0000z", 8) == 0);
    CHECK(quorin::LocalSize(wide) >= 8);
    CHECK(memFree(wide) == 0);
    CHECK(assignWide(0, 0) == 0);
}

void matchingAndNumbers() {
    MatchLowerAscii matchLowerAscii = client::bind<MatchLowerAscii>(137);
    DigitValue digitValue = client::bind<DigitValue>(92);
    ParseUnsigned parseUnsigned = client::bind<ParseUnsigned>(288);
    CHECK(matchLowerAscii && digitValue && parseUnsigned);
    if (!(matchLowerAscii && digitValue && parseUnsigned)) return;

    CHECK(matchLowerAscii("HTTP:", "http:", 5));
    // Only the text is folded to lower case. A pattern with capitals does not match, so callers
    // must pass it in lower case.
    CHECK(!matchLowerAscii("http:", "HTTP:", 5));
    CHECK(matchLowerAscii("X", "y", 0));

    CHECK(digitValue(u'7') == 7 && digitValue(u'f') == 15 && digitValue(u'C') == 12);
    // White space gives -1 and other characters that are not digits give -2, so a caller can tell
    // a separator from a wrong character.
    CHECK(digitValue(u'\t') == -1 && digitValue(u' ') == -1);
    // The low byte of 0130 is 30, the code of '0', so a helper that cut the unit to a byte would
    // wrongly return 0.
    CHECK(digitValue(u'g') == -2 && digitValue(0x0130) == -2);

    // Parsing stops at the first character that is no digit in the radix: "1A" is 1 * 16 + 10 = 26
    // in radix 16, but just 1 in radix 10.
    CHECK(parseUnsigned("1A", 16) == 26 && parseUnsigned("1A", 10) == 1);
    // Leading blanks are not skipped, and null is accepted. A result of 0 therefore does not show
    // whether a number was there.
    CHECK(parseUnsigned(" 1", 10) == 0 && parseUnsigned("", 10) == 0 && parseUnsigned(0, 10) == 0);
    CHECK(parseUnsigned("ffffffffffffffff", 16) == ~0ULL);  // all 64 bits come back
    // This is 2 to the power of 64, one above the largest value, and no error is reported.
    CHECK(parseUnsigned("18446744073709551616", 10) == 0);   // wraps
}

void base64() {
    Base64Encode base64Encode = client::bind<Base64Encode>(71);
    CHECK(base64Encode != 0);
    if (!base64Encode) return;
    // The encoder is given no capacity, so the caller must provide 4 characters for each started
    // group of 3 bytes plus a terminator. The longest case, 5 bytes, needs 2 * 4 + 1 = 9.
    char out[12];
    memset(out, kGuard, sizeof out);
    base64Encode(reinterpret_cast<const unsigned char*>("Man"), 3, out);
    CHECK(memcmp(out, "TWFu\0Z", 6) == 0);
    memset(out, kGuard, sizeof out);
    base64Encode(reinterpret_cast<const unsigned char*>("fooba"), 5, out);
    CHECK(memcmp(out, "Zm9vYmE=\0Z", 10) == 0);
    memset(out, kGuard, sizeof out);
    base64Encode(reinterpret_cast<const unsigned char*>("M"), 1, out);
    CHECK(memcmp(out, "TQ==\0Z", 6) == 0);
    memset(out, kGuard, sizeof out);
    base64Encode(reinterpret_cast<const unsigned char*>(""), 0, out);
    CHECK(out[0] == 0 && out[1] == kGuard);
}

void keyedLookups() {
    LookupNarrow lookupNarrow = client::bind<LookupNarrow>(72);
    LookupWide lookupWide = client::bind<LookupWide>(73);
    CHECK(lookupNarrow && lookupWide);
    if (!(lookupNarrow && lookupWide)) return;

    // The keys are in ascending order but the values are not, so a returned index could not pass
    // for the value.
    const NarrowKeyedEntry narrow[] = {{"beta", 2}, {"delta", 4}, {"gamma", 3}};
    CHECK(lookupNarrow("beta", narrow, 3, 99) == 2);
    CHECK(lookupNarrow("delta", narrow, 3, 99) == 4);
    CHECK(lookupNarrow("gamma", narrow, 3, 99) == 3);
    CHECK(lookupNarrow("cat", narrow, 3, 99) == 99);  // between two entries
    CHECK(lookupNarrow("Beta", narrow, 3, 99) == 99);  // case matters
    // With a count of 0 the table may be null, as there is no entry to look at.
    CHECK(lookupNarrow("beta", 0, 0, 99) == 99);

    // Ascending by unsigned unit value: 0061, 00E9, FF21. Compared as signed 16-bit numbers, FF21
    // would be negative and sort first.
    const WideKeyedEntry wide[] = {{u"a", 10}, {u"\u00E9", 20}, {u"\uFF21", 30}};
    CHECK(lookupWide(u"\u00E9", wide, 3, 0) == 20 && lookupWide(u"\uFF21", wide, 3, 0) == 30);
    CHECK(lookupWide(u"a", wide, 3, 0) == 10 && lookupWide(u"b", wide, 3, 0) == 0);
}

}  // namespace

extern "C" int main() {
    CHECK(client::loadLibrary());
    if (!client::library()) return client::finish();
    boundedCopies();
    heapStrings();
    matchingAndNumbers();
    base64();
    keyedLookups();
    return client::finish();
}
