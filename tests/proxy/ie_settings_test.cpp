/*
 * Checks how proxy settings are found: splitting a proxy list, reading texts from the registry,
 * and choosing between a configuration script, WinINet's answer and the registry's own proxy
 * values. Texts land in a scratch buffer that the caller owns; a cursor moves past what was taken
 * and the setting's host points into the buffer. The tests therefore check the bytes used and a
 * guard byte behind the buffer as well as the values. Registry contents come from a TestRegistry
 * made afresh in each test or case. Outside Windows builds a scripted provider plays WinINet,
 * while under Wine the real one answers.
 */
#include "quorin/proxy/ie_settings.h"

#include <stdlib.h>
#include <string.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/platform/win32.h"
#include "quorin/proxy/registry_helpers.h"
#include "tests/proxy/registry_fixture.h"

#if !defined(_WIN32)
#include "tests/http/wininet_test_provider.h"
#endif

namespace quorin {
namespace {

using testing::TestRegistry;

// ---- Proxy lists ------------------------------------------------------------------------------------

TEST(FindProxyEntry, CopiesTheValueOfTheEntryNamedExactly) {
    // An entry starts at the beginning or after a semicolon and any spaces, and its name must
    // match in case. The result is the number of characters copied, without the closing zero, so
    // "b:1080" gives 6. Zero stands both for no entry and for one that leaves nothing to copy.
    struct Case {
        const char* text;
        // The text need not end at a zero: of "http=a:1;socks=b", 7 characters are "http=a:" and
        // yield "a:", while 8 end before the semicolon and hide the socks entry.
        int length;  // -1: the whole text
        const char* name;
        u32 size;
        u32 result;
        // Null where the contents are not checked. Size 1 still gets its closing zero and gives an
        // empty text; size 0 must leave the buffer untouched.
        const char* copied;
    } cases[] = {
        {"http=a:3128;socks=b:1080", -1, "socks", 64, 6, "b:1080"},
        {"http=a:3128;socks=b:1080", -1, "http", 64, 6, "a:3128"},
        {"ftp=f:21; http=h:81", -1, "http", 64, 4, "h:81"},
        {"ftp=f:21;   http=h:81", -1, "http", 64, 4, "h:81"},
        {"https=s:443;http=h", -1, "http", 64, 1, "h"},
        {"HTTP=h:81", -1, "http", 64, 0, nullptr},
        {"Socks=s", -1, "socks", 64, 0, nullptr},
        {"proxy:8080", -1, "http", 64, 0, nullptr},
        {"ftp=f;http", -1, "http", 64, 0, nullptr},
        {"ftp=f", -1, "http", 64, 0, nullptr},
        {"http=", -1, "http", 64, 0, nullptr},
        {"", -1, "http", 64, 0, nullptr},
        // The entry lies beyond the given length.
        {"http=a:1;socks=b", 8, "socks", 64, 0, nullptr},
        {"http=a:1;socks=b", 7, "http", 64, 2, "a:"},
        // Cut to leave room for the zero.
        {"socks=abcdef", -1, "socks", 4, 3, "abc"},
        {"socks=abcdef", -1, "socks", 1, 0, ""},
        {"socks=abcdef", -1, "socks", 0, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.text) + " / " + c.name + " / " + std::to_string(c.size));
        // The spare bytes keep index c.size valid even for size 0, and their filling shows a write
        // past the end.
        std::vector<char> destination(c.size + 4, 'x');
        u32 length = c.length < 0 ? static_cast<u32>(strlen(c.text)) : static_cast<u32>(c.length);
        EXPECT_EQ(findProxyEntry(c.text, length, c.name, destination.data(), c.size), c.result);
        if (c.copied) {
            EXPECT_STREQ(destination.data(), c.copied);
        } else if (c.size == 0) {
            EXPECT_EQ(destination[0], 'x');
        }
        EXPECT_EQ(destination[c.size], 'x');  // nothing beyond the destination
    }
}

// The entry, or the whole text if neither is found, is copied first and then split at the colon.
// Hence "proxy:8080" takes 11 bytes of scratch although the host is only "proxy". A cut can lose
// the port: room for 4 leaves "pro" and the default 80, or 1080 for a socks entry.
TEST(ParseProxyList, PrefersSocksThenHttpThenTheWholeText) {
    const std::string longHost(300, 'p');
    // A named variable, because the table keeps only a pointer to its characters.
    const std::string cutHost(256, 'p');
    struct Case {
        std::string text;
        u32 room;
        u16 kind;
        const char* host;  // null: no host
        u16 port;
        // Includes the closing zero: the 256 characters kept of the long host take 257 bytes, and
        // the socks entry "b:1080" takes 7, whatever stands before it in the list.
        u32 used;  // scratch bytes taken
    } cases[] = {
        {"proxy:8080", 64, 0x0202, "proxy", 8080, 11},
        {"proxy", 64, 0x0202, "proxy", 80, 6},
        {"proxy:0x1F90", 64, 0x0202, "proxy", 8080, 13},
        {"http=a:3128;socks=b:1080", 64, 0x0203, "b", 1080, 7},
        {"socks=b", 64, 0x0203, "b", 1080, 2},
        {"ftp=f:21; http=h:81", 64, 0x0202, "h", 81, 5},
        {"http=h;ftp=f:21", 64, 0x0202, "h", 80, 2},
        {"HTTP=h:81", 64, 0x0202, "HTTP=h", 81, 10},
        {longHost, 320, 0x0202, cutHost.c_str(), 80, 257},  // at most 256 bytes of a whole text
        {"proxy:8080", 4, 0x0202, "pro", 80, 4},
        {"socks=server:1080", 4, 0x0203, "ser", 1080, 4},
        {"proxy:8080", 0, 0x0202, nullptr, 80, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text.substr(0, 40) + " / room " + std::to_string(c.room));
        std::vector<char> scratch(c.room + 4, 'x');
        char* cursor = scratch.data();
        char* end = scratch.data() + c.room;
        // Junk in each field, so one that parseProxyList forgets to set cannot pass by chance.
        ProxySetting setting = {0x7777, 7, nullptr};
        parseProxyList(c.text.data(), static_cast<u32>(c.text.size()), &setting, &cursor, end);
        EXPECT_EQ(setting.kind, c.kind);
        EXPECT_EQ(setting.port, c.port);
        if (c.host) {
            // The host is no copy of its own: it starts where the cursor stood, so the scratch
            // must outlive the setting.
            ASSERT_EQ(setting.host, scratch.data());
            EXPECT_STREQ(setting.host, c.host);
        } else {
            EXPECT_EQ(setting.host, nullptr);
        }
        // The cursor ends just behind the zero, where a next text could go. With no room it stays
        // put and the host is null.
        EXPECT_EQ(cursor, scratch.data() + c.used);
        EXPECT_EQ(scratch[c.room], 'x');
    }
}

// ---- Registry reads ---------------------------------------------------------------------------------

const char ValuesKey[] = "Software\\QuorinTests\\IeSettings";

// The result counts the closing zero, unlike that of findProxyEntry: "abc" gives 4. A text that
// does not fit is refused with 0 rather than cut, so size 3 fails. A missing value, an empty text
// and a value of another type give 0 too.
TEST(RegReadInto, ReadsNonEmptyTextsThatFit) {
    TestRegistry registry;
    registry.setString(ValuesKey, "Text", "abc");
    registry.setString(ValuesKey, "Empty", "");
    registry.setDword(ValuesKey, "Number", 1);
    registry.setData(ValuesKey, "Bytes", TestRegistry::Binary, std::string("ab\0", 3));
    // Written as raw data of text type. The four letters need five bytes with their zero, so size
    // 5 or more is required and 4 gives 0.
    registry.setData(ValuesKey, "Bare", TestRegistry::Sz, "host");
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, ValuesKey, 0, KEY_READ, &key), ERROR_SUCCESS);
    struct Case {
        const char* name;
        u32 size;
        u32 result;
        const char* text;
    } cases[] = {
        {"Text", 16, 4, "abc"},   {"Text", 4, 4, "abc"},    {"Text", 3, 0, nullptr},
        {"Empty", 16, 0, nullptr}, {"Number", 16, 0, nullptr}, {"Bytes", 16, 0, nullptr},
        {"Missing", 16, 0, nullptr}, {"Bare", 16, 5, "host"}, {"Bare", 4, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + std::to_string(c.size));
        std::vector<char> buffer(c.size + 1, 'x');
        EXPECT_EQ(regReadInto(key, c.name, buffer.data(), c.size), c.result);
        // After a result of 0 the contents are left open; only the guard byte is checked.
        if (c.text) EXPECT_STREQ(buffer.data(), c.text);
        EXPECT_EQ(buffer[c.size], 'x');
    }
    RegCloseKey(key);
}

// ---- Internet Explorer's settings -------------------------------------------------------------------

// The three values the library reads; under Wine a value a test leaves out is masked, so what the
// machine holds there cannot take part.
struct IeRegistry {
    // Null for absent, here and in proxyServer.
    const char* autoConfigUrl;
    int proxyEnable;  // -1: absent
    const char* proxyServer;
};

// Masking relies on how the values are read: binary data is refused by regReadInto as no text, and
// a ProxyEnable of 0 counts as off. Without masking an absent value is simply not written, so the
// reader meets a missing one.
void writeIeRegistry(TestRegistry& registry, const IeRegistry& values) {
#if defined(_WIN32)
    const bool mask = true;
#else
    const bool mask = false;
#endif
    const std::string key = InternetSettingsKeyPath;
    if (values.autoConfigUrl) registry.setString(key, "AutoConfigURL", values.autoConfigUrl);
    else if (mask) registry.setData(key, "AutoConfigURL", TestRegistry::Binary, "");
    if (values.proxyEnable >= 0) registry.setDword(key, "ProxyEnable", values.proxyEnable);
    else if (mask) registry.setDword(key, "ProxyEnable", 0);
    if (values.proxyServer) registry.setString(key, "ProxyServer", values.proxyServer);
    else if (mask) registry.setData(key, "ProxyServer", TestRegistry::Binary, "");
}

struct Expected {
    // False means that no source gave an answer. The fields are still set then: kind 0, no host
    // and port 0.
    bool result;
    u16 kind;
    const char* host;
    u16 port;
};

// Reads the settings with exactly room bytes of scratch and one guard byte behind them. A smaller
// room than the default shows what happens when texts do not fit.
void expectIeSettings(const Expected& expected, u32 room = ProxyScratchSize) {
    std::vector<char> scratch(room + 1, 'x');
    char* cursor = scratch.data();
    // The host starts out non-null and wrong, so a reader that returns false without clearing it
    // is caught.
    ProxySetting setting = {0x1234, 99, reinterpret_cast<char*>(&scratch)};
    EXPECT_EQ(readIeProxySettings(&setting, &cursor, scratch.data() + room), expected.result);
    EXPECT_EQ(setting.kind, expected.kind);
    EXPECT_EQ(setting.port, expected.port);
    if (expected.host) {
        ASSERT_NE(setting.host, nullptr);
        EXPECT_STREQ(setting.host, expected.host);
        // The text was taken from the scratch, so the cursor must have moved beyond its start.
        EXPECT_GT(cursor, setting.host);
    } else {
        EXPECT_EQ(setting.host, nullptr);
    }
    EXPECT_EQ(scratch[room], 'x');
}

#if !defined(_WIN32)

using testing::WinInetScript;
using testing::WinInetTestProvider;

// Absent and WithoutQuery lack the function to call, and QueryFails has it but gets an error;
// these three fall back to the registry. The last two are answers, even when the answer is that
// there is no proxy.
enum class WinInet { Absent, WithoutQuery, QueryFails, NoProxyList, ProxyList };

// Nothing passes the provider on to the code under test, so the caller has to hold the result for
// as long as settings are read. Absent gives null, and there are then no calls to inspect.
std::unique_ptr<WinInetTestProvider> provideWinInet(WinInet kind, const char* list) {
    if (kind == WinInet::Absent) return nullptr;
    WinInetScript script;
    if (kind == WinInet::WithoutQuery) script.missing.insert("InternetQueryOptionA");
    if (kind == WinInet::QueryFails) script.failures["InternetQueryOptionA"] = {12018};
    script.hasProxyList = kind == WinInet::ProxyList;
    // A std::string cannot be made from a null pointer.
    script.proxyList = list ? list : "";
    return std::unique_ptr<WinInetTestProvider>(new WinInetTestProvider(script));
}

// The first source that answers wins. A script URL ends the search before WinINet is asked.
// WinINet's "no proxy" also ends it, even with "proxy:3128" enabled in the registry. Only if
// WinINet cannot be asked or its query fails do ProxyEnable and ProxyServer count, and both must
// be there.
TEST(IeProxySettings, AutoConfigurationThenWinInetThenTheRegistry) {
    struct Case {
        const char* what;
        IeRegistry registry;
        WinInet winInet;
        const char* list;
        Expected expected;
        // Whether InternetQueryOptionA was called. It tells a failed query (true) from a function
        // that was not found (false), which end in the same settings. Not checked for Absent.
        bool queried;
    } cases[] = {
        {"script wins", {"http://config.local/proxy.pac", 1, "proxy:3128"}, WinInet::ProxyList, "w:1",
         {true, 0x0284, "http://config.local/proxy.pac", 0}, false},
        {"script without WinINet", {"http://config.local/proxy.pac", -1, nullptr}, WinInet::Absent, nullptr,
         {true, 0x0284, "http://config.local/proxy.pac", 0}, false},
        {"WinINet, no proxy", {nullptr, 1, "proxy:3128"}, WinInet::NoProxyList, nullptr,
         {true, 0x0201, nullptr, 0}, true},
        {"WinINet, empty list", {nullptr, -1, nullptr}, WinInet::ProxyList, "",
         {true, 0x0201, nullptr, 0}, true},
        {"WinINet, one host", {nullptr, 1, "other:1"}, WinInet::ProxyList, "proxy:8080",
         {true, 0x0202, "proxy", 8080}, true},
        {"WinINet, host only", {nullptr, -1, nullptr}, WinInet::ProxyList, "proxy",
         {true, 0x0202, "proxy", 80}, true},
        {"WinINet, socks entry", {nullptr, -1, nullptr}, WinInet::ProxyList, "http=a:3128;socks=b:1080",
         {true, 0x0203, "b", 1080}, true},
        {"WinINet, http entry", {nullptr, -1, nullptr}, WinInet::ProxyList, "ftp=f:21; http=h:81",
         {true, 0x0202, "h", 81}, true},
        {"WinINet, capital scheme", {nullptr, -1, nullptr}, WinInet::ProxyList, "HTTP=h:81",
         {true, 0x0202, "HTTP=h", 81}, true},
        {"registry", {nullptr, 1, "proxy:3128"}, WinInet::Absent, nullptr,
         {true, 0x0202, "proxy", 3128}, false},
        {"registry, socks", {nullptr, 1, "http=h:81;socks=s"}, WinInet::Absent, nullptr,
         {true, 0x0203, "s", 1080}, false},
        {"registry, disabled", {nullptr, 0, "proxy:3128"}, WinInet::Absent, nullptr,
         {false, 0, nullptr, 0}, false},
        {"registry, no enable value", {nullptr, -1, "proxy:3128"}, WinInet::Absent, nullptr,
         {false, 0, nullptr, 0}, false},
        {"registry, enabled without server", {nullptr, 1, nullptr}, WinInet::Absent, nullptr,
         {false, 0, nullptr, 0}, false},
        {"registry, no query entry", {nullptr, 1, "proxy:3128"}, WinInet::WithoutQuery, nullptr,
         {true, 0x0202, "proxy", 3128}, false},
        {"registry, query fails", {nullptr, 1, "proxy:3128"}, WinInet::QueryFails, nullptr,
         {true, 0x0202, "proxy", 3128}, true},
        {"nothing", {nullptr, -1, nullptr}, WinInet::QueryFails, nullptr, {false, 0, nullptr, 0}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRegistry registry;
        writeIeRegistry(registry, c.registry);
        // Held in a variable to the end of the case, so that it covers the read and its record can
        // still be looked at.
        auto provider = provideWinInet(c.winInet, c.list);
        expectIeSettings(c.expected);
        if (provider) {
            const std::vector<std::string>& calls = provider->record().calls;
            bool queried = std::find(calls.begin(), calls.end(), "InternetQueryOptionA") != calls.end();
            EXPECT_EQ(queried, c.queried);
        }
    }
}

// ProxyEnable is stored as text here instead of a number. "0x10" must be read as hexadecimal 16
// and so enable the proxy; a decimal reading would stop at the x and give 0.
TEST(IeProxySettings, StringAndNumberFormsOfProxyEnable) {
    for (const char* enable : {"1", "0x10", "0"}) {
        SCOPED_TRACE(enable);
        TestRegistry registry;
        registry.setString(InternetSettingsKeyPath, "ProxyEnable", enable);
        registry.setString(InternetSettingsKeyPath, "ProxyServer", "proxy:3128");
        bool enabled = strcmp(enable, "0") != 0;
        expectIeSettings(enabled ? Expected{true, 0x0202, "proxy", 3128} : Expected{false, 0, nullptr, 0});
    }
}

TEST(IeProxySettings, WithoutTheKeyOnlyWinInetAnswers) {
    TestRegistry registry;  // no Internet Settings key at all
    expectIeSettings({false, 0, nullptr, 0});
    // Same empty registry as before; only the provider is new, so the failing read of the script
    // URL must not keep WinINet from being asked.
    auto provider = provideWinInet(WinInet::ProxyList, "proxy:8080");
    expectIeSettings({true, 0x0202, "proxy", 8080});
}

TEST(IeProxySettings, TextsStayInsideTheScratch) {
    TestRegistry registry;
    writeIeRegistry(registry, {"http://config.local/proxy.pac", -1, nullptr});
    auto provider = provideWinInet(WinInet::ProxyList, "socks=socks.local:1081");
    // The script's URL needs 30 bytes: with less room it is not read and WinINet's answer counts,
    // cut to the room there is.
    expectIeSettings({true, 0x0284, "http://config.local/proxy.pac", 0}, 30);
    // The entry "socks.local:1081" needs 17 bytes with its zero and still fits into 29, so nothing
    // is cut yet.
    expectIeSettings({true, 0x0203, "socks.local", 1081}, 29);
    // Five bytes hold "sock" and the zero. The colon and 1081 are lost, so the port falls back to
    // 1080, the default for socks.
    expectIeSettings({true, 0x0203, "sock", 1080}, 5);
    // With no room the socks entry copies 0 characters, which looks the same as no entry. The
    // whole text is tried next, which explains kind 0x0202 and port 80 instead of the socks
    // values. The read still succeeds, without a host.
    expectIeSettings({true, 0x0202, nullptr, 80}, 0);
}

#else  // Wine: the real WinINet answers from the same registry values.

// Wine's WinINet takes the environment's http_proxy when the registry enables no proxy.
bool environmentNamesAProxy() {
    // A variable that is set but empty names no proxy.
    const char* proxy = getenv("http_proxy");
    return proxy && *proxy;
}

// Here the registry values reach the result through WinINet. A disabled proxy therefore succeeds
// with kind 0x0201, where the fallback in the other build's test returns false.
TEST(IeProxySettings, AutoConfigurationThenTheAnswerOfWinInet) {
    // Otherwise the "no proxy" case would get the environment's proxy and fail for a reason
    // outside the code.
    if (environmentNamesAProxy()) GTEST_SKIP() << "http_proxy is set";
    struct Case {
        const char* what;
        IeRegistry registry;
        Expected expected;
    } cases[] = {
        {"script wins", {"http://config.local/proxy.pac", 1, "proxy:3128"},
         {true, 0x0284, "http://config.local/proxy.pac", 0}},
        {"no proxy", {nullptr, 0, "proxy:3128"}, {true, 0x0201, nullptr, 0}},
        {"proxy enabled", {nullptr, 1, "proxy:3128"}, {true, 0x0202, "proxy", 3128}},
        {"host only", {nullptr, 1, "proxy"}, {true, 0x0202, "proxy", 80}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRegistry registry;
        writeIeRegistry(registry, c.registry);
        expectIeSettings(c.expected);
    }
}

#endif

}  // namespace
}  // namespace quorin
