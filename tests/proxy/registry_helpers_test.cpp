/*
 * Checks the small readers that turn registry values into proxy settings: C-style number parsing,
 * splitting host and port, and reading strings and numbers from an open key. The parsing tests
 * work on plain text tables. The reading tests first fill a key through TestRegistry, then open it
 * and read into a scratch buffer whose cursor moves past each string taken and stays put when
 * nothing is taken.
 */
#include "quorin/proxy/registry_helpers.h"

#include <string.h>

#include <string>

#include <gtest/gtest.h>

#include "quorin/platform/win32.h"
#include "tests/proxy/registry_fixture.h"

namespace quorin {
namespace {

using testing::TestRegistry;

const char TestKey[] = "Software\\QuorinTests\\RegistryHelpers";

// Opens the test key for reading for the length of a test.
class RegistryHelpers : public ::testing::Test {
protected:
    // Call this after the values are set: the test key comes into being with the first setter, and
    // opening it earlier would fail the assertion.
    void open() {
        ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, TestKey, 0, KEY_READ, &key_), static_cast<LONG>(ERROR_SUCCESS));
    }
    void TearDown() override {
        // TearDown runs before the members are destroyed, so the handle is closed before registry_
        // removes the key it refers to.
        if (key_) RegCloseKey(key_);
    }

    TestRegistry registry_;
    HKEY key_ = nullptr;
};

// Base 0 chooses by prefix: 0x1F90 is hexadecimal 8080, 010 is octal 8, and 80abc is decimal and
// stops at the a. A text without a usable digit gives 0 and leaves the position where it was.
TEST(ParseCNumber, BaseRulesDigitsAndWhereReadingStops) {
    struct Case {
        const char* text;
        u32 base;
        u32 value;
        size_t stop;  // characters read
    } cases[] = {
        {"0x1F90", 0, 8080, 6},
        {"0X1f90", 0, 8080, 6},
        {"010", 0, 8, 3},
        {"80abc", 0, 80, 2},
        {"", 0, 0, 0},
        {"0", 0, 0, 1},
        {"09", 0, 0, 1},   // octal: 9 is no digit
        {"0x", 0, 0, 1},   // no hex digit after the prefix: the 0 alone
        {"0xg", 0, 0, 1},
        {":80", 0, 0, 0},
        {"-1", 0, 0, 0},
        {"4294967295", 0, 0xFFFFFFFFu, 10},
        {"4294967296", 0, 0, 10},  // wraps at 32 bits
        {"ff", 16, 255, 2},
        {"0x10", 16, 0, 1},  // the prefix belongs to base 0 only
        {"778", 8, 63, 2},
        {"1010", 2, 10, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " base " + std::to_string(c.base));
        const char* position = c.text;
        // The call moves position, so the stop check has to follow it.
        EXPECT_EQ(parseCNumber(&position, c.base), c.value);
        EXPECT_EQ(static_cast<size_t>(position - c.text), c.stop);
    }
}

// The port is replaced as soon as there is a colon, even when no number follows: p: and p:x give
// 0, while proxy.local without a colon keeps the 80 set beforehand. The port is read by C rules,
// hence 8 for p:010.
TEST(SplitHostPort, TheFirstColonEndsTheHostAndGivesThePort) {
    struct Case {
        const char* text;
        const char* host;
        u16 port;
    } cases[] = {
        {"proxy.local:3128", "proxy.local", 3128},
        {"proxy.local", "proxy.local", 80},  // the default stays
        {"p:0x1F90", "p", 8080},
        {"p:010", "p", 8},
        {"a:1:2", "a", 1},
        {"p:", "p", 0},
        {"p:x", "p", 0},
        {":81", "", 81},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        char host[64];
        // The host field needs writable text that ends at the colon after the split, so each case
        // works on its own copy.
        strcpy(host, c.text);
        ProxySetting setting = {0x0402, 80, host};
        splitHostPort(&setting);
        EXPECT_EQ(setting.kind, 0x0402);
        EXPECT_STREQ(setting.host, c.host);
        EXPECT_EQ(setting.port, c.port);
    }
    // Without a host there is nothing to split, and the port 1080 must survive.
    ProxySetting none = {0x0403, 1080, nullptr};
    splitHostPort(&none);
    EXPECT_EQ(none.host, nullptr);
    EXPECT_EQ(none.port, 1080);
}

TEST_F(RegistryHelpers, ReadStringLaysTextsOneAfterAnother) {
    registry_.setString(TestKey, "HttpProxy", "proxy.local:3128");
    registry_.setString(TestKey, "User", "alice");
    open();
    char scratch[ProxyScratchSize];
    char* cursor = scratch;
    char* end = scratch + sizeof scratch;

    char* proxy = regReadString(key_, "HttpProxy", &cursor, end);
    ASSERT_EQ(proxy, scratch);
    EXPECT_STREQ(proxy, "proxy.local:3128");
    // Sixteen characters and a zero make 17, where the next string begins; alice adds six and ends
    // at 23.
    EXPECT_EQ(cursor, scratch + 17);
    char* user = regReadString(key_, "User", &cursor, end);
    ASSERT_EQ(user, scratch + 17);
    EXPECT_STREQ(user, "alice");
    EXPECT_EQ(cursor, scratch + 23);
    // Looks at the first string again to show that the second read left it intact.
    EXPECT_STREQ(proxy, "proxy.local:3128");
}

TEST_F(RegistryHelpers, ReadStringGivesNothingAndKeepsTheCursor) {
    registry_.setString(TestKey, "Empty", "");
    registry_.setDword(TestKey, "Number", 7);
    // These bytes would pass as terminated text; it is the binary type that rules them out.
    registry_.setData(TestKey, "Bytes", TestRegistry::Binary, std::string("ab\0", 3));
    registry_.setString(TestKey, "Long", "0123456789");
    open();
    char scratch[16];
    memset(scratch, 'x', sizeof scratch);
    char* end = scratch + sizeof scratch;
    for (const char* name : {"Empty", "Number", "Bytes", "Missing"}) {
        SCOPED_TRACE(name);
        char* cursor = scratch;
        EXPECT_EQ(regReadString(key_, name, &cursor, end), nullptr);
        EXPECT_EQ(cursor, scratch);
    }
    // Eleven bytes with the zero: fits exactly in eleven, not in ten.
    char* cursor = end - 10;
    EXPECT_EQ(regReadString(key_, "Long", &cursor, end), nullptr);
    EXPECT_EQ(cursor, end - 10);
    cursor = end - 11;
    EXPECT_STREQ(regReadString(key_, "Long", &cursor, end), "0123456789");
    EXPECT_EQ(cursor, end);
    // At the end nothing is read.
    EXPECT_EQ(regReadString(key_, "Long", &cursor, end), nullptr);
    EXPECT_EQ(cursor, end);
}

TEST_F(RegistryHelpers, ReadStringTerminatesAValueStoredWithoutItsZero) {
    registry_.setData(TestKey, "Bare", TestRegistry::Sz, "host");
    open();
    char scratch[8];
    // Filling with x makes a missing terminator show, since no zero is in the buffer by chance.
    memset(scratch, 'x', sizeof scratch);
    char* cursor = scratch;
    char* host = regReadString(key_, "Bare", &cursor, scratch + sizeof scratch);
    ASSERT_EQ(host, scratch);
    EXPECT_STREQ(host, "host");
    EXPECT_EQ(cursor, scratch + 5);
    // Without room for the zero the value does not fit.
    cursor = scratch;
    EXPECT_EQ(regReadString(key_, "Bare", &cursor, scratch + 4), nullptr);
    EXPECT_EQ(cursor, scratch);
}

// The fallback 99 comes back when there is no usable value: missing, empty, of another type, a
// dword of three bytes, or a text over 64 bytes with its zero. A readable text without digits is
// different: abc parses to 0, not 99.
TEST_F(RegistryHelpers, ReadNumberFromNumbersAndTexts) {
    registry_.setDword(TestKey, "Dword", 0x12345678);
    registry_.setString(TestKey, "Hex", "0x8");
    registry_.setString(TestKey, "Decimal", "42 and more");
    registry_.setString(TestKey, "Octal", "017");
    registry_.setString(TestKey, "Empty", "");
    registry_.setString(TestKey, "Letters", "abc");
    registry_.setData(TestKey, "Binary", TestRegistry::Binary, std::string("\x05\0\0\0", 4));
    registry_.setData(TestKey, "ShortDword", TestRegistry::Dword, std::string("\x05\0\0", 3));
    // Leading zeros make this octal, and 62 of them with the 7 and the terminator fill exactly 64
    // bytes. One more zero in the next value goes past the limit.
    registry_.setString(TestKey, "Longest", std::string(62, '0') + "7");  // 64 bytes with the zero
    registry_.setString(TestKey, "TooLong", std::string(63, '0') + "7");
    open();
    struct Case {
        const char* name;
        u32 value;
    } cases[] = {
        {"Dword", 0x12345678}, {"Hex", 8},     {"Decimal", 42},   {"Octal", 15},
        {"Empty", 99},         {"Letters", 0}, {"Binary", 99},    {"ShortDword", 99},
        {"Longest", 7},        {"TooLong", 99}, {"Missing", 99},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(regReadNumber(key_, c.name, 99), c.value);
    }
}

}  // namespace
}  // namespace quorin
