// Netscape and Mozilla discovery: the prefs.js path, registry files with their profiles (real files
// in a temporary directory), the Netscape 4 keys (written under a test key of HKEY_CURRENT_USER,
// natively into the POSIX registry, under Wine with the real registry API) and, natively, the
// whole search over the Windows directory ($QUORIN_WINDIR) and the fixed Netscape keys.
#include "quorin/proxy/netscape_profiles.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "quorin/fs/file_layer.h"
#include "tests/fs/fs_test_support.h"
#include "tests/proxy/registry_file_writer.h"
#include "tests/proxy/registry_fixture.h"
#if !defined(_WIN32)
#include "quorin/platform/posix/posix.h"
#include "tests/platform/environment.h"
#endif

namespace quorin {
namespace {

using testing::RegFileKey;
using testing::RegistryFileImage;
using testing::TempDirectory;
using testing::TestRegistry;
using testing::narrow;
using testing::writeFile;

// Kept as a string so that it can be chained with + between path parts; the expected paths then
// hold under either platform's separator.
const std::string Sep(1, static_cast<char>(PathSeparator));
const u32 AllWanted = WantProfileList | WantCurrentUser | WantBookmarkFile | WantProxy;

// The value goes in as it stands, so a text value must bring its own quotes while a number goes
// bare: pref("network.proxy.type", "0") gives user_pref("network.proxy.type", 0); and a newline.
std::string pref(const std::string& name, const std::string& value) {
    return "user_pref(\"" + name + "\", " + value + ");\n";
}

std::string httpProxyPrefs(const std::string& host, int port) {
    return pref("network.proxy.http", "\"" + host + "\"") + pref("network.proxy.http_port", std::to_string(port));
}

// The names of a profile list, sorted, joined by ';'.
std::string namesOf(const char* list) {
    // A missing list and an empty one must stay apart: null gives "<null>", a list without names
    // gives the empty string.
    if (!list) return "<null>";
    std::vector<std::string> names;
    // The list is a run of zero-terminated names closed by an empty name, as in "anna\0bert\0\0".
    // The step of strlen + 1 lands on the next name or on the closing zero, which ends the loop.
    for (const char* p = list; *p; p += std::strlen(p) + 1) names.push_back(p);
    // Sorting frees the expectations from the order in which a reader lists the names.
    std::sort(names.begin(), names.end());
    std::string joined;
    for (const std::string& name : names) joined += name + ";";
    return joined;
}

TEST(BuildPrefsPath, AddsASeparatorOnlyWhenTheDirectoryLacksOne) {
    char buffer[32];
    char* directoryEnd = nullptr;
    std::string directory = "C:" + Sep + "p";
    ASSERT_TRUE(buildPrefsPath(directory.c_str(), buffer, buffer + sizeof buffer, &directoryEnd));
    EXPECT_EQ(std::string(buffer), directory + Sep + "prefs.js");
    // directoryEnd points behind the separator, at the first letter of "prefs.js". The directory
    // has 4 characters, so that is offset 5; below, the 5 characters that already include the
    // separator lead to the same offset.
    EXPECT_EQ(directoryEnd, buffer + directory.size() + 1);

    std::string withSeparator = directory + Sep;
    ASSERT_TRUE(buildPrefsPath(withSeparator.c_str(), buffer, buffer + sizeof buffer, &directoryEnd));
    EXPECT_EQ(std::string(buffer), withSeparator + "prefs.js");
    EXPECT_EQ(directoryEnd, buffer + withSeparator.size());

    // In place, as readers build it in the buffer that holds the directory.
    std::strcpy(buffer, directory.c_str());
    // Source and destination are the same memory here, so the directory must survive until the
    // rest of the path has been appended to it.
    ASSERT_TRUE(buildPrefsPath(buffer, buffer, buffer + sizeof buffer, &directoryEnd));
    EXPECT_EQ(std::string(buffer), directory + Sep + "prefs.js");
}

TEST(BuildPrefsPath, FailsWhenThePathDoesNotFit) {
    std::string directory(20, 'd');  // 20 + separator + "prefs.js" + zero = 30 bytes
    // One byte more than the path needs, so that buffer[30] can show a write past the limit.
    char buffer[31];
    std::memset(buffer, 'Z', sizeof buffer);
    char* directoryEnd = nullptr;
    // The limit is exclusive: 30 bytes of room take the 30-byte path exactly, and with 29 the call
    // below must fail.
    EXPECT_TRUE(buildPrefsPath(directory.c_str(), buffer, buffer + 30, &directoryEnd));
    EXPECT_EQ(buffer[30], 'Z');
    std::memset(buffer, 'Z', sizeof buffer);
    // A failed call may not leave even the separator behind. With the in-place use tested above, a
    // partial write would alter the caller's directory.
    EXPECT_FALSE(buildPrefsPath(directory.c_str(), buffer, buffer + 29, &directoryEnd));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, 'Z')) << "nothing written";
}

// A temporary directory with profile directories, a scratch of 320 bytes and a result.
class NetscapeTest : public ::testing::Test {
protected:
    // Makes directory/<name> holding `prefs` as its prefs.js (none when `prefs` is null).
    std::string profile(const std::string& name, const char* prefs) {
        std::string path = narrow(directory / name);
        testing::fs::create_directories(directory / name);
        // Null leaves the directory without a prefs.js, which is a different case from a prefs.js
        // that is present but empty.
        if (prefs) writeFile(directory / name / "prefs.js", prefs);
        return path;
    }

    // Allocates one byte more than the readers are told about; that last 'Z' is the guard checked
    // after a read. Since the buffer is refilled and may move, cursor and end are set after
    // assign, and texts that info still points to from an earlier read are gone.
    void resetScratch(size_t size = 320) {
        scratch.assign(size + 1, 'Z');
        cursor = scratch.data();
        end = scratch.data() + size;
    }

    // Writes `image` as a file, maps it and reads it.
    int readImage(const RegistryFileImage& image, u32 flags, const char* user) {
        writeFile(directory / "registry.dat", image.bytes());
        MappedFile file;
        // EXPECT instead of ASSERT, because the fatal form returns without a value and so cannot
        // stand in a function that returns int.
        EXPECT_EQ(mapFile(narrow(directory / "registry.dat").c_str(), &file, MaxNetscapeFileSize), 0);
        resetScratch();
        // info is not cleared here, unlike in the Netscape 4 helpers. A test that reads twice must
        // reset it itself, or a field left over from the first read could pass for a result of the
        // second.
        int count = readRegistryFile(&file, flags, user, &cursor, end, &info);
        // Has to be noted before unmapFile, which sets start to null itself and would hide whether
        // the reader had already let go of the view.
        unmappedByReader = file.start == nullptr;
        unmapFile(&file);
        EXPECT_EQ(scratch.back(), 'Z');
        return count;
    }

    // Runs after each test of this fixture and those derived from it: cursor may reach end but not
    // pass it. A test that never touches the scratch compares two null pointers, which holds as
    // well.
    void TearDown() override { EXPECT_LE(cursor, end); }

    // Makes a null field comparable, since building a std::string from a null pointer is
    // undefined.
    static std::string text(const char* value) { return value ? value : "<null>"; }

    TempDirectory directory;
    std::vector<char> scratch;
    // The first free byte of the scratch. Readers move it past what they store, so a cursor still
    // at scratch.data() means that nothing was kept.
    char* cursor = nullptr;
    char* end = nullptr;
    // Its text pointers lead into scratch and hold until the next resetScratch.
    NetscapeInfo info = {};
    bool unmappedByReader = false;
};

// A Mozilla registry: current profile anna, profiles anna and bert.
RegFileKey mozillaTree(const std::string& anna, const std::string& bert) {
    // Each RegFileKey is a name, its entries and its subkeys. The current profile is an entry of
    // Profiles, whereas the profiles themselves are subkeys of it, so listing the subkeys yields
    // anna and bert without CurrentProfile.
    return RegFileKey{"/", {}, {RegFileKey{"Common", {}, {
        RegFileKey{"Profiles", {{"CurrentProfile", "anna"}}, {
            RegFileKey{"anna", {{"directory", anna}}, {}},
            RegFileKey{"bert", {{"directory", bert}}, {}},
        }},
    }}}};
}

// A Netscape 6 registry: last user carl under /Users.
RegFileKey netscape6Tree(const std::string& carl) {
    // The two halves of the look-up lie apart: the user's name under
    // /Common/Netscape/ProfileManager, the profile under /Users, with its directory in
    // ProfileLocation instead of directory. dora is there to give the list a second name; her
    // directory is not meant to be read.
    return RegFileKey{"/", {}, {
        RegFileKey{"Common", {}, {RegFileKey{"Netscape", {}, {
            RegFileKey{"ProfileManager", {{"LastNetscapeUser", "carl"}}, {}}}}}},
        RegFileKey{"Users", {}, {
            RegFileKey{"carl", {{"ProfileLocation", carl}}, {}},
            RegFileKey{"dora", {{"ProfileLocation", "nowhere"}}, {}},
        }},
    }};
}

TEST_F(NetscapeTest, AMozillaRegistryGivesTheCurrentProfileAndItsPreferences) {
    std::string anna = profile("anna", httpProxyPrefs("a.proxy", 3128).c_str());
    std::string bert = profile("bert", httpProxyPrefs("b.proxy", 81).c_str());
    RegistryFileImage image(mozillaTree(anna, bert));

    EXPECT_EQ(readImage(image, AllWanted, nullptr), 2);  // the profile and list, the preferences
    EXPECT_EQ(text(info.currentUser), "anna");
    EXPECT_EQ(namesOf(info.profileList), "anna;bert;");
    EXPECT_EQ(info.proxy.kind, 0x0102);
    EXPECT_EQ(text(info.proxy.host), "a.proxy");
    EXPECT_EQ(info.proxy.port, 3128);
    // These preferences hold no browser.bookmark_location, so the path falls back to BOOKMARK.HTM
    // in the profile directory.
    EXPECT_EQ(text(info.bookmarkFile), anna + Sep + "BOOKMARK.HTM");
    EXPECT_TRUE(unmappedByReader) << "the registry file goes before prefs.js is read";
    // The registry file is unmapped by now, so a pointer into its view would dangle; each text has
    // to be a copy in the scratch.
    for (const char* p : {info.currentUser, info.profileList, info.proxy.host, info.bookmarkFile}) {
        EXPECT_TRUE(p >= scratch.data() && p < end) << "texts live in the scratch";
    }
}

TEST_F(NetscapeTest, AUserGivenByTheCallerIsReadUnchanged) {
    std::string anna = profile("anna", httpProxyPrefs("a.proxy", 3128).c_str());
    std::string bert = profile("bert", httpProxyPrefs("b.proxy", 81).c_str());
    RegistryFileImage image(mozillaTree(anna, bert));

    // One instead of two: neither the current user nor the list is asked for, so just the
    // preferences count.
    EXPECT_EQ(readImage(image, WantProxy, "bert"), 1);
    EXPECT_EQ(text(info.proxy.host), "b.proxy");
    EXPECT_EQ(info.currentUser, nullptr);

    // readImage keeps info, so without this the host found by the first read would still be there.
    info = {};
    EXPECT_EQ(readImage(image, WantProxy | WantCurrentUser, "bert"), 2);
    EXPECT_EQ(text(info.currentUser), "anna") << "the current profile is still reported";
    EXPECT_EQ(text(info.proxy.host), "b.proxy");

    info = {};
    EXPECT_EQ(readImage(image, WantProxy, "Bert"), 0) << "profile names compare case-sensitively";
    EXPECT_EQ(info.proxy.kind, 0);
}

// The current profile's copy is cut to the scratch, but the profile read is the one the file names.
TEST_F(NetscapeTest, ACutCurrentUserStillNamesTheWholeProfile) {
    // Type 0 yields a proxy kind without a host, so the preferences can be reported even though
    // the name takes up the whole scratch.
    std::string work = profile("work", pref("network.proxy.type", "0").c_str());
    RegistryFileImage image(RegFileKey{"/", {}, {RegFileKey{"Common", {}, {
        RegFileKey{"Profiles", {{"CurrentProfile", "work"}}, {
            RegFileKey{"wor", {{"directory", "nowhere"}}, {}},
            RegFileKey{"work", {{"directory", work}}, {}},
        }},
    }}}});
    writeFile(directory / "registry.dat", image.bytes());
    MappedFile file;
    ASSERT_EQ(mapFile(narrow(directory / "registry.dat").c_str(), &file, MaxNetscapeFileSize), 0);
    // Four bytes hold "wor" and its zero. A reader that looked up this cut copy would land on the
    // decoy profile wor, whose directory is nowhere, and the proxy kind would stay 0. readImage
    // cannot be used because it sets 320 bytes.
    resetScratch(4);
    EXPECT_EQ(readRegistryFile(&file, WantCurrentUser | WantProxy, nullptr, &cursor, end, &info), 2);
    unmapFile(&file);
    EXPECT_EQ(text(info.currentUser), "wor");
    EXPECT_EQ(info.proxy.kind, 0x0101) << "work's preferences were read";
}

TEST_F(NetscapeTest, ANetscape6RegistryGivesTheLastUserUnderUsers) {
    std::string carl = profile("carl", pref("network.proxy.type", "0").c_str());
    RegistryFileImage image(netscape6Tree(carl + Sep));  // a directory that ends in a separator

    EXPECT_EQ(readImage(image, AllWanted, nullptr), 2);
    EXPECT_EQ(text(info.currentUser), "carl");
    EXPECT_EQ(namesOf(info.profileList), "carl;dora;");
    EXPECT_EQ(info.proxy.kind, 0x0101);
    EXPECT_EQ(text(info.bookmarkFile), carl + Sep + "BOOKMARK.HTM") << "no doubled separator";
}

TEST_F(NetscapeTest, TheBookmarkLocationPreferenceWins) {
    // Two levels of escaping: the C++ literal puts X:\\b.htm into prefs.js, and reading the
    // preference turns the doubled backslash into one.
    std::string anna = profile("anna", pref("browser.bookmark_location", "\"X:\\\\b.htm\"").c_str());
    EXPECT_EQ(readImage(RegistryFileImage(mozillaTree(anna, "b")), WantBookmarkFile, nullptr), 1);
    EXPECT_EQ(text(info.bookmarkFile), "X:\\b.htm");
}

TEST_F(NetscapeTest, AProfileWithoutPrefsStillHasItsBookmarkFile) {
    std::string anna = profile("anna", nullptr);
    // The result is 0 although a bookmark path is set. The count rises for preferences that were
    // read, not for the path derived from the directory, so 0 does not mean that info is empty.
    EXPECT_EQ(readImage(RegistryFileImage(mozillaTree(anna, "b")), WantBookmarkFile | WantProxy, nullptr), 0);
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(text(info.bookmarkFile), anna + Sep + "BOOKMARK.HTM");
}

TEST_F(NetscapeTest, AProfileDirectoryTooLongForAPathIsUnreachable) {
    // 251 bytes of directory leave no room for a separator, "prefs.js" and its zero in 260.
    std::string tooLong(251, 'd');
    // 251 + 1 + 8 + 1 = 261 bytes, one too many; a directory of 250 would just fit.
    EXPECT_EQ(readImage(RegistryFileImage(mozillaTree(tooLong, "b")), WantBookmarkFile | WantProxy, nullptr), 0);
    EXPECT_EQ(info.bookmarkFile, nullptr);
    // The failed attempt must not use up scratch, so that a later source finds the full room.
    EXPECT_EQ(cursor, scratch.data());
}

TEST_F(NetscapeTest, RejectedFilesGiveNothing) {
    std::string anna = profile("anna", httpProxyPrefs("a", 1).c_str());
    // The tree is the usual good one and its profile exists; the version given to the image, 1 and
    // 1, is the sole reason for the refusal.
    EXPECT_EQ(readImage(RegistryFileImage(mozillaTree(anna, "b"), 1, 1), AllWanted, nullptr), 0);
    EXPECT_EQ(info.currentUser, nullptr);
    EXPECT_EQ(info.profileList, nullptr);
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(cursor, scratch.data());

    // An empty current profile names nobody: the last Netscape user is taken instead.
    RegFileKey tree{"/", {}, {RegFileKey{"Common", {}, {
        RegFileKey{"Profiles", {{"CurrentProfile", ""}}, {}},
        RegFileKey{"Netscape", {}, {RegFileKey{"ProfileManager", {{"LastNetscapeUser", "carl"}}, {}}}},
    }}}};
    EXPECT_EQ(readImage(RegistryFileImage(tree), WantCurrentUser, nullptr), 1);
    EXPECT_EQ(text(info.currentUser), "carl");
}

TEST_F(NetscapeTest, ADamagedDirectoryValueIsNotRead) {
    std::string anna = profile("anna", httpProxyPrefs("a", 1).c_str());
    RegistryFileImage image(mozillaTree(anna, "b"));
    // The part before the colon names the key, the part after it the entry. A length equal to the
    // whole file, counted from an offset inside it, runs past the end, so the directory counts as
    // absent. The current user, held in another entry, is still reported and makes up the result
    // of 1.
    image.setField("/Common/Profiles/anna:directory", RegistryFileImage::ValueLength, image.size());
    EXPECT_EQ(readImage(image, WantCurrentUser | WantProxy | WantBookmarkFile, nullptr), 1);
    EXPECT_EQ(text(info.currentUser), "anna");
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(info.bookmarkFile, nullptr);
}

// ---- Netscape 4 keys ------------------------------------------------------------------------------

const char TestKey[] = "Software\\QuorinNetscapeTest";
const std::string NavigatorKey = std::string(TestKey) + "\\Navigator";
const std::string UsersKey = std::string(TestKey) + "\\Users";

// The key at `path` below HKEY_CURRENT_USER, open for the length of the scope.
class OpenKey {
public:
    explicit OpenKey(const std::string& path) {
        // The key has to exist already, which is why a test without any values creates it first.
        // The check is EXPECT because a constructor cannot use the fatal form.
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &key), ERROR_SUCCESS) << path;
    }
    ~OpenKey() { RegCloseKey(key); }
    HKEY key = nullptr;
};

class Netscape4Test : public NetscapeTest {
protected:
    // Opens the key anew and clears scratch and info on each call, so a test can change a value
    // and read again without leftovers from before.
    int readSettings(u32 flags) {
        OpenKey navigator(NavigatorKey);
        resetScratch();
        info = {};
        return readNetscape4Settings(navigator.key, flags, &cursor, end, &info);
    }
    int readUsers(u32 flags, const char* user, size_t scratchSize = 320) {
        OpenKey users(UsersKey);
        resetScratch(scratchSize);
        info = {};
        int result = readNetscape4Users(users.key, flags, user, &cursor, end, &info);
        EXPECT_EQ(scratch.back(), 'Z');
        return result;
    }

    TestRegistry registry;
};

TEST_F(Netscape4Test, ProxyTypeZeroIsDirect) {
    registry.setDword(NavigatorKey + "\\Proxy Information", "Proxy Type", 0);
    // Present on purpose: type 0 has to win over a configured host, and the host must not be
    // reported.
    registry.setString(NavigatorKey + "\\Proxy Information", "HTTP_Proxy", "ignored");
    EXPECT_EQ(readSettings(WantProxy), 1);
    EXPECT_EQ(info.proxy.kind, 0x0101);
    EXPECT_EQ(info.proxy.host, nullptr);
}

TEST_F(Netscape4Test, AnHttpProxyWithItsPortOr8080) {
    // No Proxy Type is set, and the host alone is enough. Without HTTP_ProxyPort the port becomes
    // 8080.
    registry.setString(NavigatorKey + "\\Proxy Information", "HTTP_Proxy", "proxy.local");
    EXPECT_EQ(readSettings(WantProxy), 1);
    EXPECT_EQ(info.proxy.kind, 0x0102);
    EXPECT_EQ(text(info.proxy.host), "proxy.local");
    EXPECT_EQ(info.proxy.port, 8080);

    registry.setDword(NavigatorKey + "\\Proxy Information", "HTTP_ProxyPort", 3128);
    // The type is written as a string here and as a DWORD in other tests; the reader has to accept
    // both forms.
    registry.setString(NavigatorKey + "\\Proxy Information", "Proxy Type", "1");
    EXPECT_EQ(readSettings(WantProxy), 1);
    EXPECT_EQ(info.proxy.port, 3128);

    registry.setString(NavigatorKey + "\\Proxy Information", "Proxy Type", "0");  // a number as text
    EXPECT_EQ(readSettings(WantProxy), 1);
    EXPECT_EQ(info.proxy.kind, 0x0101);
}

TEST_F(Netscape4Test, ASocksServerFromTheServicesKey) {
    registry.setDword(NavigatorKey + "\\Proxy Information", "Proxy Type", 1);
    // No HTTP_Proxy is set, so the SOCKS server is taken. Its host lies under Services but its
    // port, set further down, under Proxy Information; 1080 stands in while that value is missing.
    registry.setString(NavigatorKey + "\\Services", "SOCKS_Server", "socks.local");
    EXPECT_EQ(readSettings(WantProxy), 1);
    EXPECT_EQ(info.proxy.kind, 0x0103);
    EXPECT_EQ(text(info.proxy.host), "socks.local");
    EXPECT_EQ(info.proxy.port, 1080);

    registry.setDword(NavigatorKey + "\\Proxy Information", "SOCKS_ServerPort", 1081);
    EXPECT_EQ(readSettings(WantProxy), 1);
    EXPECT_EQ(info.proxy.port, 1081);
}

TEST_F(Netscape4Test, TheBookmarkFileAndNothingElseAskedFor) {
    registry.setString(NavigatorKey + "\\Bookmark List", "File Location", "C:\\NS\\bookmark.htm");
    registry.setString(NavigatorKey + "\\Proxy Information", "HTTP_Proxy", "proxy.local");
    EXPECT_EQ(readSettings(WantBookmarkFile), 1);
    EXPECT_EQ(text(info.bookmarkFile), "C:\\NS\\bookmark.htm");
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(info.proxy.host, nullptr);
}

TEST_F(Netscape4Test, MissingSubkeysGiveNothingButStillCount) {
    registry.createKey(NavigatorKey);
    // The result says that the key was handled, not that it held anything, so callers have to look
    // at the fields of info.
    EXPECT_EQ(readSettings(AllWanted), 1);
    EXPECT_EQ(info.bookmarkFile, nullptr);
    EXPECT_EQ(info.proxy.kind, 0);

    registry.createKey(NavigatorKey + "\\Proxy Information");  // no host of either kind
    EXPECT_EQ(readSettings(WantProxy), 1);
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(cursor, scratch.data());
}

class Netscape4UsersTest : public Netscape4Test {
protected:
    // The two profiles differ so that the proxy kind alone tells whose prefs.js was read: 0x0102
    // for anna, 0x0101 for bert. bert's DirRoot ends in a separator, which must not be doubled in
    // the paths built from it.
    void SetUp() override {
        anna = profile("anna", httpProxyPrefs("a.proxy", 3128).c_str());
        bert = profile("bert", pref("network.proxy.type", "0").c_str());
        registry.setString(UsersKey, "CurrentUser", "anna");
        registry.setString(UsersKey + "\\anna", "DirRoot", anna);
        registry.setString(UsersKey + "\\bert", "DirRoot", bert + Sep);
    }
    std::string anna, bert;
};

TEST_F(Netscape4UsersTest, TheCurrentUserAndTheirPreferences) {
    EXPECT_EQ(readUsers(AllWanted, nullptr), 1);
    EXPECT_EQ(text(info.currentUser), "anna");
    EXPECT_EQ(namesOf(info.profileList), "anna;bert;");
    EXPECT_EQ(info.proxy.kind, 0x0102);
    EXPECT_EQ(text(info.proxy.host), "a.proxy");
    EXPECT_EQ(text(info.bookmarkFile), anna + Sep + "BOOKMARK.HTM");

    EXPECT_EQ(readUsers(WantProxy, nullptr), 1) << "the current user without reporting it";
    EXPECT_EQ(info.currentUser, nullptr);
    EXPECT_EQ(text(info.proxy.host), "a.proxy");
}

TEST_F(Netscape4UsersTest, AGivenUserReplacesTheCurrentOne) {
    EXPECT_EQ(readUsers(WantCurrentUser | WantProxy | WantBookmarkFile, "bert"), 1);
    // The given user decides whose preferences and bookmarks are read, while currentUser still
    // reports what the key names.
    EXPECT_EQ(text(info.currentUser), "anna");
    EXPECT_EQ(info.proxy.kind, 0x0101);
    EXPECT_EQ(text(info.bookmarkFile), bert + Sep + "BOOKMARK.HTM");

    // An unknown user gives the same result of 1 as a known one; just the empty fields show that
    // no profile was reached.
    EXPECT_EQ(readUsers(WantProxy | WantBookmarkFile, "nobody"), 1);
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(info.bookmarkFile, nullptr);
}

TEST_F(Netscape4UsersTest, TheUserListAlwaysEnds) {
    // "anna\0" fits in 5 bytes; one more stays for the end of the list.
    struct Case {
        size_t scratch;
        std::string expected;
    } cases[] = {{11, "anna;bert;"}, {10, "anna;"}, {6, "anna;"}, {5, ""}, {1, ""}, {0, "<null>"}};
    // With 11 bytes both names and the end fit: 5 + 5 + 1. With 10, bert would take the last byte,
    // so the name is dropped whole instead of being cut. With 5, anna would leave no room for the
    // end, so an empty list remains; with 0 not even that fits and the pointer stays null. These
    // cases also rely on anna being listed before bert.
    for (const Case& c : cases) {
        EXPECT_EQ(readUsers(WantProfileList, nullptr, c.scratch), 1);
        EXPECT_EQ(namesOf(info.profileList), c.expected) << c.scratch;
    }
}

#if !defined(_WIN32)
// ---- The whole search (natively: the Windows directory and both roots are the test's own) ------

class NetscapeSearchTest : public NetscapeTest {
protected:
    void SetUp() override {
        testing::fs::create_directories(directory / "windows");
        environment.set("QUORIN_WINDIR", narrow(directory / "windows").c_str());
        // Starts from a machine root without the Users key, since that key, when present, keeps
        // the search from reaching the Navigator key.
        setMachineRegistry("");
    }
    void TearDown() override {
        posix::setRegistryText(HKEY_LOCAL_MACHINE, nullptr);
        // This override replaces the base version, so the cursor check has to be called
        // explicitly.
        NetscapeTest::TearDown();
    }

    // HKEY_LOCAL_MACHINE "Software\Netscape\Netscape Navigator\Users" with these lines (none:
    // no such key).
    void setMachineRegistry(const std::string& usersKeyLines) {
        std::string text = "REGEDIT4\r\n\r\n";
        if (!usersKeyLines.empty()) {
            // The lines follow the Users header directly and may open further sections of their
            // own, which is how a test adds a user's subkey.
            text += "[HKEY_LOCAL_MACHINE\\Software\\Netscape\\Netscape Navigator\\Users]\r\n" + usersKeyLines;
        }
        ASSERT_TRUE(posix::setRegistryText(HKEY_LOCAL_MACHINE, text.c_str()));
    }

    void writeRegistryFile(const char* name, const std::string& bytes) {
        writeFile(directory / "windows" / name, bytes);
    }

    int search(u32 flags, const char* user = nullptr) {
        resetScratch();
        // With every byte set beforehand, a field the search fails to clear shows up as a non-null
        // pointer or a non-zero number.
        std::memset(&info, 0x5A, sizeof info);  // cleared by the search
        return findNetscapeSettings(flags, user, &cursor, end, &info);
    }

    testing::ScopedEnvironment environment;
    TestRegistry registry;  // HKEY_CURRENT_USER holds only what a test puts there
};

// The flags choose where to look, not in which order. The order belongs to the search:
// mozregistry.dat before nsreg.dat, and the Users key before the Navigator key.
const u32 AllSources = FromNavigatorKey | FromUsersKey | FromNsreg | FromMozRegistry;

TEST_F(NetscapeSearchTest, MozregistryWinsOverNsreg) {
    std::string anna = profile("anna", httpProxyPrefs("moz.proxy", 1).c_str());
    std::string carl = profile("carl", httpProxyPrefs("ns6.proxy", 2).c_str());
    writeRegistryFile("mozregistry.dat", RegistryFileImage(mozillaTree(anna, "b")).bytes());
    writeRegistryFile("nsreg.dat", RegistryFileImage(netscape6Tree(carl)).bytes());

    EXPECT_EQ(search(AllSources | WantProxy), 1);
    EXPECT_EQ(text(info.proxy.host), "moz.proxy");
    EXPECT_EQ(search(FromNsreg | WantProxy), 1);
    EXPECT_EQ(text(info.proxy.host), "ns6.proxy");
}

TEST_F(NetscapeSearchTest, AnUnusableMozregistryPassesToNsreg) {
    std::string anna = profile("anna", httpProxyPrefs("moz.proxy", 1).c_str());
    std::string carl = profile("carl", httpProxyPrefs("ns6.proxy", 2).c_str());
    writeRegistryFile("nsreg.dat", RegistryFileImage(netscape6Tree(carl)).bytes());

    // The plain image; zeros are appended in the cases below to reach an exact file size. The
    // limit is inclusive: 2,000,000 bytes are still read, one more makes the search move on. The
    // last case keeps the 16 header bytes of a good file and follows them with zeros, so no
    // current profile can be found in it.
    std::string padded = RegistryFileImage(mozillaTree(anna, "b")).bytes();
    struct Case {
        const char* what;
        std::string bytes;
        const char* expectedHost;
    } cases[] = {
        {"minor version 1", RegistryFileImage(mozillaTree(anna, "b"), 1, 1).bytes(), "ns6.proxy"},
        {"2,000,001 bytes", padded + std::string(2000001 - padded.size(), '\0'), "ns6.proxy"},
        {"2,000,000 bytes", padded + std::string(2000000 - padded.size(), '\0'), "moz.proxy"},
        {"no current profile", RegistryFileImage(netscape6Tree(carl)).bytes().substr(0, 16) +
                                   std::string(40, '\0'), "ns6.proxy"},
    };
    // nsreg.dat stays in place throughout, so each rejected file shows by the host from the other
    // registry, and a search that stopped early would return 0.
    for (const Case& c : cases) {
        writeRegistryFile("mozregistry.dat", c.bytes);
        EXPECT_EQ(search(AllSources | WantProxy), 1) << c.what;
        EXPECT_EQ(text(info.proxy.host), c.expectedHost) << c.what;
    }

    // Only the mozregistry.dat source: nsreg.dat is not looked at.
    writeRegistryFile("mozregistry.dat", RegistryFileImage(mozillaTree(anna, "b"), 1, 1).bytes());
    // The rejected file leaves nothing to fall back on, because nsreg.dat exists but its flag is
    // not given.
    EXPECT_EQ(search(FromMozRegistry | WantProxy), 0);
    EXPECT_EQ(info.proxy.kind, 0);
}

TEST_F(NetscapeSearchTest, TheUsersKeyEndsTheSearchEvenWhenEmpty) {
    registry.setString("Software\\Netscape\\Netscape Navigator\\Proxy Information", "HTTP_Proxy", "ns4.proxy");
    // The key exists but names no user. That is enough to end the search with 1, although the
    // Navigator key set above holds a usable proxy.
    setMachineRegistry("\"Unrelated\"=\"1\"\r\n");
    EXPECT_EQ(search(AllSources | WantProxy), 1);
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(info.proxy.host, nullptr);
    EXPECT_EQ(info.currentUser, nullptr);
    EXPECT_EQ(info.bookmarkFile, nullptr);
    EXPECT_EQ(info.profileList, nullptr);

    setMachineRegistry("");
    EXPECT_EQ(search(AllSources | WantProxy), 1);
    EXPECT_EQ(text(info.proxy.host), "ns4.proxy") << "without the Users key the Navigator key is read";
}

TEST_F(NetscapeSearchTest, TheUsersKeyLeadsToTheUsersPreferences) {
    std::string anna = profile("anna", httpProxyPrefs("users.proxy", 3).c_str());
    std::string escaped;
    // In REGEDIT4 text a backslash inside a quoted value is written twice, so a path containing
    // one has to be doubled before it goes into DirRoot.
    for (char c : anna) escaped += c == '\\' ? std::string("\\\\") : std::string(1, c);
    setMachineRegistry("\"CurrentUser\"=\"anna\"\r\n\r\n"
                       "[HKEY_LOCAL_MACHINE\\Software\\Netscape\\Netscape Navigator\\Users\\anna]\r\n"
                       "\"DirRoot\"=\"" + escaped + "\"\r\n");
    EXPECT_EQ(search(AllSources | WantProxy | WantCurrentUser), 1);
    EXPECT_EQ(text(info.currentUser), "anna");
    EXPECT_EQ(text(info.proxy.host), "users.proxy");
    EXPECT_EQ(info.proxy.port, 3);
}

TEST_F(NetscapeSearchTest, AGivenUserNeverReadsTheNavigatorKey) {
    registry.setString("Software\\Netscape\\Netscape Navigator\\Proxy Information", "HTTP_Proxy", "ns4.proxy");
    EXPECT_EQ(search(FromNavigatorKey | WantProxy, "anna"), 0);
    EXPECT_EQ(info.proxy.kind, 0);
    // The same key without a user name gives the proxy, which shows that the name caused the 0
    // above and not a missing key.
    EXPECT_EQ(search(FromNavigatorKey | WantProxy), 1);
    EXPECT_EQ(info.proxy.kind, 0x0102);
    EXPECT_EQ(text(info.proxy.host), "ns4.proxy");
}

TEST_F(NetscapeSearchTest, NothingFoundClearsTheResult) {
    EXPECT_EQ(search(AllSources | AllWanted), 0);
    EXPECT_EQ(info.currentUser, nullptr);
    EXPECT_EQ(info.bookmarkFile, nullptr);
    EXPECT_EQ(info.profileList, nullptr);
    EXPECT_EQ(info.proxy.kind, 0);
    EXPECT_EQ(info.proxy.port, 0);
    EXPECT_EQ(info.proxy.host, nullptr);
    // A search without a result hands back the whole scratch.
    EXPECT_EQ(cursor, scratch.data());
}

TEST_F(NetscapeSearchTest, WithoutAWindowsDirectoryTheFilesAreNotLookedFor) {
    std::string anna = profile("anna", httpProxyPrefs("moz.proxy", 1).c_str());
    writeRegistryFile("mozregistry.dat", RegistryFileImage(mozillaTree(anna, "b")).bytes());
    // The counterpart to the check below: with the short directory the same file is found.
    EXPECT_EQ(search(FromMozRegistry | WantProxy), 1);
    // "/windows/" and the 240 letters make 249 bytes even before the temporary directory's own
    // path is counted, so the limit is exceeded wherever that directory lies.
    environment.set("QUORIN_WINDIR", (narrow(directory / "windows") + "/" + std::string(240, 'w')).c_str());
    EXPECT_EQ(search(FromMozRegistry | WantProxy), 0) << "a directory of 244 bytes or more";
}
#endif

}  // namespace
}  // namespace quorin
