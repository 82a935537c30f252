// The command line itself: help for every command, the usage on a wrong command line, and the
// small commands whose whole behaviour is their output (url, time, errors, proxy).
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>


#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// The overview run is asserted because the loop reads its text. The checks inside the loop only
// record failures, so one command with poor help does not hide the others.
TEST(ToolCommandLine, EveryCommandHasHelp) {
    ToolResult overview = runTool({"--help"});
    ASSERT_EQ(overview.status, 0);
    for (const char* command : {"demo", "fetch", "proxy", "bookmarks", "xml", "convert", "md5", "url", "time", "errors"}) {
        // The two spaces before the name and the one after it tie the match to an entry of the
        // command list. A longer word that merely contains "url" or "time" does not count.
        EXPECT_TRUE(contains(overview.out, std::string("  ") + command + " ")) << command;
        ToolResult help = runTool({command, "--help"});
        EXPECT_EQ(help.status, 0) << command;
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test: 0 when the help opens with the usage, npos otherwise.
        EXPECT_EQ(help.out.rfind(std::string("usage: quorin-tool ") + command, 0), 0u) << help.out;
        // The longest prefix checked above, the one for bookmarks, has 28 characters, so more than
        // 80 means that text follows the bare usage.
        EXPECT_GT(help.out.size(), 80u) << command << " explains itself";
    }
}

TEST(ToolCommandLine, AWrongCommandLinePrintsTheUsage) {
    // Each row holds the words after the program name. The fetch rows need no server on port 9,
    // because the command line is to be refused before a download could matter.
    const std::vector<std::vector<std::string>> wrong = {
        {},
        {"frobnicate"},
        {"fetch", "http://127.0.0.1:9/"},
        {"fetch", "http://127.0.0.1:9/", "f", "--resume", "--if-modified-since", "2001-1-1T0:00Z"},
        {"fetch", "http://127.0.0.1:9/", "f", "--if-modified-since", "yesterday"},
        {"fetch", "http://127.0.0.1:9/", "f", "--proxy", "gopher://h"},
        {"fetch", "http://127.0.0.1:9/", "f", "--proxy"},
        {"fetch", "http://127.0.0.1:9/", "f", "--frobnicate"},
        {"md5", "--status"},
        {"url"},
        {"time"},
        {"errors"},
        {"errors", "12", "13"},
        {"errors", "twelve"},
        {"proxy", "now"},
        {"demo", "extra"},
    };
    for (const auto& words : wrong) {
        ToolResult result = runTool(words);
        // The words are joined for the failure message, as the rows have no names. The first row
        // has no words and shows as an empty string.
        std::string shown;
        for (const std::string& word : words) shown += word + " ";
        // Status 2 stands for a wrong command line. A well-formed command that cannot do its work
        // ends with 1, as the unreadable date further down does. Standard output stays empty, so a
        // pipe never receives the usage as data.
        EXPECT_EQ(result.status, 2) << shown;
        EXPECT_TRUE(contains(result.err, "usage: quorin-tool")) << shown << "\n" << result.err;
        EXPECT_EQ(result.out, "") << shown;
    }
}

TEST(ToolCommands, UrlShowsPartsCanonicalTextAndSharedBlocks) {
    // The first two arguments differ only in the case of the scheme and host, which lets the
    // second one report the block of argument 1. The third has another scheme and names no port.
    ToolResult result = runTool({"url", "HTTP://WWW.Example.COM:8080/a/b.html?q=1", "http://www.Example.com:8080/a/b.html?q=1",
                                 "mailto:someone@example.org"});
    ASSERT_EQ(result.status, 0) << result.err;
    for (const char* line : {"canonical  http://www.Example.com:8080/a/b.html?q=1\n",
                             "scheme     http, folded: \"//\" \"www.\" \".com\"\n", "port       8080\n",
                             "directory  /a/\n", "rest       b.html?q=1\n", ", the block of argument 1\n",
                             "port       25 (the scheme's default)\n"}) {
        EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
    }
}

TEST(ToolCommands, TimeReadsEitherFormAndPrintsBoth) {
    // The four rows name one instant in two notations, with and without an offset: 11:03:07 at
    // +0200 is 09:03:07 GMT. The second row spreads the date over six arguments, as a user who
    // forgets the quotes would.
    struct Case {
        std::vector<std::string> words;
        const char* form;
    } cases[] = {
        {{"time", "Mon, 28 May 2001 09:03:07 GMT"}, "RFC 1123"},
        {{"time", "Mon,", "28", "May", "2001", "11:03:07", "+0200"}, "RFC 1123"},
        {{"time", "2001-05-28T09:03:07Z"}, "ISO 8601"},
        {{"time", "2001-5-28T11:03:07+02:00"}, "ISO 8601"},
    };
    for (const Case& c : cases) {
        ToolResult result = runTool(c.words);
        ASSERT_EQ(result.status, 0) << c.words[1] << result.err;
        EXPECT_TRUE(contains(result.out, std::string("read as   ") + c.form)) << result.out;
        EXPECT_TRUE(contains(result.out, "rfc3339   2001-05-28T09:03:07Z\n")) << result.out;
        // Unlike the rfc3339 line, this form drops the leading zero of month and hour, while
        // minutes and seconds keep theirs.
        EXPECT_TRUE(contains(result.out, "iso8601   2001-5-28T9:03:07Z\n")) << result.out;
        EXPECT_TRUE(contains(result.out, "rfc1123   Mon, 28 May 2001 09:03:07 GMT\n")) << result.out;
        // 28 May 2001 is day 11470 after 1 January 1970, so 11470 * 86400 + 9 * 3600 + 3 * 60 + 7
        // = 991040587.
        EXPECT_TRUE(contains(result.out, "seconds   991040587\n")) << result.out;
    }
    // Before 1970 the seconds are negative, as `date +%s` prints them, and the tool says so.
    const std::vector<std::pair<std::string, std::string>> early = {
        {"1969-12-31T23:59:59Z", "rfc3339   1969-12-31T23:59:59Z\n"},
        {"1969-12-31T23:59:59.5Z", "rfc3339   1969-12-31T23:59:59.5Z\n"},
        {"Thu, 01 Jan 1601 00:00:01 GMT", "rfc3339   1601-01-01T00:00:01Z\n"},
    };
    for (const auto& c : early) {
        ToolResult result = runTool({"time", c.first});
        ASSERT_EQ(result.status, 0) << c.first << result.err;
        EXPECT_TRUE(contains(result.out, c.second)) << result.out;
        // The system's date command supplies the expected number, so none is worked out by hand
        // here. -u keeps the local time zone out, and the single quotes hold the form with spaces
        // together as one argument.
        ToolResult date = runShell("date -u -d '" + c.first + "' +%s");
        ASSERT_EQ(date.status, 0) << date.out;
        // The last character of date's output is its newline. "-1\n" becomes "-1", and the line
        // looked for is "seconds   -1 (before 1970)". The assertion on the status comes first
        // because this needs output to cut.
        EXPECT_TRUE(contains(result.out, "seconds   " + date.out.substr(0, date.out.size() - 1) + " (before 1970)\n"))
            << result.out << date.out;
    }
    // The command line is in order but the text is no date, hence status 1 and a message that
    // names both accepted forms.
    ToolResult bad = runTool({"time", "31 Febtember 2001"});
    EXPECT_EQ(bad.status, 1);
    EXPECT_TRUE(contains(bad.err, "neither an RFC 1123 nor an ISO 8601")) << bad.err;
}

TEST(ToolCommands, ErrorsShowsTheTextInTheUsersLanguage) {
    ToolRun english;
    english.words = {"errors", "0xE1010002"};
    // LC_ALL and LC_MESSAGES take precedence over LANG, so both are emptied. Otherwise the locale
    // of whoever runs the tests could choose the language.
    english.environment = {"LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"};
    // The comparison is exact: without values to insert, the markers %1, %n and %2 come out as
    // they stand in the message text.
    EXPECT_EQ(runTool(english).out, "0xE1010002 Cannot open file '%1'%n%2\n");
    // The copy saves repeating the setup, but words and environment are both replaced below. The
    // decimal argument must still be printed in hexadecimal.
    ToolRun german = english;
    german.words = {"errors", "3774873601"};  // 0xE1000001 in decimal
    german.environment = {"LC_ALL=", "LC_MESSAGES=", "LANG=de_DE.UTF-8"};
    EXPECT_EQ(runTool(german).out, "0xE1000001 Verfrühte EOF\n");
    ToolResult unknown = runTool({"errors", "0xE1999999"});
    // This argument is a valid number without a text, so the status is 1, not the 2 that "twelve"
    // gets above.
    EXPECT_EQ(unknown.status, 1);
}

TEST(ToolCommands, ProxyNamesTheRecordItsSourceAndTheSourcesConsulted) {
    TemporaryDirectory settings("quorin-tool-proxy");
    struct Case {
        const char* values;  // of HKEY_CURRENT_USER\Software\Quorin, "" for no key
        std::vector<std::string> lines;
    } cases[] = {
        {"", {"kind       0x0001 (direct)\n", "source     fallback\n",
              "consulted  stored setting: no key HKEY_CURRENT_USER\\Software\\Quorin\n",
              "           Internet Explorer: nothing\n", "           Netscape: nothing\n",
              "           fallback: a direct connection\n"}},
        {"\"ProxySettings\"=\"HttpProxy\"\n\"HttpProxy\"=\"127.0.0.1:3128\"\n",
         {"kind       0x0402 (HTTP proxy 127.0.0.1:3128)\n", "source     stored setting\n", "host       127.0.0.1\n",
          "port       3128\n", "consulted  stored setting: ProxySettings \"HttpProxy\"\n"}},
        {"\"ProxySettings\"=\"Socks\"\n\"SocksProxy\"=\"10.1.2.3\"\n",
         {"kind       0x0403 (SOCKS 4 10.1.2.3:1080)\n", "port       1080\n"}},
        {"\"ProxySettings\"=\"Explorer\"\n",
         {"consulted  stored setting: ProxySettings \"Explorer\"\n", "           Internet Explorer: nothing\n",
          "           Netscape: nothing\n", "source     fallback\n"}},
    };
    // The rows go from no key at all to a setting that leads nowhere. SocksProxy without a port
    // must come out with 1080, and "Explorer" must pass through Internet Explorer and Netscape to
    // the fallback.
    for (const Case& c : cases) {
        std::string reg = "REGEDIT4\n\n";
        // An empty string leaves out the key line as well, so the first row tests a missing key
        // rather than a key without values.
        if (*c.values) reg += std::string("[HKEY_CURRENT_USER\\Software\\Quorin]\n") + c.values;
        std::string file = settings.writeFile("user.reg", reg);
        ToolRun run;
        run.words = {"proxy"};
        // All three places point into the temporary directory, to keep the settings of the testing
        // machine out of the result. Nothing creates none.reg, so the machine's part counts as
        // absent.
        run.environment = {"QUORIN_USER_REG=" + file, "QUORIN_MACHINE_REG=" + settings.path() + "/none.reg",
                           "QUORIN_WINDIR=" + settings.path()};
        ToolResult result = runTool(run);
        ASSERT_EQ(result.status, 0) << result.err;
        for (const std::string& line : c.lines) EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
    }
}

// FIFOs, devices and links to them where the tool looks for its settings, the Netscape registry
// files and a language module: each counts as absent, at once (a FIFO's open used to wait for ever).
TEST(ToolCommands, ProxyPassesOverFilesThatAreNotRegularFiles) {
    TemporaryDirectory settings("quorin-tool-proxy-special");
    const std::string dir = settings.path();
    // Nobody ever writes to this pipe, so an ordinary open for reading would block.
    ASSERT_EQ(::mkfifo((dir + "/fifo").c_str(), 0600), 0);
    ASSERT_EQ(::mkfifo((dir + "/QSfifo0409.DLL").c_str(), 0600), 0);
    ASSERT_EQ(::symlink((dir + "/fifo").c_str(), (dir + "/user.reg").c_str()), 0);
    struct Case {
        // The targets fail a careless reader in different ways: a FIFO blocks on open, /dev/zero
        // has no end, /dev/null is empty at once, and "absent" leaves the link dangling.
        const char* nsreg;        // what nsreg.dat links to
        const char* mozregistry;  // what mozregistry.dat links to
    } cases[] = {
        {"fifo", "fifo"},
        {"/dev/zero", "fifo"},
        {"/dev/null", "/dev/tty"},
        {"fifo", "absent"},
    };
    for (const Case& c : cases) {
        // symlink() refuses a name that exists, so the links of the previous row go first. In the
        // first round there is nothing to remove, and the result is ignored.
        for (const char* name : {"nsreg.dat", "mozregistry.dat"}) ::unlink((dir + "/" + name).c_str());
        ASSERT_EQ(::symlink(c.nsreg, (dir + "/nsreg.dat").c_str()), 0);
        ASSERT_EQ(::symlink(c.mozregistry, (dir + "/mozregistry.dat").c_str()), 0);
        ToolRun run;
        run.words = {"proxy"};
        run.directory = dir;
        // A tool that hangs on one of the files then fails the test instead of stalling the whole
        // run.
        run.timeoutSeconds = 30;
        run.environment = {"QUORIN_USER_REG=" + dir + "/user.reg", "QUORIN_MACHINE_REG=" + dir + "/fifo",
                           "QUORIN_WINDIR=" + dir, "LC_ALL=", "LC_MESSAGES=", "LANG=en_US.UTF-8"};
        ToolResult result = runTool(run);
        ASSERT_EQ(result.status, 0) << c.nsreg << " " << c.mozregistry << "\n" << result.err;
        for (const char* line : {"kind       0x0001 (direct)\n", "source     fallback\n",
                                 "           Netscape: nothing\n"})
            EXPECT_TRUE(contains(result.out, line)) << line << "\n" << result.out;
    }
}

TEST(ToolDemo, RunsEveryStepOverLoopback) {
    ToolResult result = runTool({"demo"});
    ASSERT_EQ(result.status, 0) << result.out << result.err;
    // The parts follow the demo's steps: a full answer, a closed connection, a range request with
    // its 206, and a 304. Each is looked for by itself, so their order is not checked.
    for (const char* part : {"answered 200 OK, ", ", then closed the connection", "Range: bytes=",
                             "answered 206 Partial Content", "answered 304 Not Modified",
                             "(the same as the served file)", "Example Domain",
                             "demo: every step behaved as expected"}) {
        EXPECT_TRUE(contains(result.out, part)) << part << "\n" << result.out;
    }
}

}  // namespace
