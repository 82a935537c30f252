// Encoding names: normalisation, the alias table with its code-page forms, and the by-name
// factories with their fallback and the shortcut through the code-page table cache.
#include "quorin/text/encoding_names.h"

#include <gtest/gtest.h>

#include <string>

#include "quorin/platform/win32.h"
#include "quorin/text/code_page_cache.h"

namespace quorin {
namespace {

// Checks the way from an encoding's name to a working codec. Normalising folds the name into a
// lower-case key, its letters alone and its digits as one number; the id lookup takes these three
// and answers 0 when nothing fits; the by-name factories then make the codec for that id or for a
// given default. The key and letter buffers belong to the caller and hold 64 and 32 characters
// with the terminator. The last test compares table pointers to show that different spellings of a
// code page reach one shared table.
struct NormaliseCase {
    const char* name;
    const char* key;
    const char* letters;
    i32 number;
};

TEST(NormaliseEncodingName, FoldsLettersAndDigits) {
    const std::string zeros60(60, '0');
    // The slash and the plus would make the name fail if they were read, but 60 zeros and "abc"
    // already fill the 63 characters of the key.
    const std::string longKey = zeros60 + "abcdef/+";  // cut after 63: the tail is not examined
    const std::string longKeyFolded = zeros60 + "abc";
    // The 31 letters fill the letter buffer up to its terminator and end the scan, so neither the
    // space, which would be an error, nor the digit is reached.
    const std::string manyLetters = std::string(31, 'x') + "yz 1";  // cut after 31 letters
    const std::string x31(31, 'x');
    // Digits are joined across separators and letters: 8859, 1 and 1987 become 885911987. An empty
    // name is not an error and gives 0.
    const NormaliseCase cases[] = {
        {"UTF-8", "utf8", "utf", 8},
        {"Utf_8", "utf8", "utf", 8},
        {"ISO-8859-1:1987", "iso885911987", "iso", 885911987},
        {"CP.850", "cp850", "cp", 850},
        {"w1252indows", "w1252indows", "windows", 1252},
        {"", "", "", 0},
        {"latin", "latin", "latin", 0},
        {"2147483647", "2147483647", "", 2147483647},
        {longKey.c_str(), longKeyFolded.c_str(), "abc", 0},
        {manyLetters.c_str(), x31.c_str(), x31.c_str(), 0},
    };
    for (const NormaliseCase& c : cases) {
        char key[64];
        char letters[32];
        EXPECT_EQ(normaliseEncodingName(c.name, key, letters), c.number) << c.name;
        EXPECT_STREQ(key, c.key) << c.name;
        EXPECT_STREQ(letters, c.letters) << c.name;
    }
}

TEST(NormaliseEncodingName, Fails) {
    // A space, slash, plus or non-ASCII byte fails the whole name, and so does a number above
    // 2147483647. The last name holds 4294967296 + 1252.
    for (const char* name : {"utf 8", "UTF-8/x", "utf+8", "\xC3\xA9", "2147483648", "99999999999",
                             "cp4294968548"}) {
        char key[64];
        char letters[32];
        EXPECT_EQ(normaliseEncodingName(name, key, letters), -1) << name;
    }
    char key[64];
    char letters[32];
    EXPECT_EQ(normaliseEncodingName(nullptr, key, letters), -1);
}

// Passes a failed number of -1 straight on, so the lookup itself has to turn it into 0.
EncodingId idOf(const char* name) {
    char key[64];
    char letters[32];
    i32 number = normaliseEncodingName(name, key, letters);
    return encodingIdForName(key, letters, number);
}

TEST(EncodingIdForName, AliasTable) {
    // The code-page forms are accepted only for pages that the system knows, so the rows for 1252
    // and 850 need both to be present.
    ASSERT_TRUE(IsValidCodePage(1252) && IsValidCodePage(850));
    // Letters and number alone do not settle the code-page forms: "w1252indows" is taken as
    // windows with 1252, while "c1252p" gives cp with 1252 and is refused. A leading zero in the
    // digits does no harm, as "cp01252" shows.
    struct Case {
        const char* name;
        EncodingId id;
    } cases[] = {
        {"UTF-8", EncodingUtf8}, {"utf8", EncodingUtf8}, {"Utf_8", EncodingUtf8},
        {"UTF-16", EncodingUtf16Be}, {"utf-16be", EncodingUtf16Be}, {"UTF16BE", EncodingUtf16Be},
        {"utf16le", EncodingUtf16Le}, {"UTF-16-LE", EncodingUtf16Le},
        {"ISO-8859-1", EncodingLatin1}, {"iso_8859-1", EncodingLatin1}, {"ISO-Latin-1", EncodingLatin1},
        {"ISO646", EncodingAscii}, {"ascii", EncodingAscii}, {"US-ASCII", EncodingAscii},
        {"windows-1252", 1252}, {"Windows_1252", 1252}, {"CP-1252", 1252}, {"cp1252", 1252},
        {"CP.850", 850}, {"w1252indows", 1252}, {"cp01252", 1252},
        // Not recognised.
        {"latin1", 0}, {"Shift_JIS", 0}, {"x-sjis", 0}, {"ISO-8859-1:1987", 0},
        {"windows", 0}, {"cp", 0}, {"cp0", 0}, {"c1252p", 0}, {"cp12345", 0}, {"windows-12345", 0},
        {"utf-16x", 0}, {"ebcdic", 0}, {"", 0}, {"utf 8", 0}, {"2147483648", 0},
        {"cp4294968548", 0},  // would wrap to 1252 in 32-bit arithmetic
    };
    for (const Case& c : cases) EXPECT_EQ(idOf(c.name), c.id) << c.name;
    // The key alone would match, but a number of -1 marks a failed normalisation and takes
    // precedence.
    EXPECT_EQ(encodingIdForName("utf8", "utf", -1), 0u);
}

// The default applies when the name is null, malformed or unknown. A default of 0 means that there
// is none, and an unusable one such as 12345 also ends in null. ISO646 is read with the Latin-1
// decoder, although the encoder of that name is US-ASCII.
TEST(DecoderForName, FallsBackToTheDefault) {
    struct Case {
        const char* name;
        EncodingId defaultId;
        const char* decoder;  // its name, or null
    } cases[] = {
        {"UTF-16", 0, "UTF-16-BE"},
        {"utf-16be", 0, "UTF-16-BE"},
        {"utf16le", 0, "UTF-16-LE"},
        {"ISO646", 0, "ISO-8859-1"},
        {"cp1252", 0, "CP-1252"},
        {"utf 8", EncodingLatin1, "ISO-8859-1"},
        {"UTF-8/x", EncodingUtf8, "UTF-8"},
        {nullptr, EncodingUtf8, "UTF-8"},
        {"no-such-name", 0, nullptr},
        {"no-such-name", 12345, nullptr},
    };
    for (const Case& c : cases) {
        Decoder* decoder = decoderForName(c.name, c.defaultId);
        // A null expectation ends the row here, as there is no decoder whose name could be read or
        // which could be destroyed.
        if (!c.decoder) {
            EXPECT_EQ(decoder, nullptr);
            continue;
        }
        ASSERT_NE(decoder, nullptr) << c.decoder;
        EXPECT_STREQ(decoder->name(), c.decoder);
        destroyStream(decoder);
    }
}

TEST(EncoderForName, FallsBackToTheDefault) {
    struct Case {
        const char* name;
        EncodingId defaultId;
        const char* encoder;
    } cases[] = {
        {"ISO646", 0, "US-ASCII"},
        {"UTF-16", 0, "UTF-16-BE"},
        {"windows-1252", 0, "CP-1252"},
        {"utf 8", EncodingUtf16Le, "UTF-16-LE"},
        {"no-such-name", 0, nullptr},
    };
    for (const Case& c : cases) {
        Encoder* encoder = encoderForName(c.name, c.defaultId);
        if (!c.encoder) {
            EXPECT_EQ(encoder, nullptr);
            continue;
        }
        ASSERT_NE(encoder, nullptr) << c.encoder;
        EXPECT_STREQ(encoder->name(), c.encoder);
        destroyStream(encoder);
    }
}

TEST(EncoderForName, FindsABuiltTableByItsKey) {
    // This encoder stays alive until the end, so its reference keeps the table in place while the
    // pointers are compared.
    Encoder* first = encoderForId(1252);
    ASSERT_NE(first, nullptr);
    CodePageTable* table = static_cast<CodePageEncoder*>(first)->table;
    // The first three names fold to the key "cp1252". The last folds to "windows1252", so it goes
    // by way of the id and must still arrive at the same table.
    for (const char* name : {"CP-1252", "cp1252", "c.p_1252", "windows-1252"}) {
        Encoder* named = encoderForName(name, 0);
        ASSERT_NE(named, nullptr) << name;
        EXPECT_EQ(static_cast<CodePageEncoder*>(named)->table, table) << name;
        destroyStream(named);
    }
    // The cache's keys are the exact texts: "cp01252" is not one, but the alias table still finds
    // code page 1252, and the cache again gives its table.
    Encoder* padded = encoderForName("cp01252", 0);
    ASSERT_NE(padded, nullptr);
    EXPECT_EQ(static_cast<CodePageEncoder*>(padded)->table, table);
    destroyStream(padded);
    destroyStream(first);
}

}  // namespace
}  // namespace quorin
