/*
 * Checks the text functions of the Win32 layer: FormatMessageA with strings, system texts and
 * module message tables as source, then wsprintfA and lstrlenA. Most FormatMessageA cases go
 * through format(), which turns a result into a string and a failure into an empty string plus an
 * error code. The fixtures fix the locale first, because a language argument of 0 is resolved from
 * the environment. Module cases build their tables with buildMessageTable and wrap them with
 * posix::createResourceModule.
 */
#include <errno.h>
#include <string.h>

#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"
#include "tests/platform/environment.h"
#include "tests/platform/message_blob.h"

namespace quorin {
namespace {

const DWORD FromString = FORMAT_MESSAGE_FROM_STRING;
// With the array flag the last parameter of FormatMessageA is read as a DWORD_PTR array, without
// it as a va_list pointer; the flag must match what is passed.
const DWORD FromArray = FORMAT_MESSAGE_FROM_STRING | FORMAT_MESSAGE_ARGUMENT_ARRAY;

// FormatMessageA into a large buffer; `error` receives the last error when it fails.
std::string format(DWORD flags, const void* source, const DWORD_PTR* arguments = nullptr,
                   DWORD* error = nullptr, DWORD messageId = 0, DWORD language = 0) {
    char out[4096];
    SetLastError(0);
    // The cast only satisfies the parameter type. Under FORMAT_MESSAGE_ARGUMENT_ARRAY the pointer
    // is used as the array it is; callers that pass no arguments hand over null.
    DWORD n = FormatMessageA(flags, source, messageId, language, out, sizeof out,
                             reinterpret_cast<va_list*>(const_cast<DWORD_PTR*>(arguments)));
    // A count of 0 is the sole sign of failure, so the last error is read only then; after a
    // success it need not mean anything.
    if (error) *error = n ? ERROR_SUCCESS : GetLastError();
    return n ? std::string(out, n) : std::string();
}

// Covers the va_list route, where arguments can be read only in order. A failed call returns 0 and
// so yields an empty string.
std::string formatList(const char* source, ...) {
    va_list list;
    va_start(list, source);
    char out[256];
    DWORD n = FormatMessageA(FromString, source, 0, 0, out, sizeof out, &list);
    va_end(list);
    return std::string(out, n);
}

class Messages : public ::testing::Test {
protected:
    // Clears the two variables that outrank LANG, so the user and system languages both start as
    // US English whatever the machine uses. Tests that need German set LC_MESSAGES or LANG on top.
    void SetUp() override { environment_.setLocale(nullptr, nullptr, "en_US.UTF-8"); }
    testing::ScopedEnvironment environment_;
};

// A line break in the source, LF, CR or CR LF, comes out as one CR LF, so "\r\r\n" gives two; "%r"
// alone puts out a bare CR. "%0" ends the message and drops what follows. With inserts ignored,
// the percent sequences stay as written except "%n", which still breaks the line.
TEST_F(Messages, EscapesAndLineBreaks) {
    struct Case {
        DWORD flags;
        const char* source;
        const char* expected;
    } cases[] = {
        {FromString, " %%%% ", " %% "},
        {FromString, " %.%. %!", " .. !"},
        {FromString, "yah%!%0   ", "yah!"},
        {FromString, "% %   ", "    "},
        {FromString, "%n%r%t", "\r\n\r\t"},
        {FromString, "a%bc", "abc"},
        {FromString, "hi\n", "hi\r\n"},
        {FromString, "\r\r\n", "\r\n\r\n"},
        {FromString | FORMAT_MESSAGE_IGNORE_INSERTS, "test%1%2!*.*s!%99", "test%1%2!*.*s!%99"},
        {FromString | FORMAT_MESSAGE_IGNORE_INSERTS, "%%% %.%!%n", "%%% %.%!\r\n"},
        {FromString | FORMAT_MESSAGE_MAX_WIDTH_MASK, "hi\r\nthere\n", "hi there "},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format(c.flags, c.source), c.expected) << c.source;
    }
}

// The low byte of the flags is the line width. "short long" has 10 characters, so it fits width 11
// but not 10. A word too long for a line is cut at the full width: "wordlongerthanal" is exactly
// 16. Line breaks in the source count as spaces, whereas "%n" and "%r" stay real breaks, and a tab
// is no place to wrap.
TEST_F(Messages, LineWidthWrapsBetweenWords) {
    struct Case {
        DWORD width;
        const char* source;
        const char* expected;
    } cases[] = {
        {11, "short long line", "short long\r\nline"},
        {10, "short long line", "short\r\nlong line"},  // a line stays below the width
        {12, "short long    line", "short long\r\n  line"},
        {16, "short long    wordlongerthanaline", "short long\r\nwordlongerthanal\r\nine"},
        {11, "l1%n   shortlong line", "l1\r\n\r\nshortlong\r\nline"},
        {8, "shortlon%n", "shortlon\r\n\r\n"},
        {8, "short%rlong line", "short\rlong\r\nline"},
        {11, "short\nlong line", "short long\r\nline"},
        {11, "short long\tline", "short\r\nlong\tline"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(format(FromString | c.width, c.source), c.expected) << c.width << " " << c.source;
    }

    // The width the library formats its messages with.
    EXPECT_EQ(format(FromString | 80,
                     "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi omicron "
                     "pi rho sigma tau upsilon phi chi psi omega%nsecond line\r\n"),
              "Alpha beta gamma delta epsilon zeta eta theta iota kappa lambda mu nu xi\r\n"
              "omicron pi rho sigma tau upsilon phi chi psi omega\r\nsecond line ");
    // The break inside the inserted text is kept as a break, while the one that ends the source
    // becomes a space, hence the "\r\n " at the end of the result.
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>("/data/bookmark.htm"),
                                 reinterpret_cast<DWORD_PTR>("The system cannot find the file specified.\r\n")};
    EXPECT_EQ(format(FromArray | 80, "Cannot open file '%1'%n%2\r\n", inserts),
              "Cannot open file '/data/bookmark.htm'\r\nThe system cannot find the file specified.\r\n ");
}

TEST_F(Messages, InsertsAndTheirFormats) {
    const char16_t* wide = u"wide";
    struct Case {
        const char* source;
        // FormatMessageA is not told how long the array is, so each row must supply a value for
        // the highest insert and for the '*' fields its source uses.
        std::vector<DWORD_PTR> arguments;
        const char* expected;
    } cases[] = {
        {"%1:%2!hu!", {reinterpret_cast<DWORD_PTR>("proxy"), 1080}, "proxy:1080"},
        {"%1!hu!", {0x10438}, "1080"},
        {"%1!lu!", {4294967295u}, "4294967295"},
        {"code %1!02x!", {0x5B}, "code 5b"},
        {"%1!02x!", {5}, "05"},
        {"%1!d!", {static_cast<DWORD>(-5)}, "-5"},
        {"%1!u! %2!x! %3!X!", {7, 255, 255}, "7 ff FF"},
        {"%1!4d!|%2!-4d!|", {1, 2}, "   1|2   |"},
        {"%1!*.*u!", {6, 4, 2}, "  0002"},
        // With an array, '*' values follow the last value used.
        {"%1!*.*u!,%1!*.*u!", {6, 4, 2, 5, 3, 1}, "  0002, 00003"},
        {"%3%1", {reinterpret_cast<DWORD_PTR>("a"), 0, reinterpret_cast<DWORD_PTR>("c")}, "ca"},
        {"%1!s!", {reinterpret_cast<DWORD_PTR>("text")}, "text"},
        {"%1!S!", {reinterpret_cast<DWORD_PTR>(wide)}, "wide"},
        {"%1", {0}, "(null)"},
        {"%1 and more inserts than shown", {reinterpret_cast<DWORD_PTR>("x"), 1, 2}, "x and more inserts than shown"},
    };
    // Integers are cut to the size the format names: 0x10438 under "hu" leaves 0x0438, which is
    // 1080. In the second '*' row, the repeated %1 takes its width from the first value, 6, then
    // goes on after the last one used with precision 5 and value 3, giving " 00003".
    for (const Case& c : cases) {
        EXPECT_EQ(format(FromArray, c.source, c.arguments.data()), c.expected) << c.source;
    }
    // The list can be walked only once, so the 42 read for the first %1 has to be remembered for
    // the second.
    EXPECT_EQ(formatList("%1!d! %2 %1!d!", 42, "x"), "42 x 42");
    // From a va_list the value after a '*' width is read without being counted, as Windows does.
    EXPECT_EQ(formatList("%1!*.*u!,%1!*.*u!", 5, 3, 1, 4, 2), "  001, 0002");
}

// Separates a message that comes out empty, which is ERROR_NO_WORK_DONE, from a malformed call,
// which is ERROR_INVALID_PARAMETER. "%0text" belongs to the first kind because it ends before any
// output. The second kind includes a lone percent at the end, an insert without arguments, a
// format with no closing '!', and no source flag.
TEST_F(Messages, FormattingErrors) {
    const DWORD_PTR one[] = {1};
    struct Case {
        DWORD flags;
        const char* source;
        const DWORD_PTR* arguments;
        DWORD error;
    } cases[] = {
        {FromString, "", nullptr, ERROR_NO_WORK_DONE},
        {FromString, "%0text", nullptr, ERROR_NO_WORK_DONE},
        {FromString, "test%", nullptr, ERROR_INVALID_PARAMETER},
        {FromString, "%1", nullptr, ERROR_INVALID_PARAMETER},
        {FromArray, "%1!d", one, ERROR_INVALID_PARAMETER},
        {0, "no source flag", nullptr, ERROR_INVALID_PARAMETER},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(format(c.flags, c.source, c.arguments, &error), "") << c.source;
        EXPECT_EQ(error, c.error) << c.source;
    }
}

TEST_F(Messages, TooSmallBufferIsNeverOverrun) {
    const char* text = "0123456789";
    char buffer[64];
    // The text needs 10 characters and a terminator, so 11 is the first size that works. Below it
    // the call must leave the buffer as it was, with no partial text; the 0x5A filling shows any
    // stray write.
    for (DWORD size = 0; size <= 11; ++size) {
        memset(buffer, 0x5A, sizeof buffer);
        SetLastError(0);
        DWORD n = FormatMessageA(FromString, text, 0, 0, buffer, size, nullptr);
        if (size == 11) {
            EXPECT_EQ(n, 10u);
            EXPECT_STREQ(buffer, text);
            EXPECT_EQ(static_cast<unsigned char>(buffer[11]), 0x5A);
        } else {
            EXPECT_EQ(n, 0u) << size;
            EXPECT_EQ(GetLastError(), ERROR_INSUFFICIENT_BUFFER) << size;
            for (size_t i = 0; i < sizeof buffer; ++i) {
                ASSERT_EQ(static_cast<unsigned char>(buffer[i]), 0x5A) << size << " " << i;
            }
        }
    }
    SetLastError(0);
    // The buffer really has 64 bytes, so the call must reject the size 32768 itself before it
    // writes anything.
    EXPECT_EQ(FormatMessageA(FromString, text, 0, 0, buffer, 32768, nullptr), 0u);
    EXPECT_EQ(GetLastError(), ERROR_INVALID_PARAMETER);

    // Inserts larger than the formatter's own area fail the same way.
    std::string huge(40000, 'x');
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>(huge.c_str())};
    DWORD error = 0;
    EXPECT_EQ(format(FromArray, "%1", inserts, &error), "");
    EXPECT_EQ(error, ERROR_INSUFFICIENT_BUFFER);
}

TEST_F(Messages, AllocatedResultIsALocalBlock) {
    char* text = nullptr;
    DWORD n = FormatMessageA(FromString | FORMAT_MESSAGE_ALLOCATE_BUFFER, "test", 0, 0,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr);
    ASSERT_EQ(n, 4u);
    ASSERT_NE(text, nullptr);
    EXPECT_STREQ(text, "test");
    EXPECT_GE(LocalSize(text), 5u);
    EXPECT_EQ(LocalFree(text), nullptr);

    // Starts from a value that is not null, so that the final check proves the failed call stored
    // null, leaving nothing to free.
    text = reinterpret_cast<char*>(1);
    EXPECT_EQ(FormatMessageA(FromString | FORMAT_MESSAGE_ALLOCATE_BUFFER, "", 0, 0,
                             reinterpret_cast<LPSTR>(&text), 0, nullptr),
              0u);
    EXPECT_EQ(text, nullptr);
}

TEST_F(Messages, SystemTextsInEnglishAndGerman) {
    DWORD error = 0;
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, ERROR_FILE_NOT_FOUND),
              "The system cannot find the file specified.\r\n");
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, ERROR_SHARING_VIOLATION),
              "The process cannot access the file because it is being used by another process.\r\n");
    // An HRESULT of facility 7 carries a Win32 code in its low word: 0x0070 is 112,
    // ERROR_DISK_FULL.
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, 0x80070070),  // an HRESULT
              "There is not enough space on the disk.\r\n");
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, 10061),
              "No connection could be made because the target machine actively refused it.\r\n");

    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, 12345), "");
    EXPECT_EQ(error, ERROR_MR_MID_NOT_FOUND);
    // A system text with an insert needs arguments, or to be taken as it is.
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, ERROR_BAD_EXE_FORMAT), "");
    EXPECT_EQ(error, ERROR_INVALID_PARAMETER);
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, nullptr, &error,
                     ERROR_BAD_EXE_FORMAT),
              "%1 is not a valid Win32 application.\r\n");

    environment_.set("LC_MESSAGES", "de_DE.UTF-8");
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, ERROR_FILE_NOT_FOUND),
              "Das System kann die angegebene Datei nicht finden.\r\n");
    // The text is in code page 1252, one byte for each umlaut, even though the locale names UTF-8.
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, ERROR_DISK_FULL),
              "Auf dem Datentr\xE4ger ist nicht gen\xFCgend Speicherplatz vorhanden.\r\n");
    // An explicit language id wins over the German environment.
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_SYSTEM, nullptr, nullptr, &error, ERROR_FILE_NOT_FOUND, 0x0409),
              "The system cannot find the file specified.\r\n");
}

// Walks the errno values 0 to 139 through both translations and adds further codes by hand, then
// demands a text in both languages. A new code returned by the layer but missing from the text
// tables shows up here if it comes from those translations; others have to be added to the list.
TEST_F(Messages, EveryCodeThisLayerProducesHasSystemText) {
    std::vector<DWORD> codes;
    for (int e = 0; e < 140; ++e) {
        codes.push_back(posix::win32ErrorFromErrno(e));
        codes.push_back(static_cast<DWORD>(posix::wsaErrorFromErrno(e)));
    }
    const DWORD others[] = {ERROR_NO_MORE_FILES, ERROR_HANDLE_EOF, ERROR_INSUFFICIENT_BUFFER,
                            ERROR_INVALID_NAME, ERROR_MOD_NOT_FOUND, ERROR_PROC_NOT_FOUND,
                            ERROR_ALREADY_EXISTS, ERROR_MORE_DATA, ERROR_NO_MORE_ITEMS, ERROR_DIRECTORY,
                            ERROR_MR_MID_NOT_FOUND, ERROR_INVALID_FLAGS, 1812, 1813, 1814, 1815,
                            WSAVERNOTSUPPORTED, WSANOTINITIALISED, WSAHOST_NOT_FOUND, WSATRY_AGAIN,
                            WSANO_RECOVERY, WSANO_DATA};
    codes.insert(codes.end(), std::begin(others), std::end(others));
    for (const char* locale : {"en_US.UTF-8", "de_DE.UTF-8"}) {
        environment_.set("LC_MESSAGES", locale);
        for (DWORD code : codes) {
            char out[1024];
            DWORD n = FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code, 0,
                                     out, sizeof out, nullptr);
            // Besides rejecting a missing or bare text, this guards the next check, where out + n
            // - 2 would otherwise point before the buffer. Inserts are ignored because no
            // arguments are given.
            ASSERT_GT(n, 2u) << locale << " " << code;
            EXPECT_EQ(std::string(out + n - 2), "\r\n") << code;
        }
    }
}

// Adds modules with message tables built in memory. makeModule records what it creates and
// TearDown frees it, so tests do not call FreeLibrary themselves, and a test stopped by a failed
// assertion does not leave its modules loaded under the shared name.
class MessageModules : public Messages {
protected:
    HMODULE makeModule(const std::vector<std::pair<LANGID, std::vector<testing::MessageText>>>& languages) {
        // The module copies the tables it is given.
        std::vector<std::vector<uint8_t>> blobs;
        // These entries only point into blobs, so blobs must stay alive and unchanged until
        // createResourceModule returns.
        std::vector<posix::MessageTableBlob> tables;
        for (const auto& language : languages) blobs.push_back(testing::buildMessageTable(language.second));
        for (size_t i = 0; i < languages.size(); ++i) {
            tables.push_back({languages[i].first, blobs[i].data(), blobs[i].size()});
        }
        HMODULE module = posix::createResourceModule("messages-test.dll", tables.data(), tables.size());
        modules_.push_back(module);
        return module;
    }

    void TearDown() override {
        for (HMODULE module : modules_) FreeLibrary(module);
    }

    std::vector<HMODULE> modules_;
};

const DWORD Eof = 0xE1000001;
// Not consecutive with Eof, so buildMessageTable puts the two ids into separate blocks and the
// lookup has to pass the first one.
const DWORD Socks = 0xE1040005;

// Language 0 tries the user's language, then the system's, then US English. A full id also matches
// a table stored under its primary language: de_CH is 0x0807, whose primary part is 0x0007. The
// German text is stored as UTF-16 and must come back as code page 1252 bytes.
TEST_F(MessageModules, LanguageZeroFollowsTheSystemOrder) {
    HMODULE module = makeModule({
        {0x0409, {{Eof, "Unexpected EOF\r\n"}, {Socks, "SOCKS %1:%2!hu!%nbad code %3!02x!\r\n"}}},
        {0x0007, {{Eof, "Verfr\xFChte EOF\r\n", true}}},
    });
    ASSERT_NE(module, nullptr);
    struct Case {
        const char* user;
        const char* system;
        const char* expected;
    } cases[] = {
        {"de_DE.UTF-8", "en_US.UTF-8", "Verfr\xFChte EOF\r\n"},
        {"de_CH.UTF-8", "en_US.UTF-8", "Verfr\xFChte EOF\r\n"},   // the user's primary language
        {"fr_FR.UTF-8", "de_AT.UTF-8", "Verfr\xFChte EOF\r\n"},   // the system's primary language
        {"fr_FR.UTF-8", "fr_FR.UTF-8", "Unexpected EOF\r\n"},     // then US English
        {"en_US.UTF-8", "de_DE.UTF-8", "Unexpected EOF\r\n"},
    };
    for (const Case& c : cases) {
        environment_.set("LC_MESSAGES", c.user);
        environment_.set("LANG", c.system);
        DWORD error = 0;
        EXPECT_EQ(format(FORMAT_MESSAGE_FROM_HMODULE, module, nullptr, &error, Eof), c.expected)
            << c.user << " " << c.system;
    }

    environment_.set("LC_MESSAGES", "de_DE.UTF-8");
    // Inserts for the text under Socks: %1 is the host, %2 the port and %3 a byte shown in hex. At
    // width 80 its "%n" stays a break and its final CR LF becomes a space.
    const DWORD_PTR inserts[] = {reinterpret_cast<DWORD_PTR>("socks.local"), 1080, 0x5B};
    DWORD error = 0;
    // The German table lacks this code; language 0 does not fall back to English for it.
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | 80, module, inserts, &error,
                     Socks),
              "");
    EXPECT_EQ(error, ERROR_MR_MID_NOT_FOUND);
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY | 80, module, inserts, &error,
                     Socks, 0x0409),
              "SOCKS socks.local:1080\r\nbad code 5b ");
}

// The error tells how far the lookup got: no message table at all, no table for the language asked
// for, or a table without the id. Language 0 accepts whatever single language exists, while 0x0407
// does not match a table stored as 0x0007.
TEST_F(MessageModules, ExplicitLanguagesAndMissingTexts) {
    HMODULE module = makeModule({{0x0409, {{Eof, "Unexpected EOF\r\n"}}}, {0x0007, {{Eof, "Verfr\xFChte EOF\r\n"}}}});
    HMODULE french = makeModule({{0x040c, {{Eof, "Fin inattendue\r\n"}}}});
    HMODULE empty = makeModule({});
    ASSERT_TRUE(module && french && empty);
    struct Case {
        HMODULE module;
        DWORD id;
        DWORD language;
        const char* expected;
        DWORD error;
    } cases[] = {
        {module, Eof, 0x0007, "Verfr\xFChte EOF\r\n", ERROR_SUCCESS},
        {module, Eof, 0x0409, "Unexpected EOF\r\n", ERROR_SUCCESS},
        {module, Eof, 0x0407, "", ERROR_RESOURCE_LANG_NOT_FOUND},  // an explicit language is exact
        {module, 0xE1000002, 0, "", ERROR_MR_MID_NOT_FOUND},
        {french, Eof, 0, "Fin inattendue\r\n", ERROR_SUCCESS},     // the only language there is
        {empty, Eof, 0, "", ERROR_RESOURCE_TYPE_NOT_FOUND},
    };
    for (const Case& c : cases) {
        DWORD error = 0;
        EXPECT_EQ(format(FORMAT_MESSAGE_FROM_HMODULE, c.module, nullptr, &error, c.id, c.language), c.expected);
        EXPECT_EQ(error, c.error) << std::hex << c.id << " " << c.language;
    }
    // A module without the text lets FORMAT_MESSAGE_FROM_SYSTEM answer.
    DWORD error = 0;
    // The id 5 is looked up in the module first; since that has no tables, the system's own text
    // for error 5 is used.
    EXPECT_EQ(format(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_FROM_SYSTEM, empty, nullptr, &error, 5),
              "Access is denied.\r\n");
}

// Long formats must read 32-bit values, since long has 32 bits on Windows, and the arguments here
// are passed as int or unsigned. An unknown conversion loses just its percent sign: in "%c%%%y"
// the "%y" prints "y". The result is the length without the terminator.
TEST(Wsprintf, FormatsAsWindows) {
    struct Case {
        const char* expected;
        // A variadic call cannot be stored as data, so each row wraps its own call and only takes
        // the buffer to write to.
        std::function<int(char*)> print;
    } cases[] = {
        {"-12|4294967295", [](char* b) { return wsprintfA(b, "%d|%u", -12, 4294967295u); }},
        {"beef BEEF 0000001F", [](char* b) { return wsprintfA(b, "%x %X %08X", 0xBEEF, 0xBEEF, 0x1F); }},
        {"123 -7 65", [](char* b) { return wsprintfA(b, "%lu %ld %hu", 123u, -7, 65); }},
        {"x%y", [](char* b) { return wsprintfA(b, "%c%%%y", 'x'); }},
        {"   42|42   |-0042", [](char* b) { return wsprintfA(b, "%5d|%-5d|%05d", 42, 42, -42); }},
        {"-000000001", [](char* b) { return wsprintfA(b, "%010ld", -1); }},
        {"abc|  ab|ab  |(null)", [](char* b) { return wsprintfA(b, "%.3s|%4s|%-4s|%s", "abcdef", "ab", "ab", nullptr); }},
        {"10005 (0x00002715)", [](char* b) { return wsprintfA(b, "%d (0x%08x)", 10005, 10005); }},
        {"qs*0407.DLL", [](char* b) { return wsprintfA(b, "%s*%04x.DLL", "qs", 0x0407); }},
        {"0xff 007", [](char* b) { return wsprintfA(b, "%#x %.3d", 255, 7); }},
        {"wide", [](char* b) { return wsprintfA(b, "%S", u"wide"); }},
    };
    for (const Case& c : cases) {
        char buffer[64];
        int n = c.print(buffer);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_EQ(n, static_cast<int>(strlen(c.expected))) << c.expected;
    }
}

TEST(Wsprintf, OutputStopsAt1024Bytes) {
    std::string longText(2000, 'a');
    // Longer than the 1024-byte limit, so the '#' filling from index 1024 on reveals a write past
    // it. Of the 2000 characters 1023 are kept, with the terminator at index 1023.
    std::vector<char> buffer(1100, '#');
    int n = wsprintfA(buffer.data(), "%s", longText.c_str());
    EXPECT_EQ(n, 1024);  // Windows reports a full buffer as 1024
    EXPECT_EQ(strlen(buffer.data()), 1023u);
    for (size_t i = 1024; i < buffer.size(); ++i) ASSERT_EQ(buffer[i], '#') << i;

    // Just under the limit the result is the true length again.
    std::string fits(1022, 'b');
    EXPECT_EQ(wsprintfA(buffer.data(), "%s", fits.c_str()), 1022);
}

TEST(Lstrlen, CountsBytesAndAcceptsNull) {
    EXPECT_EQ(lstrlenA(nullptr), 0);
    EXPECT_EQ(lstrlenA(""), 0);
    EXPECT_EQ(lstrlenA("abc"), 3);
}

}  // namespace
}  // namespace quorin
