#include <string.h>

#include <functional>
#include <string>

#include <gtest/gtest.h>

#include "platform/win32.h"
#include "tests/platform/environment.h"

namespace quorin {
namespace {

std::u16string toWide(UINT codePage, const std::string& bytes, DWORD flags = 0) {
    int needed = MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), nullptr, 0);
    std::u16string out(static_cast<size_t>(needed > 0 ? needed : 0), u'\0');
    if (needed > 0) {
        EXPECT_EQ(MultiByteToWideChar(codePage, flags, bytes.data(), static_cast<int>(bytes.size()), &out[0], needed),
                  needed);
    }
    return out;
}

std::string toBytes(UINT codePage, const std::u16string& text, BOOL* usedDefault = nullptr,
                    const char* defaultChar = nullptr) {
    int needed = WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0,
                                     defaultChar, usedDefault);
    std::string out(static_cast<size_t>(needed > 0 ? needed : 0), '\0');
    if (needed > 0) {
        EXPECT_EQ(WideCharToMultiByte(codePage, 0, text.data(), static_cast<int>(text.size()), &out[0], needed,
                                      defaultChar, usedDefault),
                  needed);
    }
    return out;
}

TEST(CodePages, DecodeTable) {
    struct Case {
        UINT codePage;
        std::string bytes;
        std::u16string text;
    } cases[] = {
        {1252, "A\x80\x81\x8D\x8F\x90\x9D\x9F\xE4", u"A\u20AC\u0081\u008D\u008F\u0090\u009D\u0178\u00E4"},
        {28591, "\x80\xE4\xFF", u"\u0080\u00E4\u00FF"},
        {CP_UTF8, "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8D\xB7", u"a\u00E4\u20AC\U0001F377"},
        // Ill-formed UTF-8: each maximal bad prefix becomes one U+FFFD.
        {CP_UTF8, "\xC3" "a", u"\uFFFDa"},
        {CP_UTF8, "\xE2\x82" "a", u"\uFFFDa"},
        {CP_UTF8, "\xC0\xAF", u"\uFFFD\uFFFD"},
        {CP_UTF8, "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD"},
        {CP_UTF8, "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD"},
        {CP_UTF8, "\xFF", u"\uFFFD"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(toWide(c.codePage, c.bytes), c.text) << c.codePage << " " << c.bytes;
    }
}

TEST(CodePages, EncodeTable) {
    struct Case {
        UINT codePage;
        std::u16string text;
        std::string bytes;
        BOOL usedDefault;
    } cases[] = {
        {1252, u"A\u20AC\u0081\u009D\u0178\u00E4", "A\x80\x81\x9D\x9F\xE4", FALSE},
        {1252, u"\u4E00x", "?x", TRUE},
        {1252, u"\U0001F377", "??", TRUE},
        {28591, u"\u00FF\u0100", "\xFF?", TRUE},
        {28591, u"\u0080", "\x80", FALSE},
    };
    for (const Case& c : cases) {
        BOOL used = 2;
        EXPECT_EQ(toBytes(c.codePage, c.text, &used), c.bytes) << c.codePage;
        EXPECT_EQ(used, c.usedDefault) << c.codePage;
    }
    BOOL used = FALSE;
    EXPECT_EQ(toBytes(1252, u"\u4E00", &used, "#"), "#");
    EXPECT_TRUE(used);

    EXPECT_EQ(toBytes(CP_UTF8, u"a\u00E4\u20AC\U0001F377"), "a\xC3\xA4\xE2\x82\xAC\xF0\x9F\x8D\xB7");
    EXPECT_EQ(toBytes(CP_UTF8, std::u16string(1, u'\xD800') + u"x"), "\xEF\xBF\xBDx");
}

TEST(CodePages, StrictConversionsRefuseInvalidText) {
    const char bad[] = "a\xC3";
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, bad, 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
    const char16_t lone[] = {u'a', 0xDC00};
    SetLastError(0);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, lone, 2, nullptr, 0, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_NO_UNICODE_TRANSLATION);
}

TEST(CodePages, BufferRules) {
    // -1 takes the terminator along and counts it.
    char16_t wide[8];
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, nullptr, 0), 4);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", -1, wide, 8), 4);
    EXPECT_EQ(std::u16string(wide), u"abc");
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abc", 3, nullptr, 0), 3);
    char narrow[8];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E4b", -1, nullptr, 0, nullptr, nullptr), 4);
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"\u00E4b", -1, narrow, 8, nullptr, nullptr), 4);
    EXPECT_STREQ(narrow, "\xC3\xA4" "b");

    // Too small: 0 and ERROR_INSUFFICIENT_BUFFER, nothing written past the given size.
    char16_t guardedWide[8];
    for (auto& unit : guardedWide) unit = u'#';
    SetLastError(0);
    EXPECT_EQ(MultiByteToWideChar(1252, 0, "abcd", -1, guardedWide, 4), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(guardedWide[i], u'#');

    char guarded[8];
    memset(guarded, '#', sizeof guarded);
    SetLastError(0);
    // The three bytes of U+20AC do not fit after "ab" in 4 bytes; the character is never cut.
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, u"ab\u20AC", 3, guarded, 4, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    for (int i = 4; i < 8; ++i) EXPECT_EQ(guarded[i], '#');
    EXPECT_EQ(guarded[2], '#');

    // A surrogate pair needs both units.
    char16_t pair[2] = {u'#', u'#'};
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, 0, "\xF0\x9F\x8D\xB7", 4, pair, 1), 0);
    EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER);
    EXPECT_EQ(pair[0], u'#');
}

TEST(CodePages, InvalidArguments) {
    char16_t wide[4];
    char narrow[4];
    BOOL used;
    struct Case {
        const char* what;
        std::function<int()> call;
        DWORD error;
    } cases[] = {
        {"length 0", [&] { return MultiByteToWideChar(1252, 0, "a", 0, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"no text", [&] { return MultiByteToWideChar(1252, 0, nullptr, 1, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"no buffer", [&] { return MultiByteToWideChar(1252, 0, "a", 1, nullptr, 4); }, ERROR_INVALID_PARAMETER},
        {"unknown page", [&] { return MultiByteToWideChar(932, 0, "a", 1, wide, 4); }, ERROR_INVALID_PARAMETER},
        {"UTF-8 flags", [&] { return MultiByteToWideChar(CP_UTF8, MB_PRECOMPOSED, "a", 1, wide, 4); },
         ERROR_INVALID_FLAGS},
        {"UTF-8 used default",
         [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, nullptr, &used); },
         ERROR_INVALID_PARAMETER},
        {"UTF-8 default char", [&] { return WideCharToMultiByte(CP_UTF8, 0, u"a", 1, narrow, 4, "?", nullptr); },
         ERROR_INVALID_PARAMETER},
        {"length -2", [&] { return WideCharToMultiByte(1252, 0, u"a", -2, narrow, 4, nullptr, nullptr); },
         ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        SetLastError(0);
        EXPECT_EQ(c.call(), 0) << c.what;
        EXPECT_EQ(GetLastError(), c.error) << c.what;
    }
}

TEST(CodePages, AnsiCodePageFollowsTheOverride) {
    testing::ScopedEnvironment environment;
    environment.setLocale(nullptr, nullptr, "en_US.UTF-8");
    EXPECT_EQ(toWide(CP_ACP, "\x80"), u"\u20AC");
    environment.set("QUORIN_ACP", "65001");
    EXPECT_EQ(toWide(CP_ACP, "\xE2\x82\xAC"), u"\u20AC");
    environment.set("QUORIN_ACP", "1251");  // not yet converted here: treated as 1252
    EXPECT_EQ(toWide(CP_ACP, "\x80"), u"\u20AC");
}

}  // namespace
}  // namespace quorin
