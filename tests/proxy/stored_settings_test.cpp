/*
 * Checks which proxy setting comes out of the stored mode letter, Internet Explorer, Netscape and
 * WinINet, and what connection or per-URL route follows from it. Most tests are tables: each case
 * lists registry values, which are written into a fresh TestRegistry before the setting is read
 * and compared by kind, host and port. Later tests open a connection or ask for the route of one
 * URL. Natively a scripted provider can stand in for WinINet; under Wine the real one answers, so
 * some expectations exist in two forms.
 */
#include "quorin/proxy/stored_settings.h"

#include <stdint.h>
#include <stdlib.h>
#include <string.h>

#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/core/streams.h"
#include "quorin/errors/message_codes.h"
#include "quorin/errors/sync_error.h"
#include "quorin/http/http_request.h"
#include "quorin/proxy/proxy_decision.h"
#include "quorin/proxy/registry_helpers.h"
#include "tests/proxy/registry_fixture.h"
#include "quorin/url/url.h"

#if !defined(_WIN32)
#include <unistd.h>

#include "quorin/platform/posix/posix.h"
#include "tests/http/wininet_test_provider.h"
#include "tests/platform/environment.h"
#endif

namespace quorin {
namespace {

using testing::TestRegistry;

// The constants down to NetscapeBookmarksOnly build on each other and are initialized from top to
// bottom, so Ie has to stay above AutoConfig and Navigator above NavigatorProxy.
const std::string Stored = StoredSettingsKeyPath;
const std::string Ie = InternetSettingsKeyPath;
const std::string Navigator = "Software\\Netscape\\Netscape Navigator";
const std::string NavigatorProxy = Navigator + "\\Proxy Information";

// One registry value as raw type and bytes, so a table can be built before any TestRegistry exists
// and can also hold values of an unexpected type.
struct Value {
    std::string key;
    std::string name;
    uint32_t type;
    std::string bytes;
};

// Appends the zero itself, because setData stores exactly the bytes it is given.
Value text(const std::string& key, const std::string& name, const std::string& value) {
    return {key, name, TestRegistry::Sz, value + '\0'};
}

Value number(const std::string& key, const std::string& name, uint32_t value) {
    std::string bytes;
    // Lowest byte first, as a REG_DWORD is stored: 3128 is 0x0C38 and becomes 38 0c 00 00.
    for (int i = 0; i < 4; ++i) bytes += static_cast<char>(value >> (8 * i));
    return {key, name, TestRegistry::Dword, bytes};
}

// Takes a whole text rather than one letter, so cases can show that only the first character
// counts.
Value mode(const std::string& letters) { return text(Stored, "ProxySettings", letters); }

const Value AutoConfig = text(Ie, "AutoConfigURL", "http://config.local/proxy.pac");
const Value NetscapeHttpProxy = text(NavigatorProxy, "HTTP_Proxy", "nsproxy");
const Value NetscapeHttpPort = number(NavigatorProxy, "HTTP_ProxyPort", 3128);
// A Navigator key with a bookmark file and no proxy: Netscape data without a proxy setting.
const Value NetscapeBookmarksOnly = text(Navigator + "\\Bookmark List", "File Location", "C:\\bm.htm");

struct Expected {
    u16 kind;
    const char* host;  // null: no host
    u16 port;
};

struct Case {
    const char* what;
    std::vector<Value> values;
    Expected expected;
};

// Natively the machine's side (HKEY_LOCAL_MACHINE, the Windows directory with its Netscape
// registry files) is empty and HKEY_CURRENT_USER holds what a case writes; WinINet is absent
// unless a test provides it. Under Wine the machine's Internet Explorer values are masked so that
// only a case's own values count, and Wine's WinINet always answers.
class StoredSettings : public ::testing::Test {
protected:
#if !defined(_WIN32)
    void SetUp() override {
        // mkdtemp writes the generated name over the X characters, so this has to be a writable
        // array and not a literal.
        char pattern[] = "/tmp/quorin-stored-settings-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        windowsDirectory_ = pattern;
        environment_.set("QUORIN_WINDIR", windowsDirectory_.c_str());
        // The proxy variables would make the POSIX WinINet answer for Internet Explorer.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "ftp_proxy", "FTP_PROXY", "all_proxy",
                                 "ALL_PROXY", "no_proxy", "NO_PROXY"}) {
            environment_.set(name, nullptr);
        }
        // A text with a header and no keys leaves the machine side empty, so no value from there
        // can decide a case.
        ASSERT_TRUE(posix::setRegistryText(HKEY_LOCAL_MACHINE, "REGEDIT4\r\n"));
    }
    void TearDown() override {
        posix::setRegistryText(HKEY_LOCAL_MACHINE, nullptr);
        // rmdir removes the directory only while it is empty, which holds as the tests put nothing
        // into it.
        rmdir(windowsDirectory_.c_str());
    }
#endif

    void expectCases(const std::vector<Case>& cases) {
        for (const Case& c : cases) {
            SCOPED_TRACE(c.what);
            // Built anew for each case, so no value of one case is seen by the next.
            TestRegistry registry;
#if defined(_WIN32)
            // An empty binary value is no text, so it hides whatever the machine has stored here.
            // The masks go in before the case's values, which may then overwrite them.
            registry.setData(Ie, "AutoConfigURL", TestRegistry::Binary, "");
            registry.setDword(Ie, "ProxyEnable", 0);
            registry.setData(Ie, "ProxyServer", TestRegistry::Binary, "");
#endif
            for (const Value& v : c.values) registry.setData(v.key, v.name, v.type, v.bytes);
            expectSetting(c.expected);
        }
    }

    static void expectSetting(const Expected& expected) {
        // One byte more than the reader is told about. It is checked last and must still be x,
        // which shows that nothing was written past the end of the scratch space.
        char scratch[ProxyScratchSize + 1];
        memset(scratch, 'x', sizeof scratch);
        // Starts from values that no case expects, with a host pointing into the scratch, so a
        // field the reader leaves untouched fails the comparison.
        ProxySetting setting = {0x7777, 7, scratch + 5};
        readConfiguredProxySetting(&setting, scratch, scratch + ProxyScratchSize);
        EXPECT_EQ(setting.kind, expected.kind);
        EXPECT_EQ(setting.port, expected.port);
        if (expected.host) {
            ASSERT_NE(setting.host, nullptr);
            // The host is not a separate allocation: it points into the caller's scratch and is
            // valid only as long as that buffer.
            EXPECT_GE(setting.host, scratch);
            EXPECT_LT(setting.host, scratch + ProxyScratchSize);
            EXPECT_STREQ(setting.host, expected.host);
        } else {
            EXPECT_EQ(setting.host, nullptr);
        }
        EXPECT_EQ(scratch[ProxyScratchSize], 'x');
    }

#if !defined(_WIN32)
    testing::ScopedEnvironment environment_;
    std::string windowsDirectory_;
#endif
};

// Only the first character counts, in either case: Direct gives 0x0001 and Socks please gives
// 0x0403. H and S fix the kind even when their proxy text is missing, of another type or too long;
// the host is then null and the default port, 80 or 1080, stays. None of these fall back to the
// browsers, as H without HttpProxy shows by ignoring AutoConfigURL.
TEST_F(StoredSettings, TheStoredLetterDecides) {
    expectCases({
        {"d: direct, nothing else read", {mode("d"), text(Stored, "HttpProxy", "h:1"), AutoConfig},
         {0x0001, nullptr, 0}},
        {"D", {mode("Direct")}, {0x0001, nullptr, 0}},
        {"H with a port", {mode("H"), text(Stored, "HttpProxy", "proxy.local:3128")},
         {0x0402, "proxy.local", 3128}},
        {"h without a port", {mode("h"), text(Stored, "HttpProxy", "proxy.local")},
         {0x0402, "proxy.local", 80}},
        {"H, hexadecimal port", {mode("H"), text(Stored, "HttpProxy", "p:0x1F90")}, {0x0402, "p", 8080}},
        {"H without HttpProxy", {mode("H"), AutoConfig}, {0x0402, nullptr, 80}},
        {"H, HttpProxy a number", {mode("H"), number(Stored, "HttpProxy", 1)}, {0x0402, nullptr, 80}},
        {"S, later text ignored", {mode("Socks please"), text(Stored, "SocksProxy", "s1")},
         {0x0403, "s1", 1080}},
        {"s with a port", {mode("s"), text(Stored, "SocksProxy", "socks.local:1081")},
         {0x0403, "socks.local", 1081}},
        {"S without SocksProxy", {mode("S")}, {0x0403, nullptr, 1080}},
        {"HttpProxy too long for the scratch", {mode("H"), text(Stored, "HttpProxy", std::string(320, 'h'))},
         {0x0402, nullptr, 80}},
    });
}

// An auto-configuration address gives 0x0284: source 0x0200, the WinINet bit 0x80 and transport 4.
// The host field then carries the script's address and the port is 0. Adding 0x80 once more would
// give 0x0304 and so change the source byte, which is why W has to set the bit.
TEST_F(StoredSettings, InternetExplorerModes) {
    expectCases({
        {"E", {mode("E"), AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
        {"i", {mode("i"), AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
        {"M", {mode("M"), AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
        // The WinINet bit is set, not added: the auto-configuration kind already carries it.
        {"W", {mode("W"), AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
    });
}

// Two outcomes must be kept apart. With no Netscape data at all the result is 0x0100, a kind
// without transport, and AutoConfigURL is not consulted. With Netscape data that names no proxy
// the search moves on to Internet Explorer. Proxy Type 0 is an explicit direct connection and wins
// over HTTP_Proxy, and a missing HTTP_ProxyPort means 8080.
TEST_F(StoredSettings, NetscapeOnly) {
    expectCases({
        {"N, HTTP proxy", {mode("N"), NetscapeHttpProxy, NetscapeHttpPort}, {0x0102, "nsproxy", 3128}},
        {"n, Proxy Type 0", {mode("n"), number(NavigatorProxy, "Proxy Type", 0), NetscapeHttpProxy},
         {0x0101, nullptr, 0}},
        {"N, no Netscape data", {mode("N"), AutoConfig}, {0x0100, nullptr, 0}},
        {"N, flags text 0x8: only mozregistry.dat",
         {mode("N"), text(Stored, "NetscapeFlags", "0x8"), NetscapeHttpProxy}, {0x0100, nullptr, 0}},
        {"N, flags text 0x1: the Navigator key",
         {mode("N"), text(Stored, "NetscapeFlags", "0x1"), NetscapeHttpProxy}, {0x0102, "nsproxy", 8080}},
        {"N, flags already asking for the proxy",
         {mode("N"), number(Stored, "NetscapeFlags", 0x81), NetscapeHttpProxy}, {0x0102, "nsproxy", 8080}},
        {"N, a user: the Navigator key is not read",
         {mode("N"), text(Stored, "NetscapeUser", "someone"), NetscapeHttpProxy}, {0x0100, nullptr, 0}},
        {"N, Netscape data without a proxy, then Internet Explorer",
         {mode("N"), NetscapeBookmarksOnly, AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
    });
}

// A mode that cannot be read as text counts like an unknown letter. The dword holding the code of
// D is therefore not taken as direct, and neither is a text starting with D that is too long for
// the scratch.
TEST_F(StoredSettings, AnythingElseIsTheDefaultChain) {
    expectCases({
        {"another letter", {mode("X"), AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
        {"an empty text", {mode(""), AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
        {"a number", {number(Stored, "ProxySettings", 'D'), AutoConfig},
         {0x0284, "http://config.local/proxy.pac", 0}},
        {"too long for the scratch", {mode("D" + std::string(320, 'x')), AutoConfig},
         {0x0284, "http://config.local/proxy.pac", 0}},
        {"no ProxySettings", {text(Stored, "HttpProxy", "h:1"), AutoConfig},
         {0x0284, "http://config.local/proxy.pac", 0}},
        {"no key", {AutoConfig}, {0x0284, "http://config.local/proxy.pac", 0}},
    });
}

// ---- The configured connection ----------------------------------------------------------------------

// The code openConfiguredConnection raises, or 0 when it returns; `null` tells whether the
// response was null.
u32 openWith(const std::vector<Value>& values, bool skipOnlineCheck, bool* null) {
    // Lives until the function returns, so the values are in place for the whole attempt to
    // connect.
    TestRegistry registry;
#if defined(_WIN32)
    registry.setData(Ie, "AutoConfigURL", TestRegistry::Binary, "");
#endif
    for (const Value& v : values) registry.setData(v.key, v.name, v.type, v.bytes);
    Url url("http://127.0.0.1:9/index.html", 0);
    HttpRequest request("GET", url, 0);
    try {
        HttpResponse* response = openConfiguredConnection(request, nullptr, 0, nullptr, skipOnlineCheck);
        *null = response == nullptr;
        // The caller owns the response and has to destroy it; here it matters only whether there
        // was one.
        if (response) destroyStream(response);
        return 0;
    } catch (const SyncError& error) {
        // When the call raises, null keeps the caller's value, so the caller must initialize it.
        // Exceptions of other types pass through and fail the test.
        return error.code;
    }
}

// H and S without a proxy text still select a proxy transport, but with a null host, so they end
// in MsgCannotFindServer. N without Netscape data has no transport at all and yields a null
// response instead of an error.
TEST_F(StoredSettings, ConnectionsThatNeedNoNetwork) {
    struct Case {
        const char* what;
        std::vector<Value> values;
        u32 raised;
    } cases[] = {
        {"N without Netscape data: no transport", {mode("N")}, 0},
#if !defined(_WIN32)  // Wine's WinINet would answer with a direct connection
        {"Netscape data without a proxy: a direct connection, refused at port 9",
         {mode("N"), NetscapeBookmarksOnly}, MsgServerRefusedConnection},
#endif
        {"H without HttpProxy", {mode("H")}, MsgCannotFindServer},
        {"S without SocksProxy", {mode("S")}, MsgCannotFindServer},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        bool null = false;
        // The online check is skipped so that the result depends on the stored values alone.
        EXPECT_EQ(openWith(c.values, true, &null), c.raised);
        // A null response is expected only where nothing is raised.
        if (!c.raised) EXPECT_TRUE(null);
    }
}

#if !defined(_WIN32)

TEST_F(StoredSettings, ConnectionThroughWinInetAndTheOnlineCheck) {
    testing::WinInetScript script;
    script.body = "hello";
    testing::WinInetTestProvider provider(script);
    {
        // The enclosing block ends this registry before the second one below is built, since only
        // one TestRegistry may exist at a time.
        TestRegistry registry;
        registry.setString(Stored, "ProxySettings", "W");
        Url url("http://127.0.0.1:9/index.html", 0);
        HttpRequest request("GET", url, 0);
        HttpResponse* response = openConfiguredConnection(request, nullptr, 0, nullptr, false);
        ASSERT_NE(response, nullptr);
        EXPECT_EQ(response->status, 200u);
        // Zero-filled, so the five bytes read are followed by a zero and can be compared as a
        // string.
        char body[16] = {};
        EXPECT_EQ(response->read(body, sizeof body), 5u);
        EXPECT_STREQ(body, "hello");
        destroyStream(response);
        EXPECT_EQ(provider.record().host, "127.0.0.1");
        EXPECT_EQ(provider.record().path, "/index.html");
    }
    // Offline: a request for another machine is refused unless the check is skipped; one for this
    // machine never asks. (WinINet is the test's provider: nothing leaves the process.)
    provider.script().connected = FALSE;
    TestRegistry registry;
    registry.setString(Stored, "ProxySettings", "W");
    for (const char* text : {"http://192.0.2.9/index.html", "http://127.0.0.1:9/index.html"}) {
        bool loopback = text[7] == '1' && text[8] == '2';
        HttpRequest request("GET", Url(text, 0), 0);
        for (bool skip : {false, true}) {
            SCOPED_TRACE(std::string(text) + (skip ? ", check skipped" : ""));
            try {
                HttpResponse* response = openConfiguredConnection(request, nullptr, 0, nullptr, skip);
                EXPECT_TRUE(skip || loopback);
                ASSERT_NE(response, nullptr);
                destroyStream(response);
            } catch (const SyncError& error) {
                EXPECT_FALSE(skip || loopback);
                EXPECT_EQ(error.code, MsgNotOnline);
            }
        }
    }
}

// No WinINet provider is set up here, so Internet Explorer answers only from its registry values
// and the chain can reach Netscape and then direct. The closing direct is 0x0001 with the built-in
// source, unlike a browser's own direct such as 0x0101. From http=h:81;socks=s the SOCKS entry is
// taken, with port 1080 filled in. W puts 0x80 on whatever was found: 0x0202 becomes 0x0282, and
// nothing found leaves 0x0080.
TEST_F(StoredSettings, InternetExplorerThenNetscapeThenDirect) {
    expectCases({
        {"Netscape", {mode("X"), NetscapeHttpProxy, NetscapeHttpPort}, {0x0102, "nsproxy", 3128}},
        {"direct", {mode("X")}, {0x0001, nullptr, 0}},
        {"no key: Netscape with all sources", {NetscapeHttpProxy}, {0x0102, "nsproxy", 8080}},
        {"no key, nothing anywhere", {}, {0x0001, nullptr, 0}},
        {"the stored user", {mode("X"), text(Stored, "NetscapeUser", "someone"), NetscapeHttpProxy},
         {0x0001, nullptr, 0}},
        {"the stored flags", {text(Stored, "NetscapeFlags", "4"), NetscapeHttpProxy}, {0x0001, nullptr, 0}},
        // A browser without a proxy connects directly: the chain goes on instead of refusing.
        {"Netscape data without a proxy", {mode("X"), NetscapeBookmarksOnly}, {0x0001, nullptr, 0}},
        {"N, Netscape data without a proxy", {mode("N"), NetscapeBookmarksOnly}, {0x0001, nullptr, 0}},
        {"E giving nothing", {mode("E"), NetscapeHttpProxy}, {0x0102, "nsproxy", 8080}},
        {"E from the registry",
         {mode("E"), number(Ie, "ProxyEnable", 1), text(Ie, "ProxyServer", "http=h:81;socks=s")},
         {0x0203, "s", 1080}},
        {"W giving nothing: WinINet all the same", {mode("W"), NetscapeHttpProxy}, {0x0080, nullptr, 0}},
        {"W from the registry",
         {mode("w"), number(Ie, "ProxyEnable", 1), text(Ie, "ProxyServer", "proxy:3128")},
         {0x0282, "proxy", 3128}},
    });
}

// WinINet counts as an answer even when it has no proxy: without a list the result is 0x0201, a
// direct connection from Internet Explorer, and the chain stops there. The Netscape proxy in the
// same case is not reached.
TEST_F(StoredSettings, WinInetAnswersBeforeNetscape) {
    testing::WinInetScript script;
    script.hasProxyList = true;
    script.proxyList = "proxy:8080";
    testing::WinInetTestProvider provider(script);
    expectCases({
        {"W", {mode("W")}, {0x0282, "proxy", 8080}},
        {"another letter", {mode("?"), NetscapeHttpProxy}, {0x0202, "proxy", 8080}},
    });
    // Both tables use the same provider; only this switch separates their expectations.
    provider.script().hasProxyList = false;
    expectCases({
        {"no proxy list", {mode("?"), NetscapeHttpProxy}, {0x0201, nullptr, 0}},
        {"no key", {NetscapeHttpProxy}, {0x0201, nullptr, 0}},
    });
}

TEST_F(StoredSettings, WinInetsBypassListWithItsProxyList) {
    testing::WinInetScript script;
    script.hasProxyList = true;
    script.proxyList = "proxy:8080";
    script.proxyBypass = "<local>;127.0.0.1";
    testing::WinInetTestProvider provider(script);
    TestRegistry registry;
    Value override = text(Ie, "ProxyOverride", "*");  // the registry's list is not the one in force
    registry.setData(override.key, override.name, override.type, override.bytes);
    ProxyDecision loopback;
    decideProxyRoute(Url("http://127.0.0.1:8080/", 0), &loopback);
    // A match keeps the source and changes the transport to direct, so 0x0202 turns into 0x0201.
    EXPECT_EQ(loopback.record.kind, 0x0201);
    EXPECT_STREQ(loopback.bypassRule, "127.0.0.1");
    ProxyDecision elsewhere;
    decideProxyRoute(Url("http://www.example.test/", 0), &elsewhere);
    EXPECT_EQ(elsewhere.record.kind, 0x0202);
    EXPECT_FALSE(elsewhere.bypassed);
    ASSERT_NE(elsewhere.bypassList, nullptr);
    // The whole list is handed on with the decision even though none of its entries matched.
    EXPECT_STREQ(elsewhere.bypassList, "<local>;127.0.0.1");
}

#else  // Wine's WinINet always answers, so the chain ends at Internet Explorer.

TEST_F(StoredSettings, WinInetAnswersBeforeNetscape) {
    // The direct kinds expected below hold only without a proxy in the environment, so a set
    // variable skips the test instead of failing it.
    const char* proxy = getenv("http_proxy");
    if (proxy && *proxy) GTEST_SKIP() << "http_proxy is set";
    expectCases({
        {"another letter", {mode("X"), NetscapeHttpProxy}, {0x0201, nullptr, 0}},
        {"no key", {NetscapeHttpProxy}, {0x0201, nullptr, 0}},
        {"W", {mode("W")}, {0x0281, nullptr, 0}},
        {"E, proxy enabled", {mode("E"), number(Ie, "ProxyEnable", 1), text(Ie, "ProxyServer", "proxy:3128")},
         {0x0202, "proxy", 3128}},
    });
}


#endif

// The per-URL decision: a browser's proxy is not used for the hosts of its bypass list.
TEST_F(StoredSettings, TheBypassListOfTheProxysOwnBrowser) {
    // The list belongs to the browser that supplied the proxy. The last case shows this: the proxy
    // comes from the stored settings, so an Internet Explorer list of * has no effect and the kind
    // stays 0x0402.
    struct Case {
        const char* what;
        std::vector<Value> values;
        const char* url;
        u16 kind;
        const char* rule;  // the entry that matched, or null
    } cases[] = {
        {"Internet Explorer, bypassed",
         {mode("E"), number(Ie, "ProxyEnable", 1), text(Ie, "ProxyServer", "proxy:3128"),
          text(Ie, "ProxyOverride", "<local>;127.0.0.1")},
         "http://127.0.0.1:8080/x", 0x0201, "127.0.0.1"},
        {"Internet Explorer, a plain name",
         {number(Ie, "ProxyEnable", 1), text(Ie, "ProxyServer", "proxy:3128"), text(Ie, "ProxyOverride", "<local>")},
         "http://intranet/", 0x0201, "<local>"},
        {"Internet Explorer, not in the list",
         {number(Ie, "ProxyEnable", 1), text(Ie, "ProxyServer", "proxy:3128"), text(Ie, "ProxyOverride", "<local>")},
         "http://www.example.test/", 0x0202, nullptr},
        {"Internet Explorer without a list", {number(Ie, "ProxyEnable", 1), text(Ie, "ProxyServer", "proxy:3128")},
         "http://127.0.0.1/", 0x0202, nullptr},
        {"a stored proxy has no list",
         {mode("H"), text(Stored, "HttpProxy", "p:1"), text(Ie, "ProxyOverride", "*")}, "http://127.0.0.1/",
         0x0402, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TestRegistry registry;
        for (const Value& v : c.values) registry.setData(v.key, v.name, v.type, v.bytes);
        ProxyDecision decision;
        decideProxyRoute(Url(c.url, 0), &decision);
        EXPECT_EQ(decision.record.kind, c.kind);
        EXPECT_EQ(decision.bypassed, c.rule != nullptr);
        // Without a match the rule is an empty string, not null, so it can be compared and printed
        // either way.
        EXPECT_STREQ(decision.bypassRule, c.rule ? c.rule : "");
        if (c.rule) {
            // A bypassed route has no proxy host left, while configured still holds the setting as
            // it was before the list was applied: 0x0202 there beside 0x0201 in record.
            EXPECT_EQ(decision.record.host, nullptr);
            EXPECT_EQ(decision.configured.kind, 0x0202) << "the record before the list was asked";
        }
    }
}

}  // namespace
}  // namespace quorin
