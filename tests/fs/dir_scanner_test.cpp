// DirScanner: switches, attribute masks, subdirectories, and what it does with names that do not
// exist or cannot be formed.
#include "quorin/fs/dir_scanner.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <set>
#include <string>
#include <utility>
#include <vector>

#if !defined(_WIN32)
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "quorin/errors/message_codes.h"
#include "tests/fs/fs_test_support.h"

namespace quorin {
namespace {

using testing::FileApiScope;
using testing::TempDirectory;
using testing::wide;
using testing::writeFile;
namespace fs = testing::fs;

// Records what the scanner reports, as paths relative to `root` with '/' between components.
class RecordingScanner : public DirScanner {
public:
    // The root is kept with a separator at its end, so the prefix test in relative() matches whole
    // components only and what is left starts with a name.
    explicit RecordingScanner(const std::u16string& root) : root_(root + PathSeparator) {}

    // The path is turned into a string of its own during the callback, so a record does not depend
    // on the scanner's path buffer, which changes as the scan goes on.
    void onFile(const char16_t* path) override { files.push_back(relative(path)); }
    void onError(const char16_t* path, u32 error) override { errors.emplace_back(relative(path), error); }

    // Feeds the switches, then scans `name`. (Names go to scan rather than addArgument: a POSIX
    // absolute name begins with '/', which addArgument takes for a switch.)
    void run(std::initializer_list<const char16_t*> switches, const std::u16string& name) {
        // The switches go first because the scan works with the masks and options they leave
        // behind. They also stay in force for later runs on the same scanner.
        for (const char16_t* argument : switches) EXPECT_TRUE(addArgument(argument));
        scan(name.c_str());
    }

    std::vector<std::string> files;
    std::vector<std::pair<std::string, u32>> errors;

private:
    // A path outside the root is kept whole, so it shows up in a failed comparison instead of
    // being mistaken for a relative name. Units are narrowed one by one, which is enough for the
    // ASCII names used in this fixture.
    std::string relative(const char16_t* path) const {
        std::u16string text(path);
        if (text.compare(0, root_.size(), root_) == 0) text = text.substr(root_.size());
        std::string result;
        for (char16_t unit : text) result += unit == PathSeparator ? '/' : static_cast<char>(unit);
        return result;
    }

    std::u16string root_;
};

// A set drops both order and duplicates. Tests that care about either must look at the vector as
// well.
std::set<std::string> asSet(const std::vector<std::string>& files) {
    return std::set<std::string>(files.begin(), files.end());
}

// Every test gets a fresh tree with files at three depths, since gtest builds a new fixture object
// for each one.
class DirScan : public ::testing::Test {
protected:
    void SetUp() override {
        for (const char* file : {"a.txt", "b.TXT", "c.dat", ".hidden.txt", "ro.txt", "sub/d.txt",
                                 "sub/deep/e.txt", "sub2/f.txt", "sub2/g.dat"}) {
            // The parents have to exist before the file can be written; for sub/deep/e.txt this
            // creates sub/deep below the sub that already exists.
            fs::create_directories((dir_ / file).parent_path());
            writeFile(dir_ / file, "x");
        }
        // Taking away all write bits is what gives ro.txt its read-only attribute. It must come
        // after the file has been written.
        fs::permissions(dir_ / "ro.txt", fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                        fs::perm_options::remove);
    }

    // The argument naming `relative` inside the fixture's directory.
    std::u16string in(const std::string& relative) { return wide(dir_ / relative); }

    TempDirectory dir_;
};

// The masks hold Win32 attribute bits and start at 0xA0 (normal 0x80, archive 0x20). "/ah" adds
// hidden, 0xA0 | 0x02 = 0xA2, while "/a-h" puts the 0x02 into the exclude mask and leaves the
// include mask alone. A rejected switch changes nothing.
TEST_F(DirScan, SwitchesAndTheirMasks) {
    struct Case {
        const char16_t* argument;
        bool accepted;
        u32 include, exclude, options;
    } const cases[] = {
        {u"/s", true, 0xA0, 0, 1},
        {u"/S", true, 0xA0, 0, 1},
        {u"/sx", false, 0xA0, 0, 0},
        {u"/x", false, 0xA0, 0, 0},
        {u"/", false, 0xA0, 0, 0},
        {u"/a", true, 0xA0, 0, 0},
        {u"/a-", true, 0xA0, 0, 0},
        {u"/ah", true, 0xA2, 0, 0},
        {u"/AHR", true, 0xA2, 0, 0},  // only the first letter counts
        {u"/ar", true, 0xA1, 0, 0},
        {u"/as", true, 0xA4, 0, 0},
        {u"/aa", true, 0xA0, 0, 0},
        {u"/a-h", true, 0xA0, 0x02, 0},
        {u"/a-R", true, 0xA0, 0x01, 0},
        {u"/a-s", true, 0xA0, 0x04, 0},
        {u"/a-a", true, 0xA0, 0x20, 0},
        {u"/az", false, 0xA0, 0, 0},
        {u"/a-z", false, 0xA0, 0, 0},
    };
    // A new scanner per case keeps the bits of one switch from showing up in the next.
    for (const Case& c : cases) {
        RecordingScanner scanner(wide(dir_.root()));
        EXPECT_EQ(scanner.addArgument(c.argument), c.accepted) << testing::narrow(fs::path(c.argument));
        EXPECT_EQ(scanner.includeMask, c.include) << testing::narrow(fs::path(c.argument));
        EXPECT_EQ(scanner.excludeMask, c.exclude) << testing::narrow(fs::path(c.argument));
        EXPECT_EQ(scanner.options, c.options) << testing::narrow(fs::path(c.argument));
        // A switch must not start a scan, and a rejected one such as "/x" must not be taken for a
        // file name.
        EXPECT_TRUE(scanner.files.empty());
    }

    RecordingScanner scanner(wide(dir_.root()));
    for (const char16_t* argument : {u"/ah", u"/a-r", u"/ar", u"/a-h"}) scanner.addArgument(argument);
    // Include: 0xA0 | 0x02 | 0x01 = 0xA3. Exclude: 0x01 | 0x02 = 0x03. Naming an attribute for one
    // mask does not clear it from the other.
    EXPECT_EQ(scanner.includeMask, 0xA3u);  // masks only accumulate
    EXPECT_EQ(scanner.excludeMask, 0x03u);
}

// The exclude mask wins over the include mask: ro.txt has the archive bit that the default mask
// asks for, yet "/a-r" drops it. Patterns ignore case, so "*.txt" finds b.TXT, and "?" stands for
// one character, so "?.txt" leaves ro.txt out.
TEST_F(DirScan, ReportsMatchingFilesByAttribute) {
    struct Case {
        std::initializer_list<const char16_t*> switches;
        std::string pattern;
        std::set<std::string> expected;
    } const cases[] = {
        {{}, "*.txt", {"a.txt", "b.TXT", ".hidden.txt", "ro.txt"}},
        {{u"/a-h"}, "*.txt", {"a.txt", "b.TXT", "ro.txt"}},
        {{u"/a-r"}, "*.txt", {"a.txt", "b.TXT", ".hidden.txt"}},
        {{u"/a-r", u"/a-h"}, "*.*", {"a.txt", "b.TXT", "c.dat"}},
        {{u"/a-a"}, "*.txt", {}},
        {{}, "?.txt", {"a.txt", "b.TXT"}},
        {{}, "sub", {"sub/d.txt"}},  // a directory's own files
        {{u"/s"}, "*.dat", {"c.dat", "sub2/g.dat"}},
        {{u"/s"}, "sub", {"sub/d.txt", "sub/deep/e.txt"}},
    };
    for (const Case& c : cases) {
        RecordingScanner scanner(wide(dir_.root()));
        scanner.run(c.switches, in(c.pattern));
        EXPECT_EQ(asSet(scanner.files), c.expected) << c.pattern;
        EXPECT_EQ(scanner.files.size(), c.expected.size()) << c.pattern;  // each once
        EXPECT_TRUE(scanner.errors.empty()) << c.pattern;
    }
}

TEST_F(DirScan, DescendsDepthFirstWithEachDirectorysFilesFirst) {
    for (bool wideApi : {true, false}) {
        // The scope lives for one pass of the loop, so the scanner is built and run entirely under
        // one of the two file APIs.
        FileApiScope scope(wideApi);
        RecordingScanner scanner(wide(dir_.root()));
        scanner.run({u"/s", u"/a-h"}, in("*.txt"));
        EXPECT_EQ(asSet(scanner.files),
                  (std::set<std::string>{"a.txt", "b.TXT", "ro.txt", "sub/d.txt", "sub/deep/e.txt", "sub2/f.txt"}));
        const std::vector<std::string>& files = scanner.files;
        // Gives the position of a file in the report; a file that was not reported gets
        // files.size(), past every real position.
        auto at = [&](const std::string& file) { return std::find(files.begin(), files.end(), file) - files.begin(); };
        for (const char* top : {"a.txt", "b.TXT", "ro.txt"}) {
            EXPECT_LT(at(top), at("sub/d.txt"));
            EXPECT_LT(at(top), at("sub2/f.txt"));
        }
        EXPECT_LT(at("sub/d.txt"), at("sub/deep/e.txt"));
        // sub's subtree is one run: sub2 comes before or after all of it.
        EXPECT_EQ(std::abs(at("sub/d.txt") - at("sub/deep/e.txt")), 1);
    }
}

TEST_F(DirScan, ANameArgumentIsScannedAtOnce) {
    // The working directory belongs to the whole process, so it is put back at the end for the
    // tests that follow.
    fs::path saved = fs::current_path();
    fs::current_path(dir_.root());
    // The root is read back after the change, because relative names resolve against the system's
    // form of the directory, which can differ from dir_.root() when links are involved.
    RecordingScanner scanner(wide(fs::current_path()));
    EXPECT_TRUE(scanner.addArgument(u"/a-h"));
    EXPECT_TRUE(scanner.addArgument(u"*.txt"));
    EXPECT_EQ(asSet(scanner.files), (std::set<std::string>{"a.txt", "b.TXT", "ro.txt"}));
    EXPECT_TRUE(scanner.addArgument(u"c.dat"));
    // The recorder still holds the files of the first pattern, so the newest entry is the one to
    // check.
    EXPECT_EQ(scanner.files.back(), "c.dat");
    fs::current_path(saved);
}

TEST_F(DirScan, MissingNamesAndBadFolders) {
    RecordingScanner scanner(wide(dir_.root()));
    // A folder that exists but holds no match is not an error: neither callback runs.
    scanner.run({}, in("nothing.txt"));
    EXPECT_TRUE(scanner.files.empty());
    EXPECT_TRUE(scanner.errors.empty());

    scanner.run({}, in("nowhere/*.txt"));
    ASSERT_EQ(scanner.errors.size(), 1u);
    // The error names the full pattern that was asked for, not just the folder that is missing.
    EXPECT_EQ(scanner.errors[0].first, "nowhere/*.txt");
    EXPECT_EQ(scanner.errors[0].second, ERROR_PATH_NOT_FOUND);

    // The recorder only appends, so the earlier error has to go before the silent case can be
    // checked.
    scanner.errors.clear();
    scanner.run({u"/s"}, in("nowhere/*.txt"));  // with /s not reported
    EXPECT_TRUE(scanner.errors.empty());
    EXPECT_TRUE(scanner.files.empty());
}

TEST_F(DirScan, NamesThatCannotBeScanned) {
    RecordingScanner scanner(wide(dir_.root()));
    // A full path of 260 units or more is skipped without a word.
    scanner.run({}, in(std::string(300, 'y') + ".txt"));
    EXPECT_TRUE(scanner.files.empty());
    EXPECT_TRUE(scanner.errors.empty());

    // An empty name is raised as a SyncError from scan itself; it does not go through onError.
    SyncError error = testing::raised([&] { scanner.scan(u""); });
    EXPECT_EQ(error.code, MsgCannotScanPath);
}

TEST_F(DirScan, ANameEndingInASeparatorScansThatDirectory) {
    RecordingScanner scanner(wide(dir_.root()));
    // No wildcard is given, yet both the .txt and the .dat file are expected: the separator at the
    // end selects everything in the directory.
    scanner.run({u"/a-h"}, in("sub2") + PathSeparator);
    EXPECT_EQ(asSet(scanner.files), (std::set<std::string>{"sub2/f.txt", "sub2/g.dat"}));
}

TEST_F(DirScan, GrowsItsPathAsNeeded) {
    RecordingScanner scanner(wide(dir_.root()));
    EXPECT_EQ(scanner.capacity, 260u);
    std::u16string head(250, u'h'), tail(40, u't');
    // The second argument is the position to write at, and the result is the new length of the
    // path.
    EXPECT_EQ(scanner.appendToPath(head.c_str(), 0), 250u);
    EXPECT_EQ(scanner.capacity, 260u);
    // Writing 40 units at 245 replaces the last five of the 250 and gives 245 + 40 = 285, more
    // than the capacity of 260. The 245 units before that position must survive the growth.
    EXPECT_EQ(scanner.appendToPath(tail.c_str(), 245), 285u);
    EXPECT_EQ(scanner.capacity, 287u);  // the new length and two more
    EXPECT_EQ(std::u16string(scanner.path), std::u16string(245, u'h') + tail);
    // Appending an empty text at a position cuts the path there.
    EXPECT_EQ(scanner.appendToPath(u"", 3), 3u);
    EXPECT_EQ(std::u16string(scanner.path), u"hhh");
}

#if !defined(_WIN32)
// A file that is only read-only (a FIFO here: no archive attribute) takes /ar to be reported, and a
// loop of links under /s ends.
TEST_F(DirScan, IncludeMaskAndLinkLoops) {
    // Mode 0444 has no write bit, which makes the FIFO read-only.
    ASSERT_EQ(::mkfifo((dir_ / "pipe.txt").c_str(), 0444), 0);
    RecordingScanner fresh(wide(dir_.root()));
    // The default mask 0xA0 lacks the read-only bit 0x01, the only one this entry could match;
    // "/ar" makes it 0xA1.
    fresh.run({}, in("p*.txt"));
    EXPECT_TRUE(fresh.files.empty());
    RecordingScanner readOnly(wide(dir_.root()));
    readOnly.run({u"/ar"}, in("p*.txt"));
    EXPECT_EQ(readOnly.files, std::vector<std::string>{"pipe.txt"});

    // Two links back to the root double the number of possible paths at each level, so a scan that
    // followed them freely would not finish in reasonable time.
    ASSERT_EQ(::symlink(dir_.root().c_str(), (dir_ / "sub/loop").c_str()), 0);
    ASSERT_EQ(::symlink(dir_.root().c_str(), (dir_ / "sub/again").c_str()), 0);
    RecordingScanner scanner(wide(dir_.root()));
    scanner.run({u"/s"}, in("e.txt"));
    // Comparing the vector, not a set, also fails if the file is reported a second time through a
    // link.
    EXPECT_EQ(scanner.files, std::vector<std::string>{"sub/deep/e.txt"});
}
#endif

}  // namespace
}  // namespace quorin
