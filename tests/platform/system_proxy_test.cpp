// The system's proxy configuration on POSIX: proxy auto-configuration scripts run by the engine
// (helpers, failures, scripts that never end or eat memory), and the route of a URL from the .reg
// registry's Internet Settings or the proxy variables, scripts fetched from files and over http.
#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <vector>

#include "quorin/platform/posix/faults.h"
#include "quorin/platform/posix/pac_engine.h"
#include "quorin/platform/posix/posix.h"
#include "quorin/platform/posix/system_proxy.h"
#include "tests/http/nginx_fixture.h"
#include "tests/http/test_authority.h"
#include "tests/platform/environment.h"
#include "tests/support/scripted_server.h"

// After the platform's own declarations, whose names the system's macros would take.
#include <arpa/inet.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace quorin;
using namespace quorin::posix;

namespace {

struct Evaluation {
    ScriptOutcome outcome;
    std::string answer;
    std::string detail;
};

Evaluation evaluate(const std::string& script, const std::string& url = "http://www.example.test/index.html",
                    const std::string& host = "www.example.test", unsigned milliseconds = 2000,
                    size_t memory = 32 << 20) {
    char answer[512], detail[256];
    Evaluation result;
    result.outcome = evaluateProxyScript(script.data(), script.size(), url.c_str(), host.c_str(), milliseconds, memory,
                                         answer, sizeof answer, detail, sizeof detail);
    result.answer = answer;
    result.detail = detail;
    return result;
}

// A name that the hosts seam answers, so that no script in these tests asks the DNS.
class ScriptNames : public ::testing::Test {
protected:
    void SetUp() override {
        quorin::win32::DWORD address = htonl(0x0A090807);  // 10.9.8.7
        ASSERT_TRUE(setHostAddresses("pac-host.test", &address, 1));
    }
    void TearDown() override {
        setHostAddresses("pac-host.test", nullptr, 0);
        clearFaults();
    }
};

TEST_F(ScriptNames, TheStandardHelpers) {
    const std::string script = R"js(
        function FindProxyForURL(url, host) {
          return [isPlainHostName(host), dnsDomainIs(host, ".example.test"),
                  localHostOrDomainIs(host, "www.example.test"), shExpMatch(url, "http://*.example.test/*"),
                  shExpMatch(host, "*.EXAMPLE.test"), isInNet(host, "10.0.0.0", "255.0.0.0"),
                  isInNet("192.168.1.7", "192.168.0.0", "255.255.0.0"), String(dnsResolve(host)),
                  isResolvable(host), dnsDomainLevels(host), weekdayRange("SUN", "SAT"),
                  timeRange(0, 23), dateRange("JAN", "DEC")].join(" ");
        })js";
    struct Case {
        const char* url;
        const char* host;
        const char* expected;
    } cases[] = {
        {"http://www.example.test/a", "www.example.test",
         "false true true true false false true null false 2 true true true"},
        {"http://pac-host.test/", "pac-host.test", "false false false false false true true 10.9.8.7 true 1 true true true"},
        {"http://10.1.2.3/", "10.1.2.3", "false false false false false true true 10.1.2.3 true 3 true true true"},
        {"http://intranet/", "intranet", "true false false false false false true null false 0 true true true"},
    };
    // Names outside the seam are "not found" without asking the resolver.
    injectFault(FaultPoint::Resolve, quorin::win32::WSAHOST_NOT_FOUND, 0, FaultForever);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.url);
        Evaluation result = evaluate(script, c.url, c.host);
        ASSERT_EQ(result.outcome, ScriptOutcome::Answered) << result.detail;
        EXPECT_EQ(result.answer, c.expected);
    }
}

TEST_F(ScriptNames, LookUpsAreCappedPerEvaluation) {
    Evaluation result = evaluate(R"js(
        function FindProxyForURL(url, host) {
          var answered = 0;
          for (var i = 0; i < 100; i++) if (dnsResolve("pac-host.test") !== null) answered++;
          return String(answered);
        })js");
    ASSERT_EQ(result.outcome, ScriptOutcome::Answered) << result.detail;
    EXPECT_EQ(result.answer, std::to_string(MaxScriptLookups));
}

TEST(ProxyScripts, MyIpAddressIsAnAddressWithoutAskingTheDns) {
    injectFault(FaultPoint::Resolve, quorin::win32::WSAHOST_NOT_FOUND, 0, FaultForever);
    Evaluation result = evaluate("function FindProxyForURL(u, h) { return myIpAddress(); }");
    clearFaults();
    ASSERT_EQ(result.outcome, ScriptOutcome::Answered) << result.detail;
    ::in_addr address;
    EXPECT_EQ(inet_pton(AF_INET, result.answer.c_str(), &address), 1) << result.answer;
}

TEST(ProxyScripts, FailuresAreOutcomesWithTheirReason) {
    struct Case {
        const char* what;
        std::string script;
        ScriptOutcome outcome;
        const char* detail;  // a part of the detail, or ""
    } cases[] = {
        {"syntax error", "function FindProxyForURL(u, h) { return ", ScriptOutcome::CompileFailed, "SyntaxError"},
        {"throws", "function FindProxyForURL(u, h) { throw new Error('no route here'); }", ScriptOutcome::Threw,
         "no route here"},
        {"throws at load", "undefinedFunction();", ScriptOutcome::Threw, "undefined"},
        {"no function", "var FindProxyForUrl = 1;", ScriptOutcome::NoFunction, "FindProxyForURL"},
        {"not a text", "function FindProxyForURL(u, h) { return 42; }", ScriptOutcome::NotText, ""},
        {"empty", "", ScriptOutcome::NoFunction, ""},
        {"not text at all", std::string("\xff\xfe\x00\x01garbage", 11), ScriptOutcome::CompileFailed, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Evaluation result = evaluate(c.script);
        EXPECT_EQ(result.outcome, c.outcome) << result.detail;
        EXPECT_NE(result.detail.find(c.detail), std::string::npos) << result.detail;
        EXPECT_EQ(result.answer, "");
    }
}

TEST(ProxyScripts, AScriptThatNeverEndsIsStoppedAtItsBudget) {
    struct Case {
        const char* what;
        const char* script;
    } cases[] = {
        {"endless loop", "function FindProxyForURL(u, h) { for (;;) {} }"},
        {"at load", "while (true) {}"},
        {"catching the time-out", "function FindProxyForURL(u, h) { for (;;) { try { for (;;) {} } catch (e) {} } }"},
        {"endless recursion caught", "function f() { try { f(); } catch (e) { f(); } } "
                                     "function FindProxyForURL(u, h) { f(); return 'DIRECT'; }"},
        {"a finally that loops", "function FindProxyForURL(u, h) { try { for (;;) {} } finally { for (;;) {} } }"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto start = std::chrono::steady_clock::now();
        Evaluation result = evaluate(c.script, "http://a.test/", "a.test", 200);
        auto spent = std::chrono::steady_clock::now() - start;
        EXPECT_EQ(result.outcome, ScriptOutcome::TimedOut) << result.detail;
        // Far above the budget only to stay clear of a loaded machine; it must end at all.
        EXPECT_LT(spent, std::chrono::seconds(20));
    }
}

TEST(ProxyScripts, AScriptThatEatsMemoryIsStoppedAtItsBudget) {
    const char* scripts[] = {
        "var keep = []; function FindProxyForURL(u, h) { for (;;) keep.push('x' + keep.length + 'yyyyyyyyyyyyyyyy'); }",
        "var s = 'xxxxxxxxxxxxxxxx'; for (;;) s = s + s;",
    };
    for (const char* script : scripts) {
        SCOPED_TRACE(script);
        Evaluation result = evaluate(script, "http://a.test/", "a.test", 20000, 4 << 20);
        EXPECT_EQ(result.outcome, ScriptOutcome::OutOfMemory) << result.detail;
    }
    // A script that catches running out and leaves the heap full: the engine's own steps after
    // it (the call, its arguments) may then fail too, which must end as an outcome, nothing lost.
    Evaluation full = evaluate("var keep = []; try { for (;;) keep.push('x' + keep.length + 'yyyyyyyyyyyy'); } "
                               "catch (e) {} function FindProxyForURL(u, h) { return 'DIRECT'; }",
                               "http://a.test/", "a.test", 20000, 4 << 20);
    EXPECT_TRUE(full.outcome == ScriptOutcome::OutOfMemory || full.outcome == ScriptOutcome::Answered)
        << static_cast<int>(full.outcome) << " " << full.detail;
}

// ---- The route of a URL ---------------------------------------------------------------------------

const char* const ProxyVariables[] = {"http_proxy", "HTTP_PROXY", "https_proxy", "HTTPS_PROXY", "ftp_proxy",
                                      "FTP_PROXY",  "all_proxy",  "ALL_PROXY",   "no_proxy",    "NO_PROXY"};

std::string internetSettings(const std::string& values) {
    return "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n" +
           values;
}

struct Expected {
    ProxyRouteKind kind;
    const char* host;
    unsigned short port;
    const char* reason;  // a part of the reason
};

class SystemRoute : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* name : ProxyVariables) environment.set(name, nullptr);
        setProxyScriptLimits(2000, 32 << 20);
    }
    void TearDown() override {
        setRegistryText(HKEY_CURRENT_USER, nullptr);
        setProxyScriptLimits(2000, 32 << 20);
        for (const std::string& path : files) unlink(path.c_str());
    }
    void useRegistry(const std::string& text) { ASSERT_TRUE(setRegistryText(HKEY_CURRENT_USER, text.c_str())); }

    static ProxyRoute routeOf(const std::string& url) {
        ProxyRoute route;
        memset(&route, 'x', sizeof route);
        findSystemProxyRoute(url.c_str(), &route);
        return route;
    }
    static void expectRoute(const std::string& url, const Expected& expected) {
        SCOPED_TRACE(url);
        ProxyRoute route = routeOf(url);
        EXPECT_EQ(route.kind, expected.kind) << route.reason;
        EXPECT_STREQ(route.host, expected.host);
        EXPECT_EQ(route.port, expected.port);
        EXPECT_NE(std::string(route.reason).find(expected.reason), std::string::npos) << route.reason;
    }
    std::string writeScript(const std::string& text) {
        char name[] = "/tmp/quorin-pac-XXXXXX";
        int descriptor = mkstemp(name);
        EXPECT_GE(descriptor, 0);
        EXPECT_EQ(write(descriptor, text.data(), text.size()), static_cast<ssize_t>(text.size()));
        close(descriptor);
        files.push_back(name);
        return name;
    }

    quorin::testing::ScopedEnvironment environment;
    std::vector<std::string> files;
};

TEST_F(SystemRoute, ProxyServerPerSchemeAndItsBypassList) {
    useRegistry(internetSettings(
        "\"ProxyEnable\"=dword:00000001\r\n"
        "\"ProxyServer\"=\"HTTP=web.proxy:81;https=https://tls.proxy:82; socks=s.proxy\"\r\n"
        "\"ProxyOverride\"=\"<local>;*.intra;127.0.0.1;http://only-http.test;*:8443\"\r\n"));
    expectRoute("http://www.example.test/", {ProxyRouteKind::HttpProxy, "web.proxy", 81, "ProxyServer"});
    expectRoute("https://www.example.test/", {ProxyRouteKind::HttpProxy, "tls.proxy", 82, "for https"});
    expectRoute("ftp://files.example.test/", {ProxyRouteKind::Socks4, "s.proxy", 1080, "SOCKS 4"});
    expectRoute("http://printer/x", {ProxyRouteKind::Direct, "", 0, "entry \"<local>\" matches printer"});
    expectRoute("http://Wiki.Intra:8080/", {ProxyRouteKind::Direct, "", 0, "\"*.intra\""});
    expectRoute("http://127.0.0.1:9/", {ProxyRouteKind::Direct, "", 0, "\"127.0.0.1\""});
    expectRoute("http://127.0.0.2/", {ProxyRouteKind::HttpProxy, "web.proxy", 81, ""});
    expectRoute("http://only-http.test/", {ProxyRouteKind::Direct, "", 0, "only-http"});
    expectRoute("https://only-http.test/", {ProxyRouteKind::HttpProxy, "tls.proxy", 82, ""});
    expectRoute("https://a.test:8443/", {ProxyRouteKind::Direct, "", 0, "*:8443"});
    expectRoute("http://user:secret@10.0.0.1/", {ProxyRouteKind::HttpProxy, "web.proxy", 81, ""});
}

TEST_F(SystemRoute, WhatTheRegistryHoldsDecides) {
    struct Case {
        const char* what;
        std::string values;
        Expected expected;
    } cases[] = {
        {"one proxy for all", "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"127.0.0.1:3128\"\r\n",
         {ProxyRouteKind::HttpProxy, "127.0.0.1", 3128, "Internet Settings"}},
        {"no port", "\"ProxyEnable\"=\"1\"\r\n\"ProxyServer\"=\"proxy.test\"\r\n",
         {ProxyRouteKind::HttpProxy, "proxy.test", 80, ""}},
        {"switched off", "\"ProxyEnable\"=dword:00000000\r\n\"ProxyServer\"=\"127.0.0.1:3128\"\r\n",
         {ProxyRouteKind::Direct, "", 0, "ProxyEnable is 0"}},
        {"no entry for the scheme", "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"https=h:1\"\r\n",
         {ProxyRouteKind::Direct, "", 0, "no entry for http"}},
        {"a host that is no host", "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"evil@x/y:80\"\r\n",
         {ProxyRouteKind::Direct, "", 0, "not a host and port"}},
        {"a port that is no port", "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"p:99999\"\r\n",
         {ProxyRouteKind::Direct, "", 0, "not a host and port"}},
        {"enabled without a list", "\"ProxyEnable\"=dword:00000001\r\n",
         {ProxyRouteKind::Direct, "", 0, "ProxyServer is missing"}},
        {"a list that was never enabled", "\"ProxyServer\"=\"http=web.proxy:81;https=tls.proxy:82\"\r\n",
         {ProxyRouteKind::Direct, "", 0, "ProxyEnable is 0"}},
    };
    environment.set("http_proxy", "http://127.0.0.1:8888");  // never asked while the registry decides
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useRegistry(internetSettings(c.values));
        expectRoute("http://www.example.test/", c.expected);
    }
}

TEST_F(SystemRoute, TheProxyVariablesWhereTheRegistryHoldsNoSetting) {
    // Internet Settings that say nothing about proxies count as no setting.
    useRegistry(internetSettings("\"EnableAutodial\"=dword:00000000\r\n"));
    environment.set("HTTP_PROXY", "http://ignored.test:1");  // curl reads only the lower-case name for http
    expectRoute("http://www.example.test/", {ProxyRouteKind::Direct, "", 0, "no proxy setting"});

    environment.set("http_proxy", "127.0.0.1:8888");
    environment.set("HTTPS_PROXY", "socks5h://user:secret@127.0.0.1:1080/");
    environment.set("all_proxy", "socks4://s.test");
    environment.set("no_proxy", " localhost, .corp.test ,10.0.0.0/8");
    expectRoute("http://www.example.test/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 8888, "http_proxy"});
    expectRoute("https://www.example.test/", {ProxyRouteKind::Socks5, "127.0.0.1", 1080, "HTTPS_PROXY"});
    expectRoute("ftp://www.example.test/", {ProxyRouteKind::Socks4, "s.test", 1080, "all_proxy"});
    expectRoute("http://a.b.corp.test/", {ProxyRouteKind::Direct, "", 0, "no_proxy entry \".corp.test\""});
    expectRoute("http://corp.test/", {ProxyRouteKind::Direct, "", 0, ".corp.test"});
    expectRoute("http://notcorp.test/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 8888, ""});
    expectRoute("http://10.20.30.40/", {ProxyRouteKind::Direct, "", 0, "10.0.0.0/8"});
    expectRoute("http://11.0.0.1/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 8888, ""});

    ProxyRoute route = routeOf("https://www.example.test/");
    EXPECT_TRUE(route.proxyResolvesNames);
    EXPECT_EQ(std::string(route.reason).find("secret"), std::string::npos) << "a password is never shown";
    EXPECT_STREQ(route.proxyUser, "user");
    EXPECT_STREQ(route.proxyPassword, "secret");
    EXPECT_STREQ(routeOf("http://www.example.test/").proxyUser, "") << "http_proxy holds none";
    char url[128];
    ASSERT_TRUE(proxyUrlOf(route, url, sizeof url));
    EXPECT_STREQ(url, "socks5h://127.0.0.1:1080");

    environment.set("no_proxy", "fd00::/8, ::1");
    expectRoute("http://[::1]:8080/", {ProxyRouteKind::Direct, "", 0, "no_proxy entry \"::1\" matches [::1]"});
    expectRoute("http://[fd00::5]/", {ProxyRouteKind::Direct, "", 0, "\"fd00::/8\""});
    expectRoute("http://[fe80::1]/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 8888, "http_proxy"});

    environment.set("no_proxy", "*");
    expectRoute("http://www.example.test/", {ProxyRouteKind::Direct, "", 0, "\"*\""});
    environment.set("no_proxy", nullptr);
    environment.set("http_proxy", "gopher://x.test:70");
    expectRoute("http://www.example.test/", {ProxyRouteKind::Direct, "", 0, "not a proxy URL"});
}

TEST_F(SystemRoute, AnAutoConfigurationScriptFromAFile) {
    std::string path = writeScript(R"js(
        function FindProxyForURL(url, host) {
          if (isInNet(host, "127.0.0.0", "255.0.0.0")) return "DIRECT";
          if (shExpMatch(url, "https:*")) return "HTTPS tls.proxy:8443";
          if (dnsDomainIs(host, ".socks.test")) return "SOCKS5 127.0.0.1:1080";
          if (host == "odd.test") return "BOGUS x; PROXY bad@host:1; PROXY 127.0.0.1:3129";
          if (host == "none.test") return "";
          return "PROXY 127.0.0.1:3128; DIRECT";
        })js");
    // A proxy in the Internet Settings as well: the script wins.
    useRegistry(internetSettings("\"AutoConfigURL\"=\"file://" + path +
                                 "\"\r\n\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"other:1\"\r\n"));
    expectRoute("http://www.example.test/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 3128,
                                             "answered \"PROXY 127.0.0.1:3128; DIRECT\": HTTP proxy "
                                             "127.0.0.1:3128, then direct"});
    expectRoute("http://127.0.0.1:8080/", {ProxyRouteKind::Direct, "", 0, "answered \"DIRECT\""});
    expectRoute("https://www.example.test/", {ProxyRouteKind::HttpsProxy, "tls.proxy", 8443, ""});
    expectRoute("http://a.socks.test/", {ProxyRouteKind::Socks5, "127.0.0.1", 1080, ""});
    expectRoute("http://odd.test/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 3129, ""});
    EXPECT_EQ(routeOf("http://odd.test/").fallbackCount, 0u) << "the entries that cannot be used are left out";
    ProxyRoute several = routeOf("http://www.example.test/");
    ASSERT_EQ(several.fallbackCount, 1u);
    EXPECT_EQ(several.fallbacks[0].kind, ProxyRouteKind::Direct);
    expectRoute("http://none.test/", {ProxyRouteKind::Direct, "", 0, "names no usable route"});
    EXPECT_TRUE(routeOf("http://none.test/").fellBack);
    EXPECT_FALSE(routeOf("http://127.0.0.1/").fellBack);
    EXPECT_EQ(routeOf("http://127.0.0.1/").source, ProxyRouteSource::Script);

    // A plain path is a script too.
    useRegistry(internetSettings("\"AutoConfigURL\"=\"" + path + "\"\r\n"));
    expectRoute("http://www.example.test/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 3128, ""});
}

TEST_F(SystemRoute, AScriptThatFailsFallsBackToADirectConnection) {
    char fifo[] = "/tmp/quorin-pac-fifo-XXXXXX";
    ASSERT_NE(mkdtemp(fifo), nullptr);
    std::string fifoPath = std::string(fifo) + "/proxy.pac";
    ASSERT_EQ(mkfifo(fifoPath.c_str(), 0600), 0);
    struct Case {
        const char* what;
        std::string url;
        const char* reason;
    } cases[] = {
        {"loops", "file://" + writeScript("function FindProxyForURL(u, h) { for (;;) {} }"), "ran out of time"},
        {"does not compile", "file://" + writeScript("function FindProxyForURL(u, h) {"), "does not compile"},
        {"throws", "file://" + writeScript("function FindProxyForURL(u, h) { return h.x.y; }"), "failed"},
        {"missing", "file:///nonexistent/proxy.pac", "cannot be read"},
        {"a FIFO, which would block", "file://" + fifoPath, "not a regular file"},
        {"another scheme", "ftp://127.0.0.1/proxy.pac", "only http://, https:// and file://"},
        {"a refused port", "http://127.0.0.1:" + std::to_string(fixtures::RefusingPort().port()) + "/p.pac",
         "cannot connect"},
    };
    setProxyScriptLimits(200, 0);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useRegistry(internetSettings("\"AutoConfigURL\"=\"" + c.url + "\"\r\n"));
        ProxyRoute route = routeOf("http://www.example.test/");
        EXPECT_EQ(route.kind, ProxyRouteKind::Direct);
        EXPECT_TRUE(route.fellBack);
        EXPECT_EQ(route.source, ProxyRouteSource::Script);
        EXPECT_NE(std::string(route.reason).find(c.reason), std::string::npos) << route.reason;
        EXPECT_NE(std::string(route.reason).find(": direct"), std::string::npos) << route.reason;
    }
    unlink(fifoPath.c_str());
    rmdir(fifo);
}

TEST_F(SystemRoute, AScriptFetchedOverHttp) {
    const std::string script = "function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:3128'; }";
    using namespace quorin::fixtures;
    ScriptedServer server(std::vector<Script>{
        {expectUntil("\r\n\r\n"),
         sendBytes("HTTP/1.0 200 OK\r\nContent-Type: application/x-ns-proxy-autoconfig\r\nContent-Length: " +
                   std::to_string(script.size()) + "\r\n\r\n" + script)},
        {expectUntil("\r\n\r\n"), sendBytes("HTTP/1.0 404 Not Found\r\nContent-Length: 0\r\n\r\n")},
        {expectUntil("\r\n\r\n"), sendBytes("HTTP/1.0 200 OK\r\nContent-Length: 500\r\n\r\n" + script)},
    });
    std::string url = "http://127.0.0.1:" + std::to_string(server.port()) + "/wpad/proxy.pac";
    useRegistry(internetSettings("\"AutoConfigURL\"=\"" + url + "\"\r\n"));
    expectRoute("http://www.example.test/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 3128, url.c_str()});
    expectRoute("http://www.example.test/", {ProxyRouteKind::Direct, "", 0, "the server answered 404"});
    expectRoute("http://www.example.test/", {ProxyRouteKind::Direct, "", 0, "cut short"});
    ASSERT_TRUE(server.wait());
    EXPECT_EQ(server.received(0).rfind("GET /wpad/proxy.pac HTTP/1.0\r\nHost: 127.0.0.1:", 0), 0u)
        << server.received(0);
    EXPECT_EQ(server.problems(), "");
}

TEST_F(SystemRoute, EveryUsableEntryOfAnAnswerInItsOrderUpToTheFirstDirect) {
    std::string path = writeScript(
        "function FindProxyForURL(u, h) {"
        "  return 'PROXY 127.0.0.1:1; BOGUS; SOCKS5 127.0.0.1:1080;HTTPS 127.0.0.1:8443; DIRECT; PROXY after:1';"
        "}");
    useRegistry(internetSettings("\"AutoConfigURL\"=\"" + path + "\"\r\n"));
    ProxyRoute route = routeOf("http://www.example.test/");
    EXPECT_EQ(route.kind, ProxyRouteKind::HttpProxy);
    EXPECT_EQ(route.port, 1);
    ASSERT_EQ(route.fallbackCount, 3u) << route.reason;
    EXPECT_EQ(route.fallbacks[0].kind, ProxyRouteKind::Socks5);
    EXPECT_EQ(route.fallbacks[0].port, 1080);
    EXPECT_EQ(route.fallbacks[1].kind, ProxyRouteKind::HttpsProxy);
    EXPECT_STREQ(route.fallbacks[1].host, "127.0.0.1");
    EXPECT_EQ(route.fallbacks[2].kind, ProxyRouteKind::Direct);
    EXPECT_NE(std::string(route.reason).find(": HTTP proxy 127.0.0.1:1, then SOCKS 5 proxy 127.0.0.1:1080, then HTTPS "
                                             "proxy 127.0.0.1:8443, then direct (each when connecting"),
              std::string::npos)
        << route.reason;
    char url[64];
    ASSERT_TRUE(proxyUrlOf(route.fallbacks[1], url, sizeof url));
    EXPECT_STREQ(url, "https://127.0.0.1:8443");

    // A session's own script, whatever the system's settings say.
    std::string own = writeScript("function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:3130'; }");
    route = ProxyRoute();
    findScriptProxyRoute(("file://" + own).c_str(), "http://www.example.test/", &route);
    EXPECT_EQ(route.kind, ProxyRouteKind::HttpProxy);
    EXPECT_EQ(route.port, 3130);
    EXPECT_EQ(route.source, ProxyRouteSource::Script);
    findScriptProxyRoute("", "http://www.example.test/", &route);
    EXPECT_EQ(route.kind, ProxyRouteKind::Direct);
    EXPECT_TRUE(route.fellBack);
}

TEST_F(SystemRoute, WithoutAutoConfigurationOnlyTheManualSettingsCount) {
    std::string path = writeScript("function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:3128'; }");
    std::string script = "\"AutoConfigURL\"=\"" + path + "\"\r\n";
    struct Case {
        const char* what;
        std::string values;
        const char* variable;  // http_proxy, or null
        Expected automatic, manual;
    } cases[] = {
        {"a script and a proxy", script + "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"127.0.0.1:81\"\r\n",
         "127.0.0.1:82", {ProxyRouteKind::HttpProxy, "127.0.0.1", 3128, "answered"},
         {ProxyRouteKind::HttpProxy, "127.0.0.1", 81, "ProxyServer \"127.0.0.1:81\" for http: HTTP proxy 127.0.0.1:81 "
                                                     "(AutoConfigURL not used"}},
        {"a script and the variables", script, "127.0.0.1:82", {ProxyRouteKind::HttpProxy, "127.0.0.1", 3128, ""},
         {ProxyRouteKind::HttpProxy, "127.0.0.1", 82, "http_proxy"}},
        {"a script alone", script, nullptr, {ProxyRouteKind::HttpProxy, "127.0.0.1", 3128, ""},
         {ProxyRouteKind::Direct, "", 0, "no manual proxy: direct"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useRegistry(internetSettings(c.values));
        environment.set("http_proxy", c.variable);
        expectRoute("http://www.example.test/", c.automatic);
        ProxyRoute route;
        findSystemProxyRoute("http://www.example.test/", &route, false);
        EXPECT_EQ(route.kind, c.manual.kind) << route.reason;
        EXPECT_STREQ(route.host, c.manual.host);
        EXPECT_EQ(route.port, c.manual.port);
        EXPECT_NE(std::string(route.reason).find(c.manual.reason), std::string::npos) << route.reason;
    }
}

TEST_F(SystemRoute, AScriptFetchedOverHttpsWithTheCertificateVerified) {
    std::string problem;
    std::unique_ptr<fixtures::TestAuthority> authority = fixtures::TestAuthority::make(&problem);
    if (!authority) GTEST_SKIP() << problem;
    fixtures::TemporaryDirectory files("quorin-pac-tls");
    files.writeFile("proxy.pac", "function FindProxyForURL(u, h) { return 'PROXY 127.0.0.1:3131'; }");
    std::unique_ptr<fixtures::NginxServer> trusted = fixtures::NginxServer::start(
        files.path(), &problem, authority->loopback().certificate, authority->loopback().key);
    if (!trusted && problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
    ASSERT_TRUE(trusted) << problem;
    std::unique_ptr<fixtures::NginxServer> untrusted = fixtures::NginxServer::start(
        files.path(), &problem, authority->untrusted().certificate, authority->untrusted().key);
    ASSERT_TRUE(untrusted) << problem;
    environment.set("QUORIN_CA_FILE", authority->caFile().c_str());

    std::string url = "https://127.0.0.1:" + std::to_string(trusted->port()) + "/proxy.pac";
    useRegistry(internetSettings("\"AutoConfigURL\"=\"" + url + "\"\r\n"));
    expectRoute("http://www.example.test/", {ProxyRouteKind::HttpProxy, "127.0.0.1", 3131, url.c_str()});

    struct Case {
        const char* what;
        std::string url;
        const char* reason;
    } failures[] = {
        {"a certificate nobody trusts", "https://127.0.0.1:" + std::to_string(untrusted->port()) + "/proxy.pac",
         "the server's certificate is not trusted"},
        {"no such script", "https://127.0.0.1:" + std::to_string(trusted->port()) + "/missing.pac",
         "the server answered 404"},
        // The hosts seam answers the name; the certificate names 127.0.0.1 only.
        {"a certificate for another name", "https://pac-tls.test:" + std::to_string(trusted->port()) + "/proxy.pac",
         "not trusted"},
    };
    quorin::win32::DWORD loopback = htonl(0x7F000001);
    ASSERT_TRUE(setHostAddresses("pac-tls.test", &loopback, 1));
    for (const Case& c : failures) {
        SCOPED_TRACE(c.what);
        useRegistry(internetSettings("\"AutoConfigURL\"=\"" + c.url + "\"\r\n"));
        ProxyRoute route = routeOf("http://www.example.test/");
        EXPECT_EQ(route.kind, ProxyRouteKind::Direct);
        EXPECT_TRUE(route.fellBack);
        EXPECT_NE(std::string(route.reason).find(c.reason), std::string::npos) << route.reason;
    }
    setHostAddresses("pac-tls.test", nullptr, 0);
    // Without the test authority the trusted server is a stranger too.
    environment.set("QUORIN_CA_FILE", nullptr);
    useRegistry(internetSettings("\"AutoConfigURL\"=\"" + url + "\"\r\n"));
    expectRoute("http://www.example.test/", {ProxyRouteKind::Direct, "", 0, "not trusted"});
}

TEST_F(SystemRoute, OneAnswerForEveryUrlInWinInetsForms) {
    struct Case {
        const char* what;
        std::string registry;  // Internet Settings values, or "" for none
        std::vector<std::pair<const char*, const char*>> variables;
        bool useProxy;
        const char* list;
        const char* bypass;
    } cases[] = {
        {"registry", "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"http=h:1;socks=s:2\"\r\n"
                     "\"ProxyOverride\"=\"<local>\"\r\n",
         {{"http_proxy", "http://ignored:1"}}, true, "http=h:1;socks=s:2", "<local>"},
        {"registry, switched off", "\"ProxyEnable\"=dword:00000000\r\n\"ProxyServer\"=\"h:1\"\r\n", {}, false, "", ""},
        {"a script decides per URL", "\"AutoConfigURL\"=\"http://127.0.0.1/p.pac\"\r\n\"ProxyEnable\"=dword:00000001\r\n"
                                     "\"ProxyServer\"=\"h:1\"\r\n",
         {}, false, "", ""},
        {"variables", "",
         {{"http_proxy", "127.0.0.1:3128"}, {"HTTPS_PROXY", "http://t:4"}, {"no_proxy", "corp.test, .x.test,10.0.0.0/8,*"}},
         true, "http=127.0.0.1:3128;https=t:4", "corp.test;*.corp.test;x.test;*.x.test;10.*;*"},
        {"all_proxy for the rest", "", {{"https_proxy", "http://t:4"}, {"all_proxy", "http://a:5"}}, true,
         "http=a:5;https=t:4;ftp=a:5", ""},
        {"all_proxy alone, SOCKS 4", "", {{"ALL_PROXY", "socks4://s:6"}}, true, "socks=s:6", ""},
        {"SOCKS 5 has no form", "", {{"http_proxy", "socks5://s:7"}, {"no_proxy", "10.1.0.0/12"}}, false, "", ""},
        {"nothing", "", {}, false, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        useRegistry(c.registry.empty() ? "REGEDIT4\r\n" : internetSettings(c.registry));
        quorin::testing::ScopedEnvironment variables;
        for (const auto& variable : c.variables) variables.set(variable.first, variable.second);
        SystemProxyInfo info;
        memset(&info, 'x', sizeof info);
        querySystemProxyInfo(&info);
        EXPECT_EQ(info.useProxy, c.useProxy);
        EXPECT_STREQ(info.proxyList, c.list);
        EXPECT_STREQ(info.bypassList, c.bypass);
    }
}

TEST_F(SystemRoute, WinInetsProxyQueryAnswersForAManualProxyOnly) {
    useRegistry("REGEDIT4\r\n");
    alignas(void*) char buffer[512];
    DWORD size = sizeof buffer;
    EXPECT_FALSE(internetQueryProxyOption(nullptr, quorin::win32::INTERNET_OPTION_PROXY, buffer, &size));
    EXPECT_EQ(quorin::win32::GetLastError(), 12009u) << "nothing set: the caller asks elsewhere";

    environment.set("http_proxy", "127.0.0.1:3128");
    environment.set("no_proxy", "localhost");
    size = 8;
    EXPECT_FALSE(internetQueryProxyOption(nullptr, quorin::win32::INTERNET_OPTION_PROXY, buffer, &size));
    EXPECT_EQ(quorin::win32::GetLastError(), quorin::win32::ERROR_INSUFFICIENT_BUFFER);
    DWORD needed = size;
    EXPECT_EQ(needed, sizeof(quorin::win32::INTERNET_PROXY_INFO) + sizeof "http=127.0.0.1:3128" +
                          sizeof "localhost;*.localhost");
    ASSERT_TRUE(internetQueryProxyOption(nullptr, quorin::win32::INTERNET_OPTION_PROXY, buffer, &size));
    EXPECT_EQ(size, needed);
    const auto* info = reinterpret_cast<const quorin::win32::INTERNET_PROXY_INFO*>(buffer);
    EXPECT_EQ(info->dwAccessType, quorin::win32::INTERNET_OPEN_TYPE_PROXY);
    EXPECT_STREQ(info->lpszProxy, "http=127.0.0.1:3128");
    EXPECT_STREQ(info->lpszProxyBypass, "localhost;*.localhost");
    EXPECT_GE(info->lpszProxy, buffer);
    EXPECT_LT(info->lpszProxyBypass, buffer + size);

    // A no_proxy entry without a ProxyOverride form: the entries that have one, and the route left
    // to WinINet, which applies no_proxy whole.
    environment.set("no_proxy", "localhost,fd00::/8");
    size = sizeof buffer;
    ASSERT_TRUE(internetQueryProxyOption(nullptr, quorin::win32::INTERNET_OPTION_PROXY, buffer, &size));
    EXPECT_EQ(info->dwAccessType, quorin::win32::INTERNET_OPEN_TYPE_PRECONFIG);
    EXPECT_STREQ(info->lpszProxyBypass, "localhost;*.localhost");
    environment.set("no_proxy", nullptr);

    // A proxy with credentials: the list without them, and the route left to WinINet, which sends them.
    environment.set("http_proxy", "http://an%40na:p%3Ass@127.0.0.1:3128");
    size = sizeof buffer;
    ASSERT_TRUE(internetQueryProxyOption(nullptr, quorin::win32::INTERNET_OPTION_PROXY, buffer, &size));
    EXPECT_EQ(info->dwAccessType, quorin::win32::INTERNET_OPEN_TYPE_PRECONFIG);
    EXPECT_STREQ(info->lpszProxy, "http=127.0.0.1:3128");
    EXPECT_EQ(std::string(buffer, size).find("p:ss"), std::string::npos);
    ProxyRoute route = routeOf("http://www.example.test/");
    EXPECT_STREQ(route.proxyUser, "an@na");
    EXPECT_STREQ(route.proxyPassword, "p:ss");
    EXPECT_EQ(std::string(route.reason).find("an@na"), std::string::npos) << route.reason;
    EXPECT_NE(std::string(route.reason).find("with the user name and password"), std::string::npos) << route.reason;

    int handle = 0;
    EXPECT_FALSE(internetQueryProxyOption(&handle, quorin::win32::INTERNET_OPTION_PROXY, buffer, &size));
    EXPECT_FALSE(internetQueryProxyOption(nullptr, 2, buffer, &size));
}

TEST(ProxyRouteUrls, AsLibcurlNamesThem) {
    struct Case {
        ProxyRouteKind kind;
        bool proxyResolves;
        const char* expected;
    } cases[] = {
        {ProxyRouteKind::HttpProxy, false, "http://p.test:81"},   {ProxyRouteKind::HttpsProxy, false, "https://p.test:81"},
        {ProxyRouteKind::Socks4, false, "socks4://p.test:81"},    {ProxyRouteKind::Socks4, true, "socks4a://p.test:81"},
        {ProxyRouteKind::Socks5, false, "socks5://p.test:81"},    {ProxyRouteKind::Socks5, true, "socks5h://p.test:81"},
        {ProxyRouteKind::Direct, false, ""},
    };
    for (const Case& c : cases) {
        ProxyRoute route = {};
        route.kind = c.kind;
        route.proxyResolvesNames = c.proxyResolves;
        strcpy(route.host, "p.test");
        route.port = 81;
        char buffer[64];
        EXPECT_EQ(proxyUrlOf(route, buffer, sizeof buffer), *c.expected != 0);
        EXPECT_STREQ(buffer, c.expected);
        EXPECT_FALSE(proxyUrlOf(route, buffer, 10)) << "a text that does not fit";
    }
}

}  // namespace
