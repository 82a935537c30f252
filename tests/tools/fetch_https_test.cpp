// quorin-tool fetch https://... as a user runs it: against nginx with TLS on 127.0.0.1 and a test
// authority that $QUORIN_CA_FILE adds to the system's store; whole files on every --proxy mode,
// resumption, conditional fetches, a tunnel through tinyproxy, and a certificate nobody trusts.
#include <gtest/gtest.h>

#include <memory>

#include "tests/tools/https_site.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// The i * 7 term alone repeats every 256 bytes; adding i / 251 shifts it, so that data written at
// the wrong offset shows. Byte 0 is 0, while byte 65536, where the resume test continues, is
// (458752 + 261) & 0xFF = 5.
std::string pattern(size_t size) {
    std::string bytes(size, 0);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<char>((i * 7 + i / 251) & 0xFF);
    return bytes;
}

// The first test expects this number as literal text in the tool's output, so change both
// together.
const size_t FileSize = 600000;

class FetchHttps : public HttpsSiteTest<FetchHttps> {
public:
    static const char* siteFolder() { return "quorin-tool-tls"; }
    static void writeSite(TemporaryDirectory& site) { site.writeFile("data.bin", pattern(FileSize)); }

protected:
    // The base runs first because siteReady() is asked right after it. Without a site, work stays
    // null, and target() must not be called.
    void SetUp() override {
        HttpsSiteTest::SetUp();
        if (siteReady()) work.reset(new TemporaryDirectory("quorin-tool-fetch-tls"));
    }
    static std::string urlOf(const std::string& path) { return siteUrl(path); }
    std::string target() const { return work->path() + "/out.bin"; }

    // The tool with the test authority trusted.
    static ToolResult fetch(std::vector<std::string> words, bool trusted = true) {
        ToolRun run;
        run.words = {"fetch"};
        run.words.insert(run.words.end(), words.begin(), words.end());
        // The variable is set in both cases; untrusted runs get it empty, so it does not name the
        // test authority.
        run.environment = {"QUORIN_CA_FILE=" + (trusted ? authority->caFile() : std::string())};
        return runTool(run);
    }

    std::unique_ptr<TemporaryDirectory> work;
};

TEST_F(FetchHttps, AWholeFileArrivesOnEveryProxyMode) {
    for (const char* proxy : {"auto", "wininet", "direct"}) {
        // Putting the old content back each round keeps one mode's download from passing for the
        // next one's.
        work->writeFile("out.bin", "old content");
        ToolResult result = fetch({urlOf("/data.bin"), target(), "--proxy", proxy});
        ASSERT_EQ(result.status, 0) << proxy << ": " << result.err;
        // Comparing inside EXPECT_TRUE keeps 600000 binary bytes out of a failure message.
        EXPECT_TRUE(fileContent(target()) == pattern(FileSize)) << proxy;
        EXPECT_NE(result.out.find("600000 bytes written (HTTP 200 OK)"), std::string::npos) << result.out;
    }
}

TEST_F(FetchHttps, ResumeAndConditionalFetchWorkOverTls) {
    std::string whole = pattern(FileSize);
    work->writeFile("out.bin", whole.substr(0, 65536));
    ToolResult resumed = fetch({urlOf("/data.bin"), target(), "--resume"});
    ASSERT_EQ(resumed.status, 0) << resumed.err;
    EXPECT_TRUE(fileContent(target()) == whole);
    // The file now holds all 600000 bytes, so nothing is left to fetch: status 3, neither success
    // nor the failure status 1.
    ToolResult complete = fetch({urlOf("/data.bin"), target(), "--resume"});
    EXPECT_EQ(complete.status, 3) << complete.err;

    // The stamp is the served file's own modification time, so the file is not newer than it; tr
    // drops the newline so that the stamp can be passed as one argument.
    ToolResult stamp = runShell("date -u -R -r '" + files->path() + "/data.bin' | tr -d '\\n'");
    ASSERT_EQ(stamp.status, 0);
    work->writeFile("out.bin", "mine");
    ToolResult recent = fetch({urlOf("/data.bin"), target(), "--if-modified-since", stamp.out});
    EXPECT_EQ(recent.status, 3) << recent.err;
    EXPECT_TRUE(fileContent(target()) == "mine");
}

TEST_F(FetchHttps, ThroughTheHttpProxyInATunnel) {
    std::string proxyProblem;
    std::unique_ptr<TinyProxy> proxy = TinyProxy::start(&proxyProblem);
    if (!proxy) {
        // Only a missing tinyproxy skips the test; any other start problem fails it.
        if (proxyProblem.rfind("not installed", 0) == 0) GTEST_SKIP() << proxyProblem;
        FAIL() << proxyProblem;
    }
    ToolResult result = fetch({urlOf("/data.bin"), target(), "--proxy", "http://127.0.0.1:" + std::to_string(proxy->port())});
    ASSERT_EQ(result.status, 0) << result.err;
    EXPECT_TRUE(fileContent(target()) == pattern(FileSize));
    // A direct connection would deliver the same bytes, so the proxy's log has to show that the
    // tunnel was used.
    EXPECT_NE(proxy->log().find("CONNECT"), std::string::npos) << proxy->log();
}

TEST_F(FetchHttps, AnUntrustedCertificateFailsAndLeavesTheFileAlone) {
    work->writeFile("out.bin", "keep me");
    ToolResult result = fetch({urlOf("/data.bin"), target()}, false);
    EXPECT_EQ(result.status, 1);
    EXPECT_NE(result.err.find("The certificate authority is invalid or incorrect"), std::string::npos) << result.err;
    EXPECT_TRUE(fileContent(target()) == "keep me");
    // Nothing may remain under the target's name with "~" added either.
    EXPECT_FALSE(fileExists(target() + "~"));
}

}  // namespace
