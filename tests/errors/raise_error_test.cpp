// raiseError: the formatted SyncError, its inserts, and its bounds whatever the inserts.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "quorin/core/lifecycle.h"
#include "quorin/errors/error_text.h"
#include "quorin/errors/raise_error.h"
#include "quorin/platform/win32.h"

using namespace quorin;

namespace {

// Runs a raise and returns what it threw.
template <typename... Arguments>
SyncError caught(u32 code, u32 inserts, Arguments... arguments) {
    try {
        raiseError(code, inserts, arguments...);
    } catch (const SyncError& error) {
        return error;
    }
    ADD_FAILURE() << "raiseError returned";
    return SyncError{};
}

// The system's own text for a Win32 error, as the insert conversion writes it.
std::string systemText(u32 code) {
    char area[512];
    InsertArea insertArea = {area, sizeof area};
    std::string text = systemErrorInsert(code, insertArea);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
        text.pop_back();
    return text;
}

// The whole text that the message module gives for `code` with these inserts (already converted),
// formatted as raiseError formats it but without any cut.
std::string uncut(u32 code, std::vector<uintptr_t> inserts) {
    inserts.resize(8);
    char* text = nullptr;
    DWORD length = FormatMessageA(FORMAT_MESSAGE_FROM_HMODULE | FORMAT_MESSAGE_ARGUMENT_ARRAY |
                                      FORMAT_MESSAGE_ALLOCATE_BUFFER | 80,
                                  messageModule, code, 0, reinterpret_cast<char*>(&text), 0,
                                  reinterpret_cast<va_list*>(inserts.data()));
    std::string result(text ? text : "", length);
    if (text) LocalFree(text);
    while (!result.empty() && (result.back() == '\n' || result.back() == '\r' || result.back() == ' '))
        result.pop_back();
    return result;
}

bool terminatedWithin(const SyncError& error) {
    return std::memchr(error.message, 0, sizeof error.message) != nullptr;
}

}  // namespace

TEST(RaiseError, FormatsTextsAndInserts) {
    struct Case {
        const char* name;
        SyncError error;
        u32 code;
        const char* message;
    } cases[] = {
        {"no inserts", caught(MsgUnexpectedEof, 0), MsgUnexpectedEof, "Unexpected EOF"},
        {"extra inserts ignored", caught(MsgUnexpectedEof, 0x111, "a", 1, 2), MsgUnexpectedEof,
         "Unexpected EOF"},
        {"numeric formats", caught(MsgSocksInvalidReplyCode, 0x111, "proxy.test", 1080, 0x5B),
         MsgSocksInvalidReplyCode,
         "Cannot connect to SOCKS server proxy.test:1080\r\n"
         "SOCKS server send back invalid error code 5b"},
        {"xml line", caught(MsgXmlSyntax, 0x11, 42u, ">"), MsgXmlSyntax,
         "XML Syntax error at line 42: expected '>'"},
        {"wide text", caught(MsgCannotCreateFile, 0x12, u"C:\\tmp\\x.txt", "why"),
         MsgCannotCreateFile, "Cannot create file 'C:\\tmp\\x.txt'\r\nwhy"},
        {"socket text", caught(MsgCannotFindServer, 0x51, "h", 10061), MsgCannotFindServer,
         "Cannot find network server 'h'\r\nConnection refused"},
        {"socket name only", caught(MsgCannotFindServer, 0x51, "h", 10040), MsgCannotFindServer,
         "Cannot find network server 'h'\r\nEMSGSIZE"},
        {"socket code unknown", caught(MsgCannotFindServer, 0x51, "h", 10005), MsgCannotFindServer,
         "Cannot find network server 'h'\r\n10005 (0x00002715)"},
        {"resolver text", caught(MsgCannotFindServer, 0x51, "h", 11001), MsgCannotFindServer,
         "Cannot find network server 'h'\r\nHost not found"},
        {"text the table lacks", caught(0xE10500FFu, 0), 0xE10500FFu, "0xE10500FF"},
        // A number where the text shows a plain insert is written in decimal, never followed as a
        // pointer; an insert the raise does not pass stays as it stands.
        {"number as text", caught(MsgCannotOpenFile, 0x11, 1234, "why"), MsgCannotOpenFile,
         "Cannot open file '1234'\r\nwhy"},
        {"insert not passed", caught(MsgCannotOpenFile, 0x1, "a"), MsgCannotOpenFile,
         "Cannot open file 'a'\r\n%2"},
        {"text as number", caught(MsgXmlSyntax, 0x11, "7", ">"), MsgXmlSyntax,
         "XML Syntax error at line 7: expected '>'"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.error.code, c.code) << c.name;
        EXPECT_STREQ(c.error.message, c.message) << c.name;
    }
}

TEST(RaiseError, SocketErrorZeroTakesTheThreadsWinSockError) {
    WSASetLastError(11001);
    SyncError error = caught(MsgCannotFindServer, 0x51, "h", 0);
    EXPECT_STREQ(error.message, "Cannot find network server 'h'\r\nHost not found");
}

TEST(RaiseError, SystemErrorZeroIsTheLastErrorOnEntry) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    SyncError error = caught(MsgCannotOpenFile, 0x42, u"missing.txt", 0);
    std::string expected = "Cannot open file 'missing.txt'\r\n" + systemText(ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(std::string(error.message), expected);

    // A text the system does not have: the code in decimal and hexadecimal.
    SyncError unknown = caught(MsgOutOfMemory, 0x4, 0x2000ABCDu);
    EXPECT_STREQ(unknown.message, "Out of memory\r\n536914893 (0x2000abcd)");
}

TEST(RaiseError, LongTextIsCutAndTerminated) {
    std::string longName(5000, 'n');
    SyncError error = caught(MsgCannotOpenFile, 0x33, longName.c_str(), "reason");
    ASSERT_TRUE(terminatedWithin(error));
    std::string whole = uncut(MsgCannotOpenFile, {reinterpret_cast<uintptr_t>(longName.c_str()),
                                                  reinterpret_cast<uintptr_t>("reason")});
    ASSERT_GT(whole.size(), 239u);
    EXPECT_EQ(std::string(error.message), whole.substr(0, 239));

    // A cut never separates CR from LF: find a name length that puts the line break of %n at
    // bytes 238-239 of the whole text; the message then ends before the CR.
    bool found = false;
    for (size_t length = 150; length < 240 && !found; ++length) {
        std::string name(length, 'p');
        std::string text = uncut(MsgCannotOpenFile, {reinterpret_cast<uintptr_t>(name.c_str()),
                                                     reinterpret_cast<uintptr_t>("reason")});
        if (text.size() > 240 && text[238] == '\r' && text[239] == '\n') {
            found = true;
            SyncError atBreak = caught(MsgCannotOpenFile, 0x33, name.c_str(), "reason");
            EXPECT_EQ(std::string(atBreak.message), text.substr(0, 238));
        }
    }
    EXPECT_TRUE(found);
}

TEST(RaiseError, InsertAreaNeverOverflowsWhateverTheInserts) {
    std::u16string wide(700, u'w');  // three of these exceed the 1024-byte insert area
    SyncError error = caught(MsgSocksInvalidReplyCode, 0x22222222, wide.c_str(), wide.c_str(),
                             wide.c_str(), wide.c_str(), wide.c_str(), wide.c_str(), wide.c_str(),
                             wide.c_str());
    ASSERT_TRUE(terminatedWithin(error));
    EXPECT_EQ(std::string(error.message, 30), "Cannot connect to SOCKS server");

    // A wide insert longer than the whole area is cut to what fits, and the message still forms.
    std::u16string huge(100000, u'x');
    SyncError cut = caught(MsgCannotCreateFile, 0x42, huge.c_str(), ERROR_DISK_FULL);
    ASSERT_TRUE(terminatedWithin(cut));
    EXPECT_EQ(std::string(cut.message, 18), "Cannot create file");
    EXPECT_EQ(std::strlen(cut.message), 239u);

    // Null texts are empty inserts.
    SyncError nulls = caught(MsgCannotCreateFile, 0x23, static_cast<const char16_t*>(nullptr),
                             static_cast<const char*>(nullptr));
    EXPECT_STREQ(nulls.message, "Cannot create file ''");
}

TEST(ErrorText, SystemAndSocketInsertsStayInTheirRoom) {
    char area[40];
    std::memset(area, '#', sizeof area);
    InsertArea small = {area, 10};
    const char* text = socketErrorInsert(10005, small);  // "10005 (0x00002715)" needs 19 bytes
    EXPECT_EQ(std::string(text), "10005 (0x");
    EXPECT_EQ(area[10], '#');
    EXPECT_EQ(small.room, 0u);
    EXPECT_STREQ(socketErrorInsert(10061, small), "ECONNREFUSED");  // no room: the name
    EXPECT_STREQ(systemErrorInsert(2, small), "");
    EXPECT_STREQ(wideTextInsert(u"abc", small), "");

    char roomy[64];
    InsertArea fits = {roomy, sizeof roomy};
    EXPECT_STREQ(socketErrorInsert(10061, fits), "Connection refused\r\n");
    EXPECT_EQ(fits.room, sizeof roomy - 21);
}

TEST(ErrorText, SocketTableNamesAndCodes) {
    u32 messageCode = 1;
    EXPECT_STREQ(socketErrorName(10004, &messageCode), "EINTR");
    EXPECT_EQ(messageCode, 0xE103000Du);
    EXPECT_STREQ(socketErrorName(11004, &messageCode), "NO_DATA");
    EXPECT_EQ(messageCode, 0xE1030029u);
    EXPECT_STREQ(socketErrorName(10101, &messageCode), "EDISCON");
    EXPECT_EQ(messageCode, 0u);
    for (u32 code : {10005u, 10072u, 10090u, 10100u, 11000u, 11005u, 0u})
        EXPECT_EQ(socketErrorName(code, nullptr), nullptr) << code;
}
