// Languages and code pages from the POSIX locale environment. The user's language follows the
// message locale (LC_ALL, LC_MESSAGES, LANG), the system's LANG alone, so that a process can run
// with a German user on an English system. The ANSI and OEM code pages follow the character-set
// locale (LC_ALL, LC_CTYPE, LANG) the way Windows derives them from its locale; $QUORIN_ACP and
// $QUORIN_OEMCP override them with any code page that the code-page functions convert.
#include <stdlib.h>
#include <string.h>

#include "quorin/platform/posix/posix.h"

namespace quorin {
namespace win32 {

namespace {

const LANGID EnglishUnitedStates = 0x0409;

struct LocaleName {
    const char* name;  // language_TERRITORY
    LANGID language;
};

const LocaleName territoryLanguages[] = {
    {"ar_SA", 0x0401}, {"ar_EG", 0x0c01}, {"bg_BG", 0x0402}, {"ca_ES", 0x0403},
    {"zh_TW", 0x0404}, {"zh_CN", 0x0804}, {"zh_HK", 0x0c04}, {"zh_SG", 0x1004},
    {"zh_MO", 0x1404}, {"cs_CZ", 0x0405}, {"da_DK", 0x0406}, {"de_DE", 0x0407},
    {"de_CH", 0x0807}, {"de_AT", 0x0c07}, {"de_LU", 0x1007}, {"de_LI", 0x1407},
    {"el_GR", 0x0408}, {"en_US", 0x0409}, {"en_GB", 0x0809}, {"en_AU", 0x0c09},
    {"en_CA", 0x1009}, {"en_NZ", 0x1409}, {"en_IE", 0x1809}, {"en_ZA", 0x1c09},
    {"es_ES", 0x0c0a}, {"es_MX", 0x080a}, {"fi_FI", 0x040b}, {"fr_FR", 0x040c},
    {"fr_BE", 0x080c}, {"fr_CA", 0x0c0c}, {"fr_CH", 0x100c}, {"fr_LU", 0x140c},
    {"he_IL", 0x040d}, {"hu_HU", 0x040e}, {"is_IS", 0x040f}, {"it_IT", 0x0410},
    {"it_CH", 0x0810}, {"ja_JP", 0x0411}, {"ko_KR", 0x0412}, {"nl_NL", 0x0413},
    {"nl_BE", 0x0813}, {"nb_NO", 0x0414}, {"nn_NO", 0x0814}, {"pl_PL", 0x0415},
    {"pt_BR", 0x0416}, {"pt_PT", 0x0816}, {"ro_RO", 0x0418}, {"ru_RU", 0x0419},
    {"hr_HR", 0x041a}, {"sk_SK", 0x041b}, {"sv_SE", 0x041d}, {"sv_FI", 0x081d},
    {"th_TH", 0x041e}, {"tr_TR", 0x041f}, {"uk_UA", 0x0422}, {"sl_SI", 0x0424},
    {"et_EE", 0x0425}, {"lv_LV", 0x0426}, {"lt_LT", 0x0427}, {"vi_VN", 0x042a},
};

struct LanguageName {
    const char* name;
    LANGID primary;
};

const LanguageName primaryLanguages[] = {
    {"ar", 0x01}, {"bg", 0x02}, {"ca", 0x03}, {"zh", 0x04}, {"cs", 0x05}, {"da", 0x06},
    {"de", 0x07}, {"el", 0x08}, {"en", 0x09}, {"es", 0x0a}, {"fi", 0x0b}, {"fr", 0x0c},
    {"he", 0x0d}, {"hu", 0x0e}, {"is", 0x0f}, {"it", 0x10}, {"ja", 0x11}, {"ko", 0x12},
    {"nl", 0x13}, {"nb", 0x14}, {"no", 0x14}, {"nn", 0x14}, {"pl", 0x15}, {"pt", 0x16},
    {"ro", 0x18}, {"ru", 0x19}, {"hr", 0x1a}, {"sk", 0x1b}, {"sv", 0x1d}, {"th", 0x1e},
    {"tr", 0x1f}, {"uk", 0x22}, {"be", 0x23}, {"sl", 0x24}, {"et", 0x25}, {"lv", 0x26},
    {"lt", 0x27}, {"vi", 0x2a},
};

const char* firstNonEmpty(const char* const* names, size_t count) {
    for (size_t i = 0; i < count; ++i) {
        const char* value = ::getenv(names[i]);
        if (value && *value) return value;
    }
    return nullptr;
}

bool isAsciiLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

char asciiLower(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

char asciiUpper(char c) {
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c;
}

// "de_CH.UTF-8@euro" -> 0x0807; "de" -> 0x0407; "C", "POSIX" or nothing -> English (US).
LANGID languageOfLocale(const char* locale) {
    if (!locale) return EnglishUnitedStates;
    char language[4] = {0};
    char territory[4] = {0};
    size_t n = 0;
    while (n < 3 && isAsciiLetter(locale[n])) {
        language[n] = asciiLower(locale[n]);
        ++n;
    }
    if (n < 2 || isAsciiLetter(locale[n])) return EnglishUnitedStates;
    if (locale[n] == '_') {
        const char* t = locale + n + 1;
        size_t m = 0;
        while (m < 3 && isAsciiLetter(t[m])) {
            territory[m] = asciiUpper(t[m]);
            ++m;
        }
        if (isAsciiLetter(t[m])) territory[0] = 0;
    }
    if (territory[0]) {
        char name[8];
        size_t length = ::strlen(language);
        ::memcpy(name, language, length);
        name[length] = '_';
        ::memcpy(name + length + 1, territory, ::strlen(territory) + 1);
        for (const LocaleName& entry : territoryLanguages) {
            if (::strcmp(entry.name, name) == 0) return entry.language;
        }
    }
    for (const LanguageName& entry : primaryLanguages) {
        if (::strcmp(entry.name, language) == 0) return static_cast<LANGID>(0x0400 | entry.primary);
    }
    return EnglishUnitedStates;
}

LANGID characterSetLanguage() {
    static const char* const names[] = {"LC_ALL", "LC_CTYPE", "LANG"};
    return languageOfLocale(firstNonEmpty(names, 3));
}

// A decimal code page from the environment that the code-page functions convert, or 0: the
// ANSI and OEM code pages of Windows are always convertible, and the library builds decoders on
// them without asking.
UINT codePageOverride(const char* variable) {
    const char* value = ::getenv(variable);
    if (!value || !*value) return 0;
    char* end = nullptr;
    unsigned long page = ::strtoul(value, &end, 10);
    if (*end != 0 || page == 0 || page > 65535) return 0;
    return IsValidCodePage(static_cast<UINT>(page)) ? static_cast<UINT>(page) : 0;
}

UINT ansiCodePageOf(LANGID language) {
    switch (language & 0x3FF) {
    case 0x11: return 932;
    case 0x04: {
        WORD sub = language >> 10;
        return (sub == 2 || sub == 4) ? 936 : 950;  // China, Singapore : Taiwan, Hong Kong, Macao
    }
    case 0x12: return 949;
    case 0x19: case 0x02: case 0x22: case 0x23: return 1251;
    case 0x05: case 0x15: case 0x0e: case 0x1a: case 0x1b: case 0x24: case 0x18: return 1250;
    case 0x08: return 1253;
    case 0x1f: return 1254;
    case 0x0d: return 1255;
    case 0x01: return 1256;
    case 0x25: case 0x26: case 0x27: return 1257;
    case 0x2a: return 1258;
    case 0x1e: return 874;
    default: return 1252;
    }
}

UINT oemCodePageOf(LANGID language) {
    switch (language & 0x3FF) {
    case 0x09: return language == 0x0809 ? 850 : 437;  // Windows gives the United Kingdom 850
    case 0x11: case 0x04: case 0x12: case 0x1e: case 0x2a: return ansiCodePageOf(language);
    case 0x19: case 0x02: case 0x22: case 0x23: return 866;
    case 0x05: case 0x15: case 0x0e: case 0x1a: case 0x1b: case 0x24: case 0x18: return 852;
    case 0x08: return 737;
    case 0x1f: return 857;
    case 0x0d: return 862;
    case 0x01: return 720;
    case 0x25: case 0x26: case 0x27: return 775;
    default: return 850;
    }
}

}  // namespace

LANGID GetUserDefaultLangID() {
    static const char* const names[] = {"LC_ALL", "LC_MESSAGES", "LANG"};
    return languageOfLocale(firstNonEmpty(names, 3));
}

LANGID GetSystemDefaultLangID() {
    static const char* const names[] = {"LANG"};
    return languageOfLocale(firstNonEmpty(names, 1));
}

UINT GetACP() {
    UINT page = codePageOverride("QUORIN_ACP");
    return page ? page : ansiCodePageOf(characterSetLanguage());
}

UINT GetOEMCP() {
    UINT page = codePageOverride("QUORIN_OEMCP");
    return page ? page : oemCodePageOf(characterSetLanguage());
}

}  // namespace win32
}  // namespace quorin
