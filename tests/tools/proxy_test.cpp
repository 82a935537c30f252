// quorin-tool proxy and fetch --proxy auto as a user meets them: Internet Explorer's proxy from
// the .reg registry through tinyproxy, its bypass list sending loopback requests direct, a Mozilla
// profile without a proxy, Firefox's bypass list, and the report naming the route fetch takes.
#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/http/nginx_fixture.h"
#include "tests/proxy/registry_file_writer.h"
#include "tests/support/scripted_server.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// Checks two things against each other: the route the proxy command reports and the way a fetch
// with the same settings really goes. One nginx serves a single small file to the whole suite,
// while each test has its own work directory for registry files, profiles, scripts and the
// download. run() rewrites the registry files on each call, so those settings belong to one call,
// but a profile or script stays until it is overwritten. Since the content is the same by any
// route, the route is proved by a proxy that refuses connections or by a query string found in
// tinyproxy's log.
class ProxyTool : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        files.reset(new TemporaryDirectory("quorin-proxy-www"));
        files->writeFile("data.txt", "served by nginx\n");
        // A null result is not reported here: the reason stays in problem, and SetUp turns it into
        // a skip or a failure for each test.
        nginx = NginxServer::start(files->path(), &problem);
    }
    static void TearDownTestSuite() {
        // The server goes before the folder it serves.
        nginx.reset();
        files.reset();
    }
    void SetUp() override {
        if (!nginx) {
            // rfind with position 0 is a prefix test. Both macros return from SetUp, so work is
            // not created, and googletest then leaves out the test body that would use it.
            if (problem.rfind("not installed", 0) == 0) GTEST_SKIP() << problem;
            FAIL() << problem;
        }
        work.reset(new TemporaryDirectory("quorin-proxy-tool"));
        // Writing a file makes the windows directory exist also in tests that store no Mozilla
        // profile.
        work->writeFile("windows/.keep", "");
    }
    static std::string dataUrl() { return "http://127.0.0.1:" + std::to_string(nginx->port()) + "/data.txt"; }

    // Runs the tool with HKEY_CURRENT_USER from `userReg` and an empty machine side, no proxy
    // variables, and the Windows directory (Netscape's registry files) in the work directory.
    // `variables` (NAME=value) replace the empty ones.
    ToolResult run(std::vector<std::string> words, const std::string& userReg,
                   const std::vector<std::string>& variables = {}) const {
        ToolRun tool;
        tool.words = std::move(words);
        // The header and its blank line are supplied here, so userReg holds only sections; an
        // empty one means a user without any stored setting.
        tool.environment = {"QUORIN_USER_REG=" + work->writeFile("user.reg", "REGEDIT4\r\n\r\n" + userReg),
                            "QUORIN_MACHINE_REG=" + work->writeFile("machine.reg", "REGEDIT4\r\n"),
                            "QUORIN_WINDIR=" + work->path() + "/windows"};
        // Each of these names is set, if only to nothing, so that proxy variables of the calling
        // shell do not decide a test. A variable passed in under a name that is not in this list
        // is dropped.
        for (const char* name : {"http_proxy", "https_proxy", "HTTPS_PROXY", "all_proxy", "ALL_PROXY", "no_proxy",
                                 "NO_PROXY"}) {
            std::string setting = std::string(name) + "=";
            for (const std::string& variable : variables) {
                // The "=" is part of the prefix, so http_proxy= does not pick up a value meant for
                // https_proxy.
                if (variable.rfind(setting, 0) == 0) setting = variable;
            }
            tool.environment.push_back(setting);
        }
        return runTool(tool);
    }
    // All fetches of a test write this one file, so its content proves a download only together
    // with that fetch's exit status.
    std::string target() const { return work->path() + "/out.txt"; }

    // A Mozilla profile, current in mozregistry.dat, whose prefs.js holds `prefs`.
    void mozillaProfile(const std::string& prefs) const {
        // The registry entry needs the profile's full path, while writeFile takes names relative
        // to the work directory.
        std::string directory = work->path() + "/profile";
        work->writeFile("profile/prefs.js", prefs);
        using quorin::testing::RegFileKey;
        // The tree is /Common/Profiles, whose CurrentProfile value names the one subkey, and that
        // subkey's directory value leads to prefs.js. Tests that store a NetscapeUser must use the
        // same profile name.
        RegFileKey tree{"/", {}, {RegFileKey{"Common", {}, {
            RegFileKey{"Profiles", {{"CurrentProfile", "anna"}}, {RegFileKey{"anna", {{"directory", directory}}, {}}}},
        }}}};
        // A second call in the same test overwrites both files, which is how a test moves on to
        // another set of preferences.
        work->writeFile("windows/mozregistry.dat", quorin::testing::RegistryFileImage(tree).bytes());
    }

    // Shared by the suite and made once in SetUpTestSuite; tests only read from them.
    static std::unique_ptr<TemporaryDirectory> files;
    static std::unique_ptr<NginxServer> nginx;
    static std::string problem;
    std::unique_ptr<TemporaryDirectory> work;
};

// The static members are not inline in the class, so they need these definitions.
std::unique_ptr<TemporaryDirectory> ProxyTool::files;
std::unique_ptr<NginxServer> ProxyTool::nginx;
std::string ProxyTool::problem;

// The section line ends with its line break, so values can be appended directly. ieProxy does
// that, and so do the tests that add an AutoConfigURL.
const std::string InternetSettings =
    "[HKEY_CURRENT_USER\\Software\\Microsoft\\Windows\\CurrentVersion\\Internet Settings]\r\n";

std::string ieProxy(uint16_t port, const std::string& bypass = "") {
    std::string text = InternetSettings + "\"ProxyEnable\"=dword:00000001\r\n\"ProxyServer\"=\"127.0.0.1:" +
                       std::to_string(port) + "\"\r\n";
    if (!bypass.empty()) text += "\"ProxyOverride\"=\"" + bypass + "\"\r\n";
    return text;
}

// What only WinINet carries (https, an IPv6 address) takes it along the decided route; the report
// says so, as sendHttpRequest does it. Nothing is connected.
TEST_F(ProxyTool, HttpsAndIpv6RoutesAreWinInetsAlongTheDecision) {
    // The ports need no listener, because only the report is asked for. The plain http row is the
    // contrast: the same kind of address without https or IPv6 keeps the direct connection.
    const struct {
        std::string settings;
        std::string url;
        std::string route;
    } cases[] = {
        {"", "https://127.0.0.1:8443/x", "WinINet, without a proxy (https)"},
        {"", "http://[::ffff:127.0.0.1]:8080/x", "WinINet, without a proxy (an IPv6 address)"},
        {"", "http://127.0.0.1:8080/x", "a direct connection to 127.0.0.1:8080"},
        {ieProxy(3128), "https://127.0.0.1:8443/x", "WinINet, through the HTTP proxy 127.0.0.1:3128 (https)"},
        {ieProxy(3128), "http://[::ffff:127.0.0.1]:8080/x",
         "WinINet, through the HTTP proxy 127.0.0.1:3128 (an IPv6 address)"},
    };
    for (const auto& c : cases) {
        ToolResult shown = run({"proxy", c.url}, c.settings);
        EXPECT_EQ(shown.status, 0) << c.url << ": " << shown.err;
        // The line breaks on both sides make this a match of the whole line, so a route with extra
        // words after the expected ones does not pass.
        EXPECT_NE(shown.out.find("\nroute      " + c.route + "\n"), std::string::npos) << c.url << "\n" << shown.out;
    }
}

TEST_F(ProxyTool, InternetExplorersProxyCarriesTheRequest) {
    std::string proxyProblem;
    std::unique_ptr<TinyProxy> proxy = TinyProxy::start(&proxyProblem);
    if (!proxy) {
        if (proxyProblem.rfind("not installed", 0) == 0) GTEST_SKIP() << proxyProblem;
        FAIL() << proxyProblem;
    }
    std::string settings = ieProxy(proxy->port(), "<local>");
    ToolResult report = run({"proxy", dataUrl()}, settings);
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(contains(report.out, "kind       0x0202 (HTTP proxy 127.0.0.1:" + std::to_string(proxy->port())))
        << report.out;
    EXPECT_TRUE(contains(report.out, "bypass     ProxyOverride \"<local>\" does not match")) << report.out;
    EXPECT_TRUE(contains(report.out, "route      the HTTP proxy 127.0.0.1:" + std::to_string(proxy->port())))
        << report.out;

    ToolResult fetched = run({"fetch", dataUrl(), target()}, settings);
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(fileContent(target()), "served by nginx\n");
    // The content alone would look the same over a direct connection; the entry in the proxy's log
    // shows which way the request took.
    EXPECT_TRUE(contains(proxy->log(), "/data.txt")) << proxy->log();
}

TEST_F(ProxyTool, TheBypassListSendsLoopbackDirectAndTheReportSaysSo) {
    // The proxy refuses every connection: only a request that bypasses it can succeed.
    RefusingPort refusing;
    struct Case {
        const char* bypass;
        const char* reportLine;
        int status;
    } cases[] = {
        {"<local>; 127.0.0.1", "bypass     ProxyOverride entry \"127.0.0.1\" matches: direct instead of HTTP proxy", 0},
        {"*.test;127.*", "bypass     ProxyOverride entry \"127.*\" matches", 0},
        {"<local>", "route      the HTTP proxy 127.0.0.1:", 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.bypass);
        std::string settings = ieProxy(refusing.port(), c.bypass);
        ToolResult report = run({"proxy", dataUrl()}, settings);
        ASSERT_EQ(report.status, 0) << report.err;
        EXPECT_TRUE(contains(report.out, c.reportLine)) << report.out;
        if (c.status == 0) {
            EXPECT_TRUE(contains(report.out, "route      a direct connection to 127.0.0.1:" +
                                                 std::to_string(nginx->port())))
                << report.out;
        }
        ToolResult fetched = run({"fetch", dataUrl(), target()}, settings);
        EXPECT_EQ(fetched.status, c.status) << fetched.err;
        if (c.status == 0) EXPECT_EQ(fileContent(target()), "served by nginx\n");
        // The word ties the failure to the refused connection and not to some other error. The
        // download is not looked at in this case, as out.txt may still be there from an earlier
        // row.
        if (c.status != 0) EXPECT_TRUE(contains(fetched.err, "refused")) << fetched.err;
    }
}

TEST_F(ProxyTool, AMozillaProfileWithoutAProxyConnectsDirectly) {
    // The profile can be read but has no network.proxy preference, which is a different case from
    // finding no profile at all.
    mozillaProfile("user_pref(\"browser.startup.homepage\", \"about:blank\");\n");
    // The stored settings pick the Netscape mode and name the user; the name has to be the profile
    // that mozillaProfile writes.
    std::string stored =
        "[HKEY_CURRENT_USER\\Software\\Quorin]\r\n\"ProxySettings\"=\"N\"\r\n\"NetscapeUser\"=\"anna\"\r\n";
    ToolResult report = run({"proxy", dataUrl()}, stored);
    ASSERT_EQ(report.status, 0) << report.err;
    EXPECT_TRUE(contains(report.out, "kind       0x0001 (direct)")) << report.out;
    EXPECT_TRUE(contains(report.out, "Netscape: settings without a proxy (the browser connects directly)")) << report.out;
    EXPECT_TRUE(contains(report.out, "fallback: a direct connection")) << report.out;
    EXPECT_TRUE(contains(report.out, "netscape   user \"anna\" (the stored NetscapeUser)")) << report.out;
    EXPECT_TRUE(contains(report.out, "route      a direct connection to 127.0.0.1")) << report.out;

    ToolResult fetched = run({"fetch", dataUrl(), target()}, stored);
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(fileContent(target()), "served by nginx\n");
}

TEST_F(ProxyTool, FirefoxsProxyTypesAndBypassList) {
    RefusingPort refusing;
    std::string manual = "user_pref(\"network.proxy.type\", 1);\n"
                         "user_pref(\"network.proxy.http\", \"127.0.0.1\");\n"
                         "user_pref(\"network.proxy.http_port\", " + std::to_string(refusing.port()) + ");\n"
                         "user_pref(\"network.proxy.no_proxies_on\", \"localhost, .corp.test\");\n";
    mozillaProfile(manual);
    // With no stored settings the tool has to find the profile by itself, through the current
    // profile in mozregistry.dat. The host need not exist, since only the report is made.
    ToolResult intranet = run({"proxy", "http://wiki.corp.test/"}, "");
    ASSERT_EQ(intranet.status, 0) << intranet.err;
    EXPECT_TRUE(contains(intranet.out, "kind       0x0101 (direct)")) << intranet.out;
    EXPECT_TRUE(contains(intranet.out, "bypass     network.proxy.no_proxies_on entry \".corp.test\" matches"))
        << intranet.out;
    EXPECT_TRUE(contains(intranet.out, "netscape   the current profile")) << intranet.out;

    ToolResult elsewhere = run({"proxy", "http://www.example.test/"}, "");
    EXPECT_TRUE(contains(elsewhere.out, "kind       0x0102 (HTTP proxy 127.0.0.1:")) << elsewhere.out;

    // Firefox never sends loopback through its proxy, and neither does the library for it.
    ToolResult fetched = run({"fetch", dataUrl(), target()}, "");
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(fileContent(target()), "served by nginx\n");

    // This replaces the manual settings in the same profile; from here on the refusing proxy is no
    // longer named anywhere.
    mozillaProfile("user_pref(\"network.proxy.type\", 2);\n"
                   "user_pref(\"network.proxy.autoconfig_url\", \"http://127.0.0.1:9/proxy.pac\");\n");
    ToolResult script = run({"proxy", dataUrl()}, "");
    EXPECT_TRUE(contains(script.out, "kind       0x0184 (automatic configuration script http://127.0.0.1:9/proxy.pac)"))
        << script.out;
    // The report and fetch agree, whether or not this build has a WinINet provider: the script
    // cannot be fetched (port 9), so through WinINet the request goes direct.
    ToolResult scripted = run({"fetch", dataUrl(), target()}, "");
    // The report's own words choose the branch, so fetch is held to what the report said: exit
    // status 1 where no transport can run the script, 0 where the request goes direct.
    if (contains(script.out, "route      none: WinINet is not available")) {
        EXPECT_EQ(scripted.status, 1) << scripted.err;
        EXPECT_TRUE(contains(scripted.err, "no usable transport")) << scripted.err;
    } else {
        EXPECT_TRUE(contains(script.out, "route      WinINet, with the profile's auto-configuration script "
                                         "http://127.0.0.1:9/proxy.pac: direct"))
            << script.out;
        EXPECT_EQ(scripted.status, 0) << scripted.err;
    }

    mozillaProfile("user_pref(\"network.proxy.type\", 5);\n");
    // Without a URL there is no route to decide, so only the kind of the settings is looked at.
    ToolResult system = run({"proxy"}, "");
    EXPECT_TRUE(contains(system.out, "kind       0x0104 (WinINet, the system's settings)")) << system.out;
}

// Mode W: WinINet with the system's settings, which the proxy variables or a script give here.
const std::string StoredWinInet = "[HKEY_CURRENT_USER\\Software\\Quorin]\r\n\"ProxySettings\"=\"W\"\r\n";

TEST_F(ProxyTool, TheSystemsSettingsThroughWinInet) {
    std::string proxyProblem;
    std::unique_ptr<TinyProxy> proxy = TinyProxy::start(&proxyProblem);
    if (!proxy) {
        if (proxyProblem.rfind("not installed", 0) == 0) GTEST_SKIP() << proxyProblem;
        FAIL() << proxyProblem;
    }
    std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy->port());
    // This first report runs without variables and only finds out whether WinINet can be used;
    // everything after it in this test depends on that.
    ToolResult probe = run({"proxy", dataUrl()}, StoredWinInet);
    if (contains(probe.out, "WinINet is not available")) GTEST_SKIP() << "no WinINet provider in this build";

    // The proxy variables, as curl reads them.
    std::vector<std::string> variables = {"http_proxy=http://" + proxyAddress};
    ToolResult report = run({"proxy", dataUrl()}, StoredWinInet, variables);
    EXPECT_TRUE(contains(report.out, "route      WinINet, with the system's proxy settings: HTTP proxy " + proxyAddress))
        << report.out;
    EXPECT_TRUE(contains(report.out, "why        http_proxy: HTTP proxy " + proxyAddress)) << report.out;
    // The query string marks this request in the proxy's log. nginx serves the same file whatever
    // the query is, so each fetch in the test can have its own mark.
    ToolResult fetched = run({"fetch", dataUrl() + "?variables", target()}, StoredWinInet, variables);
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(fileContent(target()), "served by nginx\n");
    EXPECT_TRUE(contains(proxy->log(), "/data.txt?variables")) << "the request went elsewhere: " << proxy->log();

    // Without a stored setting the variables reach Internet Explorer's step through WinINet's
    // answer, and the socket transport goes through the proxy they name.
    ToolResult automatic = run({"proxy", dataUrl()}, "", variables);
    EXPECT_TRUE(contains(automatic.out, "Internet Explorer: HTTP proxy " + proxyAddress)) << automatic.out;
    EXPECT_TRUE(contains(automatic.out, "route      the HTTP proxy " + proxyAddress)) << automatic.out;
    ToolResult automaticFetch = run({"fetch", dataUrl() + "?automatic", target()}, "", variables);
    ASSERT_EQ(automaticFetch.status, 0) << automaticFetch.err;
    EXPECT_TRUE(contains(proxy->log(), "/data.txt?automatic")) << proxy->log();

    // no_proxy sends it direct: with a refusing proxy only that can succeed.
    RefusingPort refusing;
    std::vector<std::string> bypassed = {"http_proxy=127.0.0.1:" + std::to_string(refusing.port()),
                                         "no_proxy=localhost,127.0.0.1"};
    ToolResult direct = run({"proxy", dataUrl()}, StoredWinInet, bypassed);
    EXPECT_TRUE(contains(direct.out, "why        no_proxy entry \"127.0.0.1\" matches 127.0.0.1: direct")) << direct.out;
    ToolResult directFetch = run({"fetch", dataUrl(), target()}, StoredWinInet, bypassed);
    EXPECT_EQ(directFetch.status, 0) << directFetch.err;
    ToolResult automaticDirect = run({"proxy", dataUrl()}, "", bypassed);
    // Without a stored mode the no_proxy list shows up as a ProxyOverride entry, as Internet
    // Explorer's step takes it over; in mode W the report above names no_proxy itself.
    EXPECT_TRUE(contains(automaticDirect.out, "bypass     ProxyOverride entry \"127.0.0.1\" matches")) << automaticDirect.out;
    EXPECT_EQ(run({"fetch", dataUrl(), target()}, "", bypassed).status, 0);

    // An IPv6 entry has no ProxyOverride form: Internet Explorer's step leaves the route to WinINet,
    // which applies no_proxy whole, and fetch goes that way too.
    std::vector<std::string> ipv6 = {"http_proxy=127.0.0.1:" + std::to_string(refusing.port()),
                                     "no_proxy=127.0.0.1,::1"};
    // Only the report is asked for this address, so it does not matter whether nginx listens on
    // ::1.
    ToolResult literal = run({"proxy", "http://[::1]:" + std::to_string(nginx->port()) + "/data.txt"}, "", ipv6);
    EXPECT_TRUE(contains(literal.out, "Internet Explorer: WinINet, the system's settings")) << literal.out;
    EXPECT_TRUE(contains(literal.out, "why        no_proxy entry \"::1\" matches [::1]: direct")) << literal.out;
    ToolResult viaWinInet = run({"fetch", dataUrl() + "?ipv6-list", target()}, "", ipv6);
    EXPECT_EQ(viaWinInet.status, 0) << viaWinInet.err;

    // An auto-configuration script in the Internet Settings decides, and its answer is followed.
    std::string script = work->writeFile(
        "proxy.pac", "function FindProxyForURL(url, host) {\n"
                     "  if (shExpMatch(url, '*/data.txt*')) return 'PROXY " + proxyAddress + "; DIRECT';\n"
                     "  return 'DIRECT';\n}\n");
    // Two sections in one registry file: the first selects mode W, the second gives the system
    // settings that this mode reads.
    std::string settings = StoredWinInet + InternetSettings + "\"AutoConfigURL\"=\"file://" + script + "\"\r\n";
    // The variables passed along name a refusing proxy and a no_proxy entry for this very host.
    // Had they decided, the request would have gone direct, so its arrival at tinyproxy shows that
    // the script came first.
    ToolResult scripted = run({"proxy", dataUrl() + "?script"}, settings, bypassed);
    EXPECT_TRUE(contains(scripted.out, "answered \"PROXY " + proxyAddress + "; DIRECT\"")) << scripted.out;
    ToolResult scriptedFetch = run({"fetch", dataUrl() + "?script", target()}, settings, bypassed);
    ASSERT_EQ(scriptedFetch.status, 0) << scriptedFetch.err;
    EXPECT_TRUE(contains(proxy->log(), "/data.txt?script")) << proxy->log();

    // A script that never ends: the request goes direct, and the report says why.
    work->writeFile("proxy.pac", "function FindProxyForURL(url, host) { for (;;) {} }\n");
    // The settings still point at the same path, which now holds the endless script. No variables
    // are passed, so no other proxy is left to take the request.
    ToolResult looping = run({"proxy", dataUrl()}, settings);
    EXPECT_TRUE(contains(looping.out, "ran out of time")) << looping.out;
    EXPECT_TRUE(contains(looping.out, "WinINet, with the system's proxy settings: direct")) << looping.out;
}

// tinyproxy, or the reason the test cannot run; skips when this build has no WinINet provider.
#define START_TINYPROXY_WITH_WININET(proxy, ...)                                                      \
    std::string proxyProblem;                                                                      \
    std::unique_ptr<TinyProxy> proxy = TinyProxy::start(&proxyProblem, ##__VA_ARGS__);             \
    if (!proxy) {                                                                                  \
        if (proxyProblem.rfind("not installed", 0) == 0) GTEST_SKIP() << proxyProblem;             \
        FAIL() << proxyProblem;                                                                    \
    }                                                                                              \
    if (contains(run({"proxy", dataUrl()}, StoredWinInet).out, "WinINet is not available")) {     \
        GTEST_SKIP() << "no WinINet provider in this build";                                       \
    }

TEST_F(ProxyTool, AScriptsNextProxyCarriesTheRequestWhenTheFirstIsClosed) {
    // The macro declares proxy and proxyProblem in the test's own scope and may return from the
    // test, so it belongs at the top of the body and can be used once in it.
    START_TINYPROXY_WITH_WININET(proxy);
    RefusingPort closed;
    std::string first = "127.0.0.1:" + std::to_string(closed.port());
    std::string second = "127.0.0.1:" + std::to_string(proxy->port());
    std::string script = work->writeFile(
        "proxy.pac", "function FindProxyForURL(url, host) {\n  return 'PROXY " + first + "; PROXY " + second +
                         "; DIRECT';\n}\n");
    // No mode is stored here, so this also covers a script that is reached through Internet
    // Explorer's step and not through mode W.
    std::string settings = InternetSettings + "\"AutoConfigURL\"=\"file://" + script + "\"\r\n";
    ToolResult report = run({"proxy", dataUrl() + "?failover"}, settings);
    ASSERT_EQ(report.status, 0) << report.err;
    // The report has to list the whole chain in the script's order, though it cannot tell which
    // link a later fetch will end up using.
    EXPECT_TRUE(contains(report.out, "route      WinINet, with the system's proxy settings: HTTP proxy " + first +
                                         ", then HTTP proxy " + second +
                                         ", then direct (each when connecting to the one before fails)"))
        << report.out;
    ToolResult fetched = run({"fetch", dataUrl() + "?failover", target()}, settings);
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    EXPECT_EQ(fileContent(target()), "served by nginx\n");
    // The chain ends in DIRECT, which would deliver the same content, so only the log shows that
    // the second proxy was used.
    EXPECT_TRUE(contains(proxy->log(), "/data.txt?failover")) << proxy->log();
}

TEST_F(ProxyTool, AFirefoxScriptDecidesInsteadOfTheSystemsSettings) {
    START_TINYPROXY_WITH_WININET(proxy);
    std::string proxyAddress = "127.0.0.1:" + std::to_string(proxy->port());
    // In shExpMatch a ? fits any one character, the question mark of the URL included. A URL that
    // ends in ?proxied gets the proxy and one that ends in ?direct does not.
    std::string script = work->writeFile("firefox.pac", "function FindProxyForURL(url, host) {\n"
                                                        "  if (shExpMatch(url, '*?proxied')) return 'PROXY " +
                                                            proxyAddress + "';\n  return 'DIRECT';\n}\n");
    mozillaProfile("user_pref(\"network.proxy.type\", 2);\n"
                   "user_pref(\"network.proxy.autoconfig_url\", \"file://" + script + "\");\n");
    std::string stored =
        "[HKEY_CURRENT_USER\\Software\\Quorin]\r\n\"ProxySettings\"=\"N\"\r\n\"NetscapeUser\"=\"anna\"\r\n";
    // The system's settings name a proxy that refuses every connection: they must not decide.
    RefusingPort refusing;
    std::vector<std::string> system = {"http_proxy=127.0.0.1:" + std::to_string(refusing.port())};

    ToolResult viaProxy = run({"proxy", dataUrl() + "?proxied"}, stored, system);
    ASSERT_EQ(viaProxy.status, 0) << viaProxy.err;
    EXPECT_TRUE(contains(viaProxy.out, "kind       0x0184 (automatic configuration script file://" + script + ")"))
        << viaProxy.out;
    EXPECT_TRUE(contains(viaProxy.out, "route      WinINet, with the profile's auto-configuration script file://" +
                                           script + ": HTTP proxy " + proxyAddress))
        << viaProxy.out;
    ToolResult direct = run({"proxy", dataUrl() + "?direct"}, stored, system);
    // The line break after "direct" means that nothing may follow it on the route line, such as a
    // further proxy.
    EXPECT_TRUE(contains(direct.out, script + ": direct\nwhy        auto-configuration script")) << direct.out;

    ToolResult proxied = run({"fetch", dataUrl() + "?proxied", target()}, stored, system);
    ASSERT_EQ(proxied.status, 0) << proxied.err;
    EXPECT_EQ(fileContent(target()), "served by nginx\n");
    EXPECT_TRUE(contains(proxy->log(), "/data.txt?proxied")) << proxy->log();
    ToolResult fetched = run({"fetch", dataUrl() + "?direct", target()}, stored, system);
    ASSERT_EQ(fetched.status, 0) << fetched.err;
    // The fetch succeeded although the system's proxy refuses connections, and tinyproxy did not
    // see it, so it went direct as the script said.
    EXPECT_FALSE(contains(proxy->log(), "/data.txt?direct")) << proxy->log();
}

TEST_F(ProxyTool, CredentialsInAProxyVariableReachTheProxyAndAreNeverShown) {
    // The extra argument makes tinyproxy ask for a user name and password. The two variables below
    // differ only in the password.
    START_TINYPROXY_WITH_WININET(proxy, "anna s3cret");
    std::string address = "127.0.0.1:" + std::to_string(proxy->port());
    std::vector<std::string> right = {"http_proxy=http://anna:s3cret@" + address};
    std::vector<std::string> wrong = {"http_proxy=http://anna:wrong@" + address};

    ToolResult report = run({"proxy", dataUrl()}, "", right);
    ASSERT_EQ(report.status, 0) << report.err;
    // A proxy variable without a password is taken over as an HTTP proxy for the socket transport,
    // as the test of the system's settings shows; one with credentials leaves the route to
    // WinINet.
    EXPECT_TRUE(contains(report.out, "Internet Explorer: WinINet, the system's settings")) << report.out;
    EXPECT_TRUE(contains(report.out, "route      WinINet, with the system's proxy settings: HTTP proxy " + address))
        << report.out;
    EXPECT_TRUE(contains(report.out, "(with the user name and password it holds)")) << report.out;
    // Both streams are searched, for the user name as well as the password.
    EXPECT_FALSE(contains(report.out + report.err, "s3cret")) << report.out;
    EXPECT_FALSE(contains(report.out + report.err, "anna")) << report.out;

    ToolResult refused = run({"fetch", dataUrl() + "?wrong", target()}, "", wrong);
    EXPECT_NE(refused.status, 0) << refused.out;
    // tinyproxy refuses with 401 (not 407), as curl shows too.
    EXPECT_TRUE(contains(refused.err, "HTTP 401") || contains(refused.err, "HTTP 407")) << refused.err;
    // The search is for "wrong@" because the word alone is also in this request's query string and
    // may rightly appear in the message.
    EXPECT_FALSE(contains(refused.out + refused.err, "wrong@")) << refused.err;

    // The order of the modes matters for the log check: ?right is looked for before ?rightW is
    // sent. The other way round, the entry for ?rightW would also satisfy the search for ?right.
    for (const char* mode : {"", "W"}) {
        SCOPED_TRACE(mode);
        std::string stored = *mode ? StoredWinInet : "";
        ToolResult fetched = run({"fetch", dataUrl() + "?right" + mode, target()}, stored, right);
        ASSERT_EQ(fetched.status, 0) << fetched.err;
        EXPECT_EQ(fileContent(target()), "served by nginx\n");
        EXPECT_TRUE(contains(proxy->log(), "/data.txt?right" + std::string(mode))) << proxy->log();
        EXPECT_FALSE(contains(fetched.out + fetched.err, "s3cret"));
    }
}

TEST_F(ProxyTool, WrongCommandLines) {
    // Status 2 marks a wrong command line, as opposed to 1 for a fetch that failed. Both calls
    // must be turned down for their words alone, so the hosts need not exist.
    ToolResult two = run({"proxy", "http://a/", "http://b/"}, "");
    EXPECT_EQ(two.status, 2);
    EXPECT_TRUE(contains(two.err, "at most one URL")) << two.err;
    ToolResult bare = run({"proxy", "www.example.test"}, "");
    EXPECT_EQ(bare.status, 2);
    EXPECT_TRUE(contains(bare.err, "needs its scheme")) << bare.err;
}

}  // namespace
