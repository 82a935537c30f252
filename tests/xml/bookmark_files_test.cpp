// Bookmark files as browsers write them (Netscape 4 in code page 1252 with CR LF, Firefox in UTF-8
// with data: icons), read by a client-style reader into an outline; the same outline whatever the
// source's read sizes; long icons joined from their pieces.
#include <gtest/gtest.h>

#include <string>

#include "tests/xml/bookmark_outline.h"
#include "tests/xml/xml_test_support.h"

namespace quorin {
namespace {

using xmltest::BookmarkOutline;
using xmltest::readFixture;
using xmltest::StringSource;

// A failed parse is reported with EXPECT_TRUE, which does not stop the test, so the partial
// outline is still compared and shows how far the reader got. The step sets the source's read
// size; callers that leave it out get 0.
std::string outlineOf(const std::string& bytes, EncodingId id, size_t step = 0) {
    StringSource source(bytes, step);
    BookmarkOutline reader(source, id);
    EXPECT_TRUE(reader.parse());
    return reader.outline;
}

// The outline is UTF-8 although the fixture is code page 1252, so its byte E9 appears here as C3
// A9. Items inside the outermost DL are not indented, and each further DL adds two spaces. FOLDED
// has no "=" because the attribute came without a value. The literal is split before "5" because a
// hex escape takes every hex digit that follows, and "\xA05" would be read as one character.
const char kNetscapeOutline[] =
    "title \"Bookmarks for Jane Doe\"\n"
    "heading \"Bookmarks for Jane Doe\"\n"
    "folder \"Personal Toolbar Folder\" FOLDED ADD_DATE=951058217\n"
    "description \"Add bookmarks to this folder to see them displayed on the Personal Toolbar\"\n"
    "  link \"Netscape\" HREF=http://home.netscape.com/ ADD_DATE=951058217 LAST_VISIT=951058311 "
    "LAST_MODIFIED=951058217\n"
    "  link \"Search & Find\" HREF=http://search.example.com/?q=xml&lang=de ADD_DATE=951058220 "
    "LAST_VISIT=0 LAST_MODIFIED=951058220\n"
    "separator\n"
    "folder \"Caf\xC3\xA9s & Bars\" ADD_DATE=951058300\n"
    "  link \"M\xC3\xBCller's Caf\xC3\xA9 \xE2\x82\xAC menu\" HREF=http://www.example.org/m%FCller.html "
    "ADD_DATE=951058301 LAST_VISIT=951058400 LAST_MODIFIED=951058301\n"
    "  description \"Opening hours <9>\xC2\xA0to\xC2\xA0" "5\"\n"
    "  link \"Mail Jane\" HREF=mailto:jane@example.com ADD_DATE=951058350 LAST_VISIT=0 LAST_MODIFIED=951058350\n"
    "link \"mozilla.org\" HREF=http://www.mozilla.org/ ADD_DATE=951058400 LAST_VISIT=951058401 "
    "LAST_MODIFIED=951058400\n";

// Values that start with "data:" are cut after the comma and followed by the length of the whole
// value: 494 bytes are the 22 of "data:image/png;base64," and 472 of data. Other values, such as
// ICON_URI, are printed in full. Quotes inside a title are not escaped.
const char kFirefoxOutline[] =
    "title \"Bookmarks\"\n"
    "heading \"Bookmarks Menu\"\n"
    "link \"Getting Started\" HREF=https://www.mozilla.org/en-US/firefox/central/ ADD_DATE=1692170401 "
    "LAST_MODIFIED=1692170401 ICON_URI=https://www.mozilla.org/favicon.ico ICON=data:image/png;base64,(494 bytes)\n"
    "folder \"Bookmarks Toolbar\" ADD_DATE=1692170401 LAST_MODIFIED=1700000000 PERSONAL_TOOLBAR_FOLDER=true\n"
    "  link \"Tom & Jerry's \"Guide\" <2023>\" HREF=https://example.com/search?q=a&b=%22c%22 "
    "ADD_DATE=1692170500 LAST_MODIFIED=1692170500 TAGS=xml,test\n"
    "  folder \"\xE6\x97\xA5\xE6\x9C\xAC\xE8\xAA\x9E\xE3\x81\xAE\xE3\x83\x95\xE3\x82\xA9\xE3\x83\xAB\xE3\x83\x80\" "
    "ADD_DATE=1692170600 LAST_MODIFIED=1692170700\n"
    "    link \"\xE3\x82\x88\xE3\x81\x86\xE3\x81\x93\xE3\x81\x9D \xE2\x80\x94 \xCE\x95\xCE\xBB\xCE\xBB\xCE\xB7\xCE\xBD"
    "\xCE\xB9\xCE\xBA\xCE\xAC \xF0\x9F\x98\x80\" HREF=https://ja.example.jp/%E6%97%A5%E6%9C%AC "
    "ADD_DATE=1692170601 LAST_MODIFIED=1692170601 ICON=data:image/png;base64,(494 bytes)\n"
    "    description \"A description that runs to the end of its line & no further\"\n"
    "  link \"Bookmarklet\" HREF=javascript:void(window.open('https://example.com/?u='+encodeURIComponent("
    "location.href))) ADD_DATE=1692170800\n"
    "separator\n"
    "link \"Recent Tags\" HREF=place:sort=8&maxResults=10 ADD_DATE=1692170900\n";

TEST(BookmarkFiles, Netscape4InCodePage1252) {
    std::string bytes = readFixture("bookmarks-netscape.htm");
    // Descriptions run to the end of their line, so the line ends matter here. A checkout that
    // turned CR LF into LF would leave that case untested, hence the stop.
    ASSERT_NE(bytes.find("\r\n"), std::string::npos) << "the fixture has Windows line ends";
    EXPECT_EQ(outlineOf(bytes, 1252), kNetscapeOutline);
    // With a step of 1, CR and LF arrive in separate reads.
    for (size_t step : {1u, 3u, 7u}) EXPECT_EQ(outlineOf(bytes, 1252, step), kNetscapeOutline) << step;
}

TEST(BookmarkFiles, FirefoxInUtf8WithIcons) {
    std::string bytes = readFixture("bookmarks-firefox.html");
    EXPECT_EQ(outlineOf(bytes, EncodingUtf8), kFirefoxOutline);
    // Steps of 1 and 2 cut through the three-byte Japanese characters and the four-byte emoji, so
    // the decoder has to carry partial sequences from one read to the next.
    for (size_t step : {1u, 2u, 5u}) EXPECT_EQ(outlineOf(bytes, EncodingUtf8, step), kFirefoxOutline) << step;
}

// A lost or repeated piece changes the length shown: 22 bytes of prefix and 10000 of data give
// 10022. The title is compared in full, all 5000 characters.
TEST(BookmarkFiles, LongIconsAreJoinedFromTheirPieces) {
    std::string icon = "data:image/png;base64," + std::string(10000, 'A');
    std::string bytes = "<DL><p>\n<DT><A HREF=\"x\" ICON=\"" + icon + "\">" + std::string(5000, 't') + "</A>\n</DL>";
    EXPECT_EQ(outlineOf(bytes, EncodingUtf8),
              "link \"" + std::string(5000, 't') + "\" HREF=x ICON=data:image/png;base64,(10022 bytes)\n");
}

}  // namespace
}  // namespace quorin
