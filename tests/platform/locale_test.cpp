/*
 * Checks how the POSIX locale variables are turned into Windows language ids and code pages. Each
 * test sets variables through a ScopedEnvironment and then asks the Win32 functions, which must
 * answer from the values of that moment, since one process goes through many locales in a row. The
 * user's language, the system's language and the code pages read different variables, so the tests
 * vary them separately.
 */
#include <gtest/gtest.h>

#include "quorin/platform/win32.h"
#include "tests/platform/environment.h"

namespace quorin {
namespace {

// A language id holds the primary language in its low ten bits and the sublanguage above them:
// de_AT is 3 << 10 | 7 = 0x0c07. With just the last setLocale argument given, user and system
// language must agree.
TEST(Locale, LanguageOfEachLocaleName) {
    struct Case {
        const char* locale;
        LANGID language;
    } cases[] = {
        {"en_US", 0x0409}, {"en_GB", 0x0809}, {"de_DE", 0x0407}, {"de_AT", 0x0c07}, {"de_CH", 0x0807},
        {"de_LU", 0x1007}, {"de_LI", 0x1407}, {"fr_FR", 0x040c}, {"fr_CH", 0x100c}, {"it_IT", 0x0410},
        {"es_ES", 0x0c0a}, {"nl_NL", 0x0413}, {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"sv_SE", 0x041d},
        {"da_DK", 0x0406}, {"nb_NO", 0x0414}, {"fi_FI", 0x040b}, {"pl_PL", 0x0415}, {"cs_CZ", 0x0405},
        {"hu_HU", 0x040e}, {"ru_RU", 0x0419}, {"el_GR", 0x0408}, {"tr_TR", 0x041f}, {"he_IL", 0x040d},
        {"ar_SA", 0x0401}, {"ja_JP", 0x0411}, {"zh_CN", 0x0804}, {"zh_TW", 0x0404}, {"ko_KR", 0x0412},
        // Encodings and modifiers do not matter; a language alone takes sublanguage 1.
        {"de_DE.UTF-8", 0x0407}, {"de_AT.ISO-8859-15@euro", 0x0c07}, {"de", 0x0407}, {"fr.UTF-8", 0x040c},
        {"de_BE", 0x0407},  // a territory without its own id: the language's default
        {"C", 0x0409}, {"C.UTF-8", 0x0409}, {"POSIX", 0x0409}, {"xx_YY", 0x0409}, {"", 0x0409},
    };
    testing::ScopedEnvironment environment;
    for (const Case& c : cases) {
        environment.setLocale(nullptr, nullptr, c.locale);
        EXPECT_EQ(GetUserDefaultLangID(), c.language) << c.locale;
        EXPECT_EQ(GetSystemDefaultLangID(), c.language) << c.locale;
    }
}

// The user's language comes from the first non-empty value in the order all, messages, lang, while
// the system's comes from lang alone. An empty string counts as unset, but "C" counts as set: it
// gives 0x0409 and hides the de_DE behind it.
TEST(Locale, UserLanguageTakesTheFirstSetVariable) {
    struct Case {
        const char* all;
        const char* messages;
        const char* lang;
        LANGID user;
        LANGID system;
    } cases[] = {
        {nullptr, "de_DE.UTF-8", "en_US.UTF-8", 0x0407, 0x0409},
        {"fr_FR", "de_DE", "en_GB", 0x040c, 0x0809},
        {"", "", "de_CH", 0x0807, 0x0807},
        {"C", "de_DE", "de_DE", 0x0409, 0x0407},
        {nullptr, nullptr, nullptr, 0x0409, 0x0409},
    };
    testing::ScopedEnvironment environment;
    for (const Case& c : cases) {
        environment.setLocale(c.all, c.messages, c.lang);
        EXPECT_EQ(GetUserDefaultLangID(), c.user) << c.lang;
        EXPECT_EQ(GetSystemDefaultLangID(), c.system) << c.lang;
    }
}

// The territory matters too: en_US has OEM code page 437 and en_GB has 850, though both use ANSI
// page 1252.
TEST(Locale, CodePagesFollowTheLanguage) {
    struct Case {
        const char* locale;
        UINT ansi;
        UINT oem;
    } cases[] = {
        {"en_US.UTF-8", 1252, 437}, {"en_GB", 1252, 850}, {"de_DE", 1252, 850}, {"fr_FR", 1252, 850},
        {"ru_RU", 1251, 866}, {"pl_PL", 1250, 852}, {"cs_CZ", 1250, 852}, {"hu_HU", 1250, 852},
        {"el_GR", 1253, 737}, {"tr_TR", 1254, 857}, {"he_IL", 1255, 862}, {"ar_SA", 1256, 720},
        {"ja_JP", 932, 932}, {"zh_CN", 936, 936}, {"zh_TW", 950, 950}, {"ko_KR", 949, 949},
        {"C", 1252, 437},
    };
    testing::ScopedEnvironment environment;
    for (const Case& c : cases) {
        environment.setLocale(nullptr, nullptr, c.locale);
        EXPECT_EQ(GetACP(), c.ansi) << c.locale;
        EXPECT_EQ(GetOEMCP(), c.oem) << c.locale;
    }
    environment.setLocale(nullptr, nullptr, "ru_RU");
    environment.set("LC_CTYPE", "ja_JP.UTF-8");  // the character-set locale decides
    EXPECT_EQ(GetACP(), 932u);
}

TEST(Locale, CodePageOverrides) {
    testing::ScopedEnvironment environment;
    environment.setLocale(nullptr, nullptr, "de_DE.UTF-8");
    environment.set("QUORIN_ACP", "65001");
    environment.set("QUORIN_OEMCP", "437");
    EXPECT_EQ(GetACP(), 65001u);
    EXPECT_EQ(GetOEMCP(), 437u);
    // A value that is not a number, or is empty, is passed over, and the pages of de_DE return:
    // 1252 and 850.
    environment.set("QUORIN_ACP", "not a number");
    environment.set("QUORIN_OEMCP", "");
    EXPECT_EQ(GetACP(), 1252u);
    EXPECT_EQ(GetOEMCP(), 850u);
}

}  // namespace
}  // namespace quorin
