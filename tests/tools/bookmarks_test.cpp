// quorin-tool bookmarks: a Netscape bookmark file with nested folders, entities, a non-ASCII title
// and missing dates in both printed forms; how the encoding is chosen; the user's own file found
// through Netscape settings prepared in a temporary directory; and the failures.
#include <gtest/gtest.h>

#include <algorithm>

#include "tests/http/nginx_fixture.h"
#include "tests/tools/tool_runner.h"

using namespace quorin::fixtures;

namespace {

// Ends in a slash, so the tests append bare file names to it.
const std::string Data = std::string(QUORIN_TEST_DATA_DIR) + "/tools/data/";

// The environment of a user without any Netscape settings, with the variables of `replaced`.
std::vector<std::string> settingsIn(const TemporaryDirectory& home, const std::vector<std::string>& replaced) {
    // None of the tests creates none.reg, so a variable left at its default leads to no registry
    // file. All three are set so that the result does not depend on settings of the machine
    // running the tests.
    std::vector<std::string> environment = {"QUORIN_WINDIR=" + home.path() + "/windows",
                                            "QUORIN_USER_REG=" + home.path() + "/none.reg",
                                            "QUORIN_MACHINE_REG=" + home.path() + "/none.reg"};
    for (std::string& variable : environment) {
        for (const std::string& replacement : replaced) {
            // Compares the whole names before the equals signs, so the value plays no part. A
            // replacement takes the place of the default; one whose name is not among the three is
            // ignored, not appended.
            if (replacement.compare(0, replacement.find('='), variable, 0, variable.find('=')) == 0) {
                variable = replacement;
            }
        }
    }
    return environment;
}

// Both forms carry the same five bookmarks in file order. In plain text the tab-separated columns
// are folder path, title, address and date.
TEST(BookmarksTool, ListsEveryBookmarkInBothForms) {
    // Dates: 990997387 s is 2001-05-27 21:03:07 UTC, 1000000000 s 2001-09-09 01:46:40, 1234567890 s
    // 2009-02-13 23:31:30. "&mdash;" and "&nbsp;" are HTML's, "&unknown;" stays as written.
    const std::string nbsp = "\xC2\xA0";
    // An empty first column means the bookmark is in no folder. Folder names are joined by
    // slashes, so the slash inside Local/City is written with a backslash to keep it apart from a
    // separator. A missing date is a dash.
    const std::string plain =
        "\tExample & Co\thttp://www.example.com/\t2001-05-27T21:03:07Z\n"
        "News & Weather\tLe Monde \xE2\x80\x94 Caf\xC3\xA9\thttp://news.example.org/world?a=1&b=2\t2001-09-09T01:46:40Z\n"
        "News & Weather/Local\\/City\tWeather today\thttps://weather.example.net/\t2009-02-13T23:31:30Z\n"
        "News & Weather\tFiles" + nbsp + "&" + nbsp + "more &unknown;\tftp://files.example.com/pub/\t-\n"
        "\tBack at the top\thttp://example.com/after\t-\n";
    // The folders form an array here, so Local/City needs no escape, and a missing date is null
    // rather than a dash.
    const std::string json =
        "[\n"
        "  {\"folder\": [], \"title\": \"Example & Co\", \"url\": \"http://www.example.com/\", \"added\": "
        "\"2001-05-27T21:03:07Z\"},\n"
        "  {\"folder\": [\"News & Weather\"], \"title\": \"Le Monde \xE2\x80\x94 Caf\xC3\xA9\", \"url\": "
        "\"http://news.example.org/world?a=1&b=2\", \"added\": \"2001-09-09T01:46:40Z\"},\n"
        "  {\"folder\": [\"News & Weather\", \"Local/City\"], \"title\": \"Weather today\", \"url\": "
        "\"https://weather.example.net/\", \"added\": \"2009-02-13T23:31:30Z\"},\n"
        "  {\"folder\": [\"News & Weather\"], \"title\": \"Files" + nbsp + "&" + nbsp + "more &unknown;\", \"url\": "
        "\"ftp://files.example.com/pub/\", \"added\": null},\n"
        "  {\"folder\": [], \"title\": \"Back at the top\", \"url\": \"http://example.com/after\", \"added\": null}\n"
        "]\n";
    for (bool asJson : {false, true}) {
        std::vector<std::string> words = {"bookmarks", Data + "bookmarks.html"};
        if (asJson) words.push_back("--json");
        ToolResult result = runTool(words);
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, asJson ? json : plain);
    }
}

// What scripts do with the list: JSON that parses, dates that Python's datetime reads.
TEST(BookmarksTool, JsonAndDatesParseInPython) {
    // Tries the very call the test depends on: older Python versions raise an error on the
    // trailing Z, which gives a non-zero status just as a missing python3 does. Either way the
    // test is skipped, not failed.
    if (runShell("python3 -c 'import datetime; datetime.datetime.fromisoformat(\"2002-01-01T00:00:00Z\")'").status != 0) {
        GTEST_SKIP() << "no python3 of 3.11 or later";
    }
    TemporaryDirectory work("quorin-tool-bookmarks-json");
    ToolResult result = runTool({"bookmarks", Data + "bookmarks.html", "--json"});
    ASSERT_EQ(result.status, 0) << result.err;
    work.writeFile("list.json", result.out);
    // Runs in the work directory because the script opens list.json by its bare name. The
    // expression with "and" passes a null date through, which prints None, instead of handing it
    // to fromisoformat.
    ToolResult parsed = runShell(
        "python3 -c 'import json, datetime\n"
        "for b in json.load(open(\"list.json\")):\n"
        "    print(b[\"added\"] and datetime.datetime.fromisoformat(b[\"added\"]).timestamp())'",
        work.path());
    EXPECT_EQ(parsed.status, 0) << parsed.out;
    // The Z makes each datetime aware of its zone, so timestamp() gives the original seconds
    // whatever the local time zone is.
    EXPECT_EQ(parsed.out, "990997387.0\n1000000000.0\n1234567890.0\nNone\nNone\n");
}

// Puts the byte order mark FF FE first and follows each byte with a zero, so "C" becomes 43 00.
// This is right for ASCII only, which is why the UTF-16 case uses the title Cafe without an
// accent.
std::string utf16le(const std::string& ascii) {
    std::string out = "\xFF\xFE";
    // The zero is added as a character; as a string literal it would count as empty and add
    // nothing.
    for (char c : ascii) out += std::string(1, c) + '\0';
    return out;
}

// The cases fix the order of precedence: a byte order mark beats a META, --encoding beats a META,
// and with none of these, or with a META naming an unknown charset, the ANSI code page applies.
TEST(BookmarksTool, ChoosesTheEncodingByMarkMetaOrOption) {
    // Under the tests' locale the ANSI code page is 1252.
    const std::string entry = "<DL><p><DT><A HREF=\"http://cafe.example/\">";
    struct Case {
        const char* what;
        std::string bytes;
        std::vector<std::string> options;
        // The expected title as the tool prints it, always in UTF-8 whatever the input encoding.
        std::string title;
    };
    // The accented letter shows which decoding was used. Byte E9 read as 1252 is printed as C3 A9.
    // In the case where --encoding overrides the META, the bytes C3 A9 are read as two separate
    // 1252 characters and come out as four bytes, C3 83 C2 A9.
    const std::vector<Case> cases = {
        {"no mark, no META: ANSI", entry + "Caf\xE9</A></DL>", {}, "Caf\xC3\xA9"},
        {"META charset in CONTENT",
         "<META HTTP-EQUIV=\"Content-Type\" CONTENT=\"text/html; charset=UTF-8\">" + entry + "Caf\xC3\xA9</A>", {},
         "Caf\xC3\xA9"},
        {"META CHARSET attribute", "<meta charset='utf-8'>" + entry + "Caf\xC3\xA9</A>", {}, "Caf\xC3\xA9"},
        {"META naming an unknown charset", "<META CHARSET=\"x-unknown\">" + entry + "Caf\xE9</A>", {}, "Caf\xC3\xA9"},
        {"UTF-8 mark", "\xEF\xBB\xBF" + entry + "Caf\xC3\xA9</A>", {}, "Caf\xC3\xA9"},
        {"UTF-16 mark wins over a META", utf16le("<META CHARSET=\"windows-1252\">" + entry + "Cafe</A>"), {}, "Cafe"},
        {"--encoding wins over a META", "<META CHARSET=\"utf-8\">" + entry + "Caf\xC3\xA9</A>",
         {"--encoding", "windows-1252"}, "Caf\xC3\x83\xC2\xA9"},
        {"--encoding without a META", entry + "Caf\xC3\xA9</A>", {"--encoding=utf-8"}, "Caf\xC3\xA9"},
    };
    TemporaryDirectory work("quorin-tool-bookmarks");
    for (const Case& c : cases) {
        std::vector<std::string> words = {"bookmarks", work.writeFile("b.html", c.bytes)};
        words.insert(words.end(), c.options.begin(), c.options.end());
        ToolResult result = runTool(words);
        EXPECT_EQ(result.status, 0) << c.what << "\n" << result.err;
        // The entry has no folder and no ADD_DATE, so the first column is empty and the last is a
        // dash; only the title varies.
        EXPECT_EQ(result.out, "\t" + c.title + "\thttp://cafe.example/\t-\n") << c.what;
    }
}

// A date that cannot be used costs only the date: the bookmark is still listed and the status
// stays 0.
TEST(BookmarksTool, AddDateIsSecondsSince1970) {
    // 253402300799 is the last second of year 9999 and one more gives a dash. Zero counts as no
    // date, and 12x is refused as a whole instead of being read as 12.
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"990997387", "2001-05-27T21:03:07Z"},
        {"1", "1970-01-01T00:00:01Z"},
        {"253402300799", "9999-12-31T23:59:59Z"},
        {"253402300800", "-"},              // after 9999
        {"99999999999999999999999", "-"},   // more than 64 bits
        {"0", "-"},
        {"12x", "-"},
        {"-5", "-"},
        {"", "-"},
    };
    TemporaryDirectory work("quorin-tool-bookmarks-dates");
    for (const auto& c : cases) {
        std::string file = work.writeFile("b.html", "<DT><A HREF=\"http://d.example/\" ADD_DATE=\"" + c.first + "\">d</A>");
        ToolResult result = runTool({"bookmarks", file});
        EXPECT_EQ(result.status, 0) << result.err;
        EXPECT_EQ(result.out, "\td\thttp://d.example/\t" + c.second + "\n") << c.first;
    }
}

// Two routes lead to the same file. The user's registry can name it directly under File Location,
// or the machine's registry names the current user, whose DirRoot is the folder that holds
// BOOKMARK.HTM.
TEST(BookmarksTool, FindsTheUsersFileThroughTheNetscapeSettings) {
    TemporaryDirectory home("quorin-tool-bookmarks-home");
    std::string file = home.writeFile("profiles/anna/BOOKMARK.HTM",
                                      "<DL><DT><A HREF=\"http://anna.example/\" ADD_DATE=\"990997387\">Anna's</A></DL>");
    // Writing this file makes the windows directory exist, so the search meets a real directory
    // with nothing useful in it.
    home.writeFile("windows/readme", "no registry files here");
    std::string navigator =
        "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\Netscape\\Netscape Navigator\\Bookmark List]\r\n"
        "\"File Location\"=\"" + file + "\"\r\n";
    // Takes two steps to resolve: CurrentUser gives anna, and the key of that name under Users
    // gives the profile directory. The file name itself does not appear in these settings.
    std::string users =
        "REGEDIT4\r\n\r\n[HKEY_LOCAL_MACHINE\\Software\\Netscape\\Netscape Navigator\\Users]\r\n"
        "\"CurrentUser\"=\"anna\"\r\n\r\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Netscape\\Netscape Navigator\\Users\\anna]\r\n"
        "\"DirRoot\"=\"" + home.path() + "/profiles/anna\"\r\n";
    const std::string listed = "\tAnna's\thttp://anna.example/\t2001-05-27T21:03:07Z\n";
    struct Case {
        const char* what;
        std::vector<std::string> environment;
        int status;
        std::string out;
    };
    // Each successful case replaces just one variable, so the other route finds nothing and cannot
    // hide a failure.
    const std::vector<Case> cases = {
        {"the Netscape 4 key names the file",
         settingsIn(home, {"QUORIN_USER_REG=" + home.writeFile("navigator.reg", navigator)}), 0, listed},
        {"the current user's profile holds BOOKMARK.HTM",
         settingsIn(home, {"QUORIN_MACHINE_REG=" + home.writeFile("users.reg", users)}), 0, listed},
        {"no settings at all", settingsIn(home, {}), 1, ""},
    };
    for (const Case& c : cases) {
        ToolRun run;
        // No file argument is given, which is what makes the tool search the settings.
        run.words = {"bookmarks"};
        run.environment = c.environment;
        ToolResult result = runTool(run);
        EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.err;
        EXPECT_EQ(result.out, c.out) << c.what;
        if (c.status != 0) EXPECT_TRUE(contains(result.err, "no bookmark file found")) << result.err;
    }
}

// Folders nested `depth` deep, each named `name` and holding one bookmark before its subfolder.
std::string nestedFolders(unsigned depth, const std::string& name) {
    std::string file = "<DL><p>\n";
    // Each round opens a folder and its list and leaves both open, so the next round's folder lies
    // inside it. The deepest bookmark therefore comes last in the file.
    for (unsigned i = 0; i < depth; ++i) {
        file += "<DT><H3>" + name + "</H3>\n<DL><p>\n<DT><A HREF=\"http://x.example/\">t</A>\n";
    }
    // Closes one list more than there are folders, for the outermost one: depth 2 opens three
    // lists and closes three.
    for (unsigned i = 0; i <= depth; ++i) file += "</DL><p>\n";
    return file;
}

TEST(BookmarksTool, FolderPathsWithinTheLimitsAndBeyondThem) {
    // Every bookmark prints its whole folder path, so a deep tree would print in proportion to the
    // depth times the bookmarks: 100 levels and a path of 4096 bytes are the limits.
    std::string hundred;
    // Builds f/f/.../f with 100 names and 99 slashes, the folder column expected for the deepest
    // bookmark.
    for (int i = 0; i < 100; ++i) hundred += (i ? "/" : "") + std::string("f");
    // Two of these names and the slash between them make 2048 + 1 + 2048 = 4097 bytes, one over
    // the limit. With one letter less in each, the path is 2047 + 1 + 2047 = 4095 bytes and still
    // passes.
    const std::string long2048(2048, 'n');
    struct Case {
        const char* what;
        std::string bytes;
        int status;
        size_t lines;
        std::string lastLine;  // of standard output when status is 0, else a part of standard error
    };
    // The cases stand on either side of each limit. In the last one the outer folder has no name,
    // yet the path is /a and not a, so the bookmark does not seem to lie in a top-level folder
    // named a.
    const std::vector<Case> cases = {
        {"100 levels", nestedFolders(100, "f"), 0, 100, hundred + "\tt\thttp://x.example/\t-"},
        {"101 levels", nestedFolders(101, "f"), 1, 0, "folders nested more than 100 deep; nothing is listed"},
        {"8,000 levels", nestedFolders(8000, "f"), 1, 0, "folders nested more than 100 deep"},
        {"a path of 4095 bytes", nestedFolders(2, long2048.substr(1)), 0, 2,
         long2048.substr(1) + "/" + long2048.substr(1) + "\tt\thttp://x.example/\t-"},
        {"a path of 4097 bytes", nestedFolders(2, long2048), 1, 0, "a folder path longer than 4096 bytes"},
        {"an empty folder name keeps its separator",
         "<DL><DT><H3></H3><DL><DT><H3>a</H3><DL><DT><A HREF=\"http://x.example/\">t</A></DL></DL></DL>", 0, 1,
         "/a\tt\thttp://x.example/\t-"},
    };
    TemporaryDirectory work("quorin-tool-bookmarks-nesting");
    for (const Case& c : cases) {
        ToolResult result = runTool({"bookmarks", work.writeFile("nested.html", c.bytes)});
        EXPECT_EQ(result.status, c.status) << c.what << "\n" << result.err;
        if (c.status != 0) {
            EXPECT_TRUE(contains(result.err, "quorin-tool bookmarks: " + c.lastLine)) << c.what << "\n" << result.err;
            // Going over a limit rejects the whole file: bookmarks in the shallower folders must
            // not be printed either.
            EXPECT_EQ(result.out, "") << c.what;
            continue;
        }
        size_t lines = static_cast<size_t>(std::count(result.out.begin(), result.out.end(), '\n'));
        EXPECT_EQ(lines, c.lines) << c.what;
        // Drops the final newline first; otherwise the search for the last newline would find that
        // one and leave an empty line.
        std::string last = result.out.substr(0, result.out.size() - 1);
        // With a single line there is no newline left to find, and the text is taken from its
        // start.
        last = last.substr(last.rfind('\n') == std::string::npos ? 0 : last.rfind('\n') + 1);
        EXPECT_EQ(last, c.lastLine) << c.what;
    }
}

// A dash in place of the file name makes the tool read the bookmarks from standard input.
TEST(BookmarksTool, ReadsStandardInputAndCountsLinesFromOne) {
    ToolRun run;
    run.words = {"bookmarks", "-"};
    run.input = "<DL><DT><A HREF=\"http://a.example/\" ADD_DATE=\"1\">a</A></DL>";
    ToolResult listed = runTool(run);
    EXPECT_EQ(listed.status, 0) << listed.err;
    EXPECT_EQ(listed.out, "\ta\thttp://a.example/\t1970-01-01T00:00:01Z\n");
    // The third line opens a comment with one dash where two are needed, so the reported line
    // number shows that counting starts at 1.
    run.input = "<DL>\n<DT><A HREF=\"http://a.example/\">a</A>\n<!-x\n</DL>";
    ToolResult broken = runTool(run);
    EXPECT_EQ(broken.status, 1);
    EXPECT_TRUE(contains(broken.err, "XML Syntax error at line 3: expected '-'")) << broken.err;
}

// Status 1 stands for a file that cannot be opened or decoded, status 2 for a wrong command line.
TEST(BookmarksTool, FailuresAndWrongCommandLines) {
    TemporaryDirectory work("quorin-tool-bookmarks-errors");
    // In UTF-8 the byte E9 announces two continuation bytes, and the letter s after it is not one,
    // so decoding has to fail.
    std::string windows1252 = Data + "ansi-bookmarks.html";  // "Caf\xE9s": no UTF-8
    std::string good = Data + "bookmarks.html";
    struct Case {
        std::vector<std::string> words;
        int status;
        const char* err;
    };
    const std::vector<Case> cases = {
        {{"bookmarks", work.path() + "/missing.html"}, 1, "error 0xE1010002: Cannot open file"},
        {{"bookmarks", windows1252, "--encoding", "utf-8"}, 1, "error 0xE1000002: Invalid UTF-8 character sequence"},
        {{"bookmarks", good, good}, 2, "usage: quorin-tool bookmarks"},
        {{"bookmarks", good, "--xml"}, 2, "unknown option --xml"},
        {{"bookmarks", good, "--encoding", "klingon"}, 2, "unknown encoding 'klingon'"},
        {{"bookmarks", good, "--encoding"}, 2, "--encoding needs a value"},
    };
    for (const Case& c : cases) {
        ToolResult result = runTool(c.words);
        EXPECT_EQ(result.status, c.status) << c.words.back() << "\n" << result.err;
        EXPECT_TRUE(contains(result.err, c.err)) << result.err;
        // Nothing may reach standard output on failure, so a script never takes a partial list for
        // a complete one.
        EXPECT_EQ(result.out, "");
    }
}

}  // namespace
