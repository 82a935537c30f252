// The POSIX registry: .reg files and texts as Windows' regedit writes them, read through the four
// functions with Windows' sizes, errors and order.
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <map>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "quorin/platform/posix/posix.h"
#include "quorin/platform/win32.h"
#include "tests/platform/environment.h"

namespace quorin {
namespace {

// Registry text goes in through posix::setRegistryText, or through a file named by an environment
// variable, and comes back out through RegOpenKeyExA, RegQueryValueExA, RegEnumKeyExA and
// RegCloseKey. Tests that care only about content go through valueOf and subkeysOf, which open a
// key, copy what it holds and close it; those about sizes, handles and error codes make the calls
// directly. A text set for a root outlives the fixture object, so the Registry fixture withdraws
// both roots' texts after each test. RegistryFiles adds a temporary directory for tests that read
// real files, which are seen only while no text stands in front of them.
const LONG Success = ERROR_SUCCESS;

// The bytes are compared raw, terminator included, so a string stored without its NUL differs from
// the same string with one: {REG_SZ, "A"} is not equal to sz("A").
struct Data {
    DWORD type;
    std::string bytes;
    bool operator==(const Data& other) const { return type == other.type && bytes == other.bytes; }
};

// Google Test prints a failed comparison through this operator. The unsigned char keeps a byte
// such as ff from being sign-extended to ffffffff, and std::dec puts the stream back for whatever
// is printed next.
std::ostream& operator<<(std::ostream& out, const Data& data) {
    out << "type " << data.type << ":";
    for (unsigned char c : data.bytes) out << ' ' << std::hex << static_cast<int>(c) << std::dec;
    return out;
}

// REG_SZ data counts its terminator, so sz("H") is the two bytes 48 00 and sz("") is one zero
// byte, not an empty value.
Data sz(const std::string& text) {
    return {REG_SZ, text + '\0'};
}

// The value `name` of key `path` under `root`, or nothing when either is missing.
std::optional<Data> valueOf(HKEY root, const char* path, const char* name) {
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != Success) return std::nullopt;
    DWORD type = 0, size = 0;
    std::optional<Data> result;
    // The first query passes no buffer and learns only the size; the second fetches the data into
    // a string of that size.
    if (RegQueryValueExA(key, name, nullptr, &type, nullptr, &size) == Success) {
        // A value of no bytes gives an empty string here. &bytes[0] is still a valid, non-null
        // pointer then, so the second call is a real fetch of size 0 and not another size query.
        std::string bytes(size, '\0');
        if (RegQueryValueExA(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&bytes[0]), &size) == Success) {
            bytes.resize(size);
            result = Data{type, bytes};
        }
    }
    RegCloseKey(key);
    return result;
}

std::optional<Data> userValue(const char* path, const char* name) {
    return valueOf(HKEY_CURRENT_USER, path, name);
}

// A missing key and a key without subkeys both give an empty list, so a test that must tell them
// apart has to open the key itself.
std::vector<std::string> subkeysOf(HKEY root, const char* path) {
    std::vector<std::string> names;
    HKEY key;
    if (RegOpenKeyExA(root, path, 0, KEY_READ, &key) != Success) return names;
    // Windows limits a key name to 255 characters, which leaves one for the terminator.
    char name[256];
    DWORD size = sizeof name;
    for (DWORD i = 0; RegEnumKeyExA(key, i, name, &size, nullptr, nullptr, nullptr, nullptr) == Success; ++i) {
        names.push_back(name);
        // The call leaves the length of the name in size, without its terminator. Unless it is
        // reset, a longer name after a short one ends the loop early: after "Zed" size is 3, and
        // "_under" needs 7.
        size = sizeof name;
    }
    RegCloseKey(key);
    return names;
}

// HKEY_CURRENT_USER (or `root`) holds `text` for the length of a test.
class Registry : public ::testing::Test {
protected:
    // A null text withdraws what a test set. Without this the next test would read the old text in
    // place of its own files.
    void TearDown() override {
        posix::setRegistryText(HKEY_CURRENT_USER, nullptr);
        posix::setRegistryText(HKEY_LOCAL_MACHINE, nullptr);
    }
    // A new text replaces the previous one for the same root, which the table tests rely on.
    // ASSERT_TRUE returns only from this function, so a test goes on after a failure here.
    static void use(const std::string& text, HKEY root = HKEY_CURRENT_USER) {
        ASSERT_TRUE(posix::setRegistryText(root, text.c_str()));
    }

    testing::ScopedEnvironment environment_;
};

const char QuorinKey[] = "Software\\Quorin";

TEST_F(Registry, ReadsTheValueKindsOfARegeditFile) {
    // Set before the text is loaded, so the expected bytes of "Latin" do not depend on the
    // machine's own settings.
    environment_.set("QUORIN_ACP", "1252");
    // A hex escape in C++ takes in every hex digit that follows, so the e after \xdf is written
    // \x65; a plain e would become part of the escape.
    use("REGEDIT4\r\n"
        "\r\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin]\r\n"
        "\"ProxySettings\"=\"H\"\r\n"
        "\"Quoted\"=\"say \\\"hi\\\" in C:\\\\dir\\\\\"\r\n"
        "\"Other\\\\escape\"=\"a\\tb\"\r\n"
        "@=\"the default\"\r\n"
        "\"Empty\"=\"\"\r\n"
        "\"Flags\"=dword:0000000F\r\n"
        "\"Short\"=dword:1f\r\n"
        "\"Blob\"=hex:01,02,ff\r\n"
        "\"NoBytes\"=hex:\r\n"
        "\"Expand\"=hex(2):25,70,25,00\r\n"
        "\"Multi\"=hex(7):61,00,62,63,00,00\r\n"
        "\"Qword\"=hex(b):01,00,00,00,00,00,00,00\r\n"
        "\"Wrapped\"=hex:00,01,\\\r\n"
        "  02,03,\\\r\n"
        "  04\r\n"
        "\"Latin\"=\"Gr\xfc\xdf\x65\"\r\n");
    // Data with a NUL inside is built with an explicit length, because a plain literal would stop
    // at the first NUL. The number in hex(n) is the registry type in hexadecimal, so hex(b) gives
    // type 11 and hex(7) gives REG_MULTI_SZ. A dword is stored low byte first, and short digits
    // are accepted: dword:1f becomes 1f 00 00 00.
    struct Case {
        const char* name;
        Data data;
    } cases[] = {
        {"ProxySettings", sz("H")},
        {"Quoted", sz("say \"hi\" in C:\\dir\\")},
        {"Other\\escape", sz("a\\tb")},  // only \\ and \" are escapes
        {"", sz("the default")},
        {"Empty", sz("")},
        {"Flags", {REG_DWORD, std::string("\x0f\0\0\0", 4)}},
        {"Short", {REG_DWORD, std::string("\x1f\0\0\0", 4)}},
        {"Blob", {REG_BINARY, "\x01\x02\xff"}},
        {"NoBytes", {REG_BINARY, ""}},
        {"Expand", {REG_EXPAND_SZ, std::string("%p%\0", 4)}},
        {"Multi", {REG_MULTI_SZ, std::string("a\0bc\0\0", 6)}},
        {"Qword", {11, std::string("\x01\0\0\0\0\0\0\0", 8)}},
        {"Wrapped", {REG_BINARY, std::string("\0\x01\x02\x03\x04", 5)}},
        {"Latin", sz("Gr\xfc\xdf\x65")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(userValue(QuorinKey, c.name), c.data);
    }
    // A null name reads the same default value, written as @ in the text, that the empty name
    // reads in the table.
    EXPECT_EQ(userValue(QuorinKey, nullptr), sz("the default"));
    EXPECT_EQ(userValue(QuorinKey, "Missing"), std::nullopt);
}

TEST_F(Registry, VersionFiveTextIsUtf8AndItsStringDataUtf16) {
    environment_.set("QUORIN_ACP", "1252");
    // In this format the hex bytes of string types are UTF-16, low byte first, and are read back
    // one byte a character: the eight bytes 25 00 70 00 25 00 00 00 come out as the four of "%p%"
    // and its terminator. In "Odd" the last byte, 42, is half a character and is dropped, which
    // leaves only "A".
    use("Windows Registry Editor Version 5.00\n"
        "\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin]\n"
        "\"Gr\xc3\xbc\xc3\x9f\x65\"=\"\xc3\xa9t\xc3\xa9\"\n"
        "\"Expand\"=hex(2):25,00,70,00,25,00,00,00\n"
        "\"Odd\"=hex(1):41,00,42\n");
    // Both the name asked for and the data returned are in code page 1252, so the UTF-8 pair c3 bc
    // in the text is matched by the single byte fc.
    EXPECT_EQ(userValue(QuorinKey, "Gr\xfc\xdf\x65"), sz("\xe9t\xe9"));
    // Case folding reaches beyond ASCII: dc and fc are the two cases of one letter in code page
    // 1252, while df stays as it is.
    EXPECT_EQ(userValue(QuorinKey, "GR\xdc\xdf\x45"), sz("\xe9t\xe9"));  // names ignore case
    EXPECT_EQ(userValue(QuorinKey, "Expand"), (Data{REG_EXPAND_SZ, std::string("%p%\0", 4)}));
    EXPECT_EQ(userValue(QuorinKey, "Odd"), (Data{REG_SZ, "A"}));  // no terminator was stored
}

TEST_F(Registry, QueryGivesSizesAsWindowsDoes) {
    use("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"Text\"=\"hello\"\n\"Number\"=dword:00000050\n");
    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, QuorinKey, 0, KEY_READ, &key), Success);
    // The 99 is no type used here, so finding REG_SZ afterwards shows that the call wrote it.
    DWORD type = 99, size = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, nullptr, &size), Success);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 6u);  // with the terminator
    // With every output null the call only tells whether the value exists.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, nullptr, nullptr, nullptr), Success);

    char buffer[8];
    memset(buffer, 'x', sizeof buffer);
    // Five bytes hold the letters of "hello" but not its terminator. The value is not cut to fit:
    // the buffer stays untouched, while size and type still report what is needed.
    size = 5;
    type = 99;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
              static_cast<LONG>(ERROR_MORE_DATA));
    EXPECT_EQ(size, 6u);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(buffer, 8), "xxxxxxxx");
    // A buffer of exactly the reported size is enough.
    size = 6;
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size), Success);
    EXPECT_STREQ(buffer, "hello");

    DWORD number = 0;
    size = sizeof number;
    EXPECT_EQ(RegQueryValueExA(key, "Number", nullptr, &type, reinterpret_cast<BYTE*>(&number), &size), Success);
    EXPECT_EQ(type, REG_DWORD);
    EXPECT_EQ(number, 80u);

    // The query for "Number" left 4 in size, so it is set again to describe the whole buffer.
    size = sizeof buffer;
    EXPECT_EQ(RegQueryValueExA(key, "Missing", nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size),
              static_cast<LONG>(ERROR_FILE_NOT_FOUND));
    // A buffer without a size is refused, since the call could not know how much it may write;
    // with both null, as above, the call succeeds.
    EXPECT_EQ(RegQueryValueExA(key, "Text", nullptr, &type, reinterpret_cast<BYTE*>(buffer), nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    // The reserved argument must be null, even when what it points to is zero.
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExA(key, "Text", &reserved, &type, nullptr, &size),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegCloseKey(key), Success);
}

TEST_F(Registry, OpensPathsAsWindowsDoes) {
    // The single key line also makes Software and Quorin, the parents that the shorter paths open.
    use("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin\\Sub]\n\"V\"=\"x\"\n");
    // Case is ignored, a trailing backslash is dropped and a doubled one counts as one, but a
    // leading one has an error of its own. ".." is looked up as an ordinary key name, so it does
    // not lead to the parent.
    struct Case {
        const char* path;
        LONG result;
    } cases[] = {
        {"Software\\Quorin\\Sub", Success},
        {"SOFTWARE\\quorin\\sUB", Success},
        {"Software\\Quorin\\Sub\\", Success},
        {"Software\\\\Quorin", Success},
        {"\\Software\\Quorin", static_cast<LONG>(ERROR_BAD_PATHNAME)},
        {"Software\\Quorin\\Sub\\..", static_cast<LONG>(ERROR_FILE_NOT_FOUND)},
        {"Software\\Quorin\\Sub\\V", static_cast<LONG>(ERROR_FILE_NOT_FOUND)},  // a value, not a key
        {"Software\\Quorum", static_cast<LONG>(ERROR_FILE_NOT_FOUND)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The handle starts as a non-null value, so the null expected after a failed open must
        // have been written by the call.
        HKEY key = reinterpret_cast<HKEY>(1);
        EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, c.path, 0, KEY_READ, &key), c.result);
        if (c.result == Success) {
            EXPECT_NE(key, nullptr);
            EXPECT_EQ(RegCloseKey(key), Success);
        } else {
            EXPECT_EQ(key, nullptr);
        }
    }

    // The root itself, a path below an open key, and what refuses.
    HKEY root = nullptr;
    // A null or empty path on a predefined root gives back the root itself, not a new handle.
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, nullptr, 0, KEY_READ, &root), Success);
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "", 0, KEY_READ, &root), Success);
    EXPECT_EQ(root, HKEY_CURRENT_USER);
    // Closing the root succeeds and leaves it usable, as the open of "software" just below shows.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), Success);
    HKEY software, sub;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "software", 0, KEY_READ, &software), Success);
    // The path is taken relative to the open key, and KEY_QUERY_VALUE alone is enough to read a
    // value through the result.
    ASSERT_EQ(RegOpenKeyExA(software, "Quorin\\Sub", 0, KEY_QUERY_VALUE, &sub), Success);
    EXPECT_EQ(RegQueryValueExA(sub, "V", nullptr, nullptr, nullptr, nullptr), Success);
    HKEY same;
    ASSERT_EQ(RegOpenKeyExA(sub, nullptr, 0, KEY_READ, &same), Success);
    EXPECT_NE(same, sub);  // a new handle to the same key
    EXPECT_EQ(RegCloseKey(same), Success);
    EXPECT_EQ(RegCloseKey(sub), Success);
    // A closed handle is recognised as such: a second close and an open below it both report an
    // error.
    EXPECT_EQ(RegCloseKey(sub), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExA(sub, "x", 0, KEY_READ, &same), static_cast<LONG>(ERROR_INVALID_HANDLE));
    EXPECT_EQ(RegOpenKeyExA(software, "Quorin", 0, KEY_READ | 0x0002, &same),
              static_cast<LONG>(ERROR_ACCESS_DENIED));  // KEY_SET_VALUE: read only
    EXPECT_EQ(RegOpenKeyExA(software, "Quorin", 0, KEY_READ, nullptr), static_cast<LONG>(ERROR_INVALID_PARAMETER));
    EXPECT_EQ(RegCloseKey(software), Success);
    EXPECT_EQ(RegCloseKey(nullptr), static_cast<LONG>(ERROR_INVALID_HANDLE));
}

TEST_F(Registry, EnumeratesSubkeysInWindowsOrder) {
    // Alpha has no line of its own and exists only as the parent of Deeper. The last line names
    // the key made as beta, so it adds no entry and the first spelling stays.
    use("REGEDIT4\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\beta]\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\Zed]\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\Alpha\\Deeper]\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\_under]\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\BETA]\n");  // the same key again
    // Windows compares upper-cased names, so '_' (after 'Z') sorts last.
    EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, QuorinKey), (std::vector<std::string>{"Alpha", "beta", "Zed", "_under"}));

    HKEY key;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, QuorinKey, 0, KEY_READ, &key), Success);
    char name[8];
    memset(name, 'x', sizeof name);
    DWORD size = 5;  // "Alpha" needs 6 with its terminator
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_MORE_DATA));
    // Unlike RegQueryValueExA, the call does not report the 6 characters it needed, so a caller
    // cannot size its buffer from this result.
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(name[0], 'x');
    // The size passed in must count the terminator, while the size returned does not: 6 goes in
    // and 5 comes out.
    size = 6;
    // The class name starts non-empty, so the empty string and zero length checked below must come
    // from the call.
    char className[4] = "abc";
    DWORD classSize = sizeof className;
    FILETIME written = {1, 1};
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &size, nullptr, className, &classSize, &written), Success);
    EXPECT_STREQ(name, "Alpha");
    EXPECT_EQ(size, 5u);
    EXPECT_STREQ(className, "");
    EXPECT_EQ(classSize, 0u);
    size = sizeof name;
    // The four subkeys have indexes 0 to 3, so 4 is the first index past the end.
    EXPECT_EQ(RegEnumKeyExA(key, 4, name, &size, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_NO_MORE_ITEMS));
    EXPECT_EQ(RegEnumKeyExA(key, 0, nullptr, &size, nullptr, nullptr, nullptr, nullptr),
              static_cast<LONG>(ERROR_INVALID_PARAMETER));
    RegCloseKey(key);
}

TEST_F(Registry, DeletionsAndLaterLinesWin) {
    // Deleting Gone takes Child with it. A deletion line also selects no key, so "AfterDelete"
    // goes nowhere and does not bring Gone back, and deleting a key that never existed does not
    // create it. Back is made, deleted and made again, so the list below holds just Back and Kept.
    use("REGEDIT4\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\Gone\\Child]\n"
        "\"V\"=\"1\"\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\Kept]\n"
        "\"Twice\"=\"first\"\n"
        "\"Dropped\"=\"x\"\n"
        "\"Twice\"=\"second\"\n"
        "\"Dropped\"=-\n"
        "\"NeverThere\"=-\n"
        "[-HKEY_CURRENT_USER\\Software\\Quorin\\Gone]\n"
        "\"AfterDelete\"=\"ignored\"\n"
        "[-HKEY_CURRENT_USER\\Software\\Quorin\\NeverThere]\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\Back]\n"
        "[-HKEY_CURRENT_USER\\Software\\Quorin\\Back]\n"
        "[HKEY_CURRENT_USER\\Software\\Quorin\\Back]\n"
        "\"Fresh\"=\"yes\"\n");
    EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, QuorinKey), (std::vector<std::string>{"Back", "Kept"}));
    EXPECT_EQ(userValue("Software\\Quorin\\Kept", "Twice"), sz("second"));
    EXPECT_EQ(userValue("Software\\Quorin\\Kept", "Dropped"), std::nullopt);
    EXPECT_EQ(userValue("Software\\Quorin\\Back", "Fresh"), sz("yes"));
}

TEST_F(Registry, EachFileServesItsOwnRoot) {
    // The user's text also names two other roots, and those sections are passed over. The short
    // root name hkcu is accepted, here in lower case.
    use("REGEDIT4\n"
        "[HKEY_LOCAL_MACHINE\\Software\\Quorin]\n\"Where\"=\"machine\"\n"
        "[HKEY_CLASSES_ROOT\\Software\\Quorin]\n\"Where\"=\"classes\"\n"
        "[hkcu\\Software\\Quorin]\n\"Short\"=\"user\"\n"
        "[HKEY_CURRENT_USER]\n@=\"root default\"\n");
    // Each root has its own text, so setting the machine's does not displace the user's.
    use("REGEDIT4\n[HKLM\\Software\\Quorin]\n\"Where\"=\"machine\"\n", HKEY_LOCAL_MACHINE);
    EXPECT_EQ(userValue(QuorinKey, "Where"), std::nullopt);
    EXPECT_EQ(userValue(QuorinKey, "Short"), sz("user"));
    // The empty path is the root key itself and the empty name its default value.
    EXPECT_EQ(userValue("", ""), sz("root default"));
    EXPECT_EQ(valueOf(HKEY_LOCAL_MACHINE, QuorinKey, "Where"), sz("machine"));
    // The cast through int32_t sign-extends the number to pointer width, the way Windows defines
    // its predefined roots. This root takes no text, and the call says so by returning false.
    EXPECT_FALSE(posix::setRegistryText(reinterpret_cast<HKEY>(static_cast<intptr_t>(static_cast<int32_t>(0x80000000))),
                                        "REGEDIT4\n"));
}

// Every bad line is passed over; the values around it still load.
TEST_F(Registry, MalformedLinesArePassedOver) {
    const std::string mb(1 << 20, 'a');
    // A bad value is dropped as a whole: hex:01,zz,02 does not leave the byte 01, and a dword of
    // nine digits is not cut to eight. The last line ends inside an escape and must not swallow
    // the line after it.
    const char* bad[] = {
        "\"Bad\"=\"unterminated",
        "\"Bad=\"no closing quote of the name",
        "\"Bad\"=\"text\" trailing",
        "\"Bad\"=hex:01,zz,02",
        "\"Bad\"=hex:123",
        "\"Bad\"=hex:01 02",
        "\"Bad\"=hex(:01",
        "\"Bad\"=hex(123456789):01",
        "\"Bad\"=dword:123456789",
        "\"Bad\"=dword:",
        "\"Bad\"=dword:xyz",
        "\"Bad\"=str:\"x\"",
        "\"Bad\" \"no equals\"",
        "\"Bad\"=",
        "\"Bad\"=-x",
        "Bad=\"unquoted name\"",
        "\\",
        "\"Bad\"=\"ends in a backslash\\",
    };
    for (const char* line : bad) {
        SCOPED_TRACE(line);
        // Each bad line gets a fresh text between two good ones, so it can neither end the loading
        // nor spoil its neighbours without being noticed.
        use(std::string("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"Before\"=\"1\"\n") + line +
            "\n\"After\"=\"2\"\n");
        EXPECT_EQ(userValue(QuorinKey, "Before"), sz("1"));
        EXPECT_EQ(userValue(QuorinKey, "After"), sz("2"));
        EXPECT_EQ(userValue(QuorinKey, "Bad"), std::nullopt);
    }

    // Lines of a megabyte: garbage, a name, a string and a hex list.
    std::string hex;
    // 1048576 / 3 is 349525 after rounding down, so the list has that many bytes of ab and ends in
    // a comma, which is accepted.
    for (size_t i = 0; i < mb.size() / 3; ++i) hex += "ab,";
    // The first megabyte has no quotes and is passed over; the other long lines must load in full,
    // with nothing cut off.
    use("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n" + mb + "\n\"" + mb + "\"=\"long name\"\n" +
        "\"LongText\"=\"" + mb + "\"\n\"LongHex\"=hex:" + hex + "\n\"After\"=\"2\"\n");
    EXPECT_EQ(userValue(QuorinKey, mb.c_str()), sz("long name"));
    EXPECT_EQ(userValue(QuorinKey, "LongText"), sz(mb));
    EXPECT_EQ(userValue(QuorinKey, "LongHex"), (Data{REG_BINARY, std::string(mb.size() / 3, '\xab')}));
    EXPECT_EQ(userValue(QuorinKey, "After"), sz("2"));
}

TEST_F(Registry, MalformedKeysAndTextEndsLoadWhatTheyCan) {
    // Without a known header nothing loads, though blank lines before it and spaces around it do
    // no harm. A lone carriage return ends a line, and the last line needs no ending at all. A
    // backslash continues only a hex list, so one after a closed string spoils the value.
    struct Case {
        const char* text;
        const char* name;  // the value that must load ("" for none)
        std::optional<Data> data;
    } cases[] = {
        // A key line without its bracket selects no key until the next good one.
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin\n\"V\"=\"lost\"\n", "V", std::nullopt},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin\n\"X\"=\"lost\"\n[HKEY_CURRENT_USER\\Software\\Quorin]\n"
         "\"V\"=\"found\"\n",
         "V", sz("found")},
        {"REGEDIT4\n\"V\"=\"before any key\"\n", "V", std::nullopt},
        {"Not a registry file\n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"V\"=\"x\"\n", "V", std::nullopt},
        {"\n\n  REGEDIT4  \n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"V\"=\"x\"\n", "V", sz("x")},
        {"REGEDIT4\r[HKEY_CURRENT_USER\\Software\\Quorin]\r\"V\"=\"cr only\"", "V", sz("cr only")},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n; a comment\n  \"V\"=\"indented\"  \n", "V",
         sz("indented")},
        // A hex list continued past the end of the text keeps what it has.
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"V\"=hex:01,\\", "V", Data{REG_BINARY, "\x01"}},
        // A continuation followed by a key line: the list ends and the key line counts.
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Other]\n\"V\"=hex:01,\\\n[HKEY_CURRENT_USER\\Software\\Quorin]\n"
         "\"V\"=\"next key\"\n",
         "V", sz("next key")},
        {"REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"V\"=\"x\"\\", "V", std::nullopt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        use(c.text);
        EXPECT_EQ(userValue(QuorinKey, c.name), c.data);
    }
}

TEST_F(Registry, KeysNestedBeyondWindowsDepthAreNotMade) {
    // Software and 600 levels below it make 601, past the 512 that Windows allows; the second
    // path, with 511 below Software, is exactly 512 deep.
    std::string deep = "Software";
    for (int i = 0; i < 600; ++i) deep += "\\k";
    std::string limit = "Software";
    for (int i = 0; i < 511; ++i) limit += "\\k";
    // The key that is too deep comes first, so this also shows that refusing it does not stop the
    // keys after it from loading.
    use("REGEDIT4\n[HKEY_CURRENT_USER\\" + deep + "]\n\"V\"=\"deep\"\n[HKEY_CURRENT_USER\\" + limit +
        "]\n\"V\"=\"at the limit\"\n");
    EXPECT_EQ(userValue(deep.c_str(), "V"), std::nullopt);
    EXPECT_EQ(userValue(limit.c_str(), "V"), sz("at the limit"));
}

// Thousands of lines setting, replacing and deleting values and keys in any order and letter case
// give what a plain model of the same lines gives: the later line wins, a deleted key takes its
// subtree, a name keeps the spelling it was made with, subkeys enumerate in upper-case order.
TEST_F(Registry, ManyLinesInAnyOrderGiveWhatTheModelGives) {
    struct ModelKey {
        std::string name;                                                    // as first made
        std::map<std::string, std::pair<std::string, std::string>> values;  // upper name: name, text
    };
    // The map sorts by upper-cased path, which is the order subkeys are enumerated in, so names
    // collected from it can be compared with subkeysOf directly.
    std::map<std::string, ModelKey> model;  // upper path below Software\Quorin
    auto upper = [](std::string text) {
        for (char& c : text) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
        return text;
    };
    // A fixed seed gives the same 20000 lines on every run, so a failure can be repeated.
    unsigned seed = 12345;
    // Gives a number from 0 to range - 1, so range must not be zero. Unsigned overflow wraps by
    // definition, and the upper bits are used because the low bits of such a generator repeat
    // after a short period.
    auto next = [&seed](unsigned range) {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) % range;
    };
    auto anyCase = [&next](std::string text) {
        for (char& c : text) c = static_cast<char>(next(2) ? toupper(c) : tolower(c));
        return text;
    };
    std::string text = "REGEDIT4\n";
    std::string current;  // upper path of the key the value lines go to; "" for none
    for (int line = 0; line < 20000; ++line) {
        // Of the hundred values, 0 deletes a key, 1 to 5 select one, 6 to 19 delete a value and
        // the other 80 set one.
        unsigned what = next(100);
        if (what < 6) {
            std::string path = anyCase("k" + std::to_string(next(8)));
            if (next(2)) path += "\\" + anyCase("s" + std::to_string(next(8)));
            bool remove = what == 0;
            text += std::string(remove ? "[-" : "[") + "HKEY_CURRENT_USER\\Software\\Quorin\\" + path + "]\n";
            std::string key = upper(path);
            // Cleared for both kinds of key line. After a deletion it stays empty, and no value
            // lines are written until the next key is selected.
            current.clear();
            if (remove) {
                for (auto it = model.begin(); it != model.end();) {
                    // The backslash in the comparison limits the match to real descendants:
                    // deleting K3 takes K3 and K3\S5 but would spare a key named K35.
                    bool below = it->first == key || it->first.compare(0, key.size() + 1, key + "\\") == 0;
                    it = below ? model.erase(it) : std::next(it);
                }
                continue;
            }
            size_t slash = key.find('\\');
            if (slash != std::string::npos) {
                // Selecting K3\S5 also makes K3. The name is set only when it is still empty, so
                // the spelling from the first line stays.
                ModelKey& parent = model[key.substr(0, slash)];
                if (parent.name.empty()) parent.name = path.substr(0, slash);
            }
            ModelKey& made = model[key];
            if (made.name.empty()) made.name = slash == std::string::npos ? path : path.substr(slash + 1);
            current = key;
        } else if (!current.empty()) {
            std::string name = anyCase("v" + std::to_string(next(300)));
            // The current key is always in the model here, because current is set only after the
            // key is made and cleared at each key line; the brackets therefore never add one.
            auto& values = model[current].values;
            if (what < 20) {
                text += "\"" + name + "\"=-\n";
                values.erase(upper(name));
            } else {
                // The line number is the data, so each write is unique and a value left over from
                // an earlier line shows up.
                std::string data = std::to_string(line);
                text += "\"" + name + "\"=\"" + data + "\"\n";
                auto found = values.find(upper(name));
                if (found == values.end()) values[upper(name)] = {name, data};
                else found->second.second = data;
            }
        }
    }
    // Everything is loaded at once, so the result depends on how the loader handles the order of
    // the lines.
    use(text);

    std::vector<std::string> topLevel;
    for (const auto& entry : model) {
        if (entry.first.find('\\') == std::string::npos) topLevel.push_back(entry.second.name);
    }
    EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, QuorinKey), topLevel);
    for (int k = 0; k < 8; ++k) {
        // Minus one stands for the top-level key itself, 0 to 7 for its possible subkeys.
        for (int s = -1; s < 8; ++s) {
            std::string key = "K" + std::to_string(k) + (s < 0 ? "" : "\\S" + std::to_string(s));
            std::string path = std::string(QuorinKey) + "\\" + key;
            auto found = model.find(key);
            HKEY opened;
            LONG open = RegOpenKeyExA(HKEY_CURRENT_USER, path.c_str(), 0, KEY_READ, &opened);
            // Checked in both directions: a deleted or never made key must fail to open, and a key
            // in the model must open.
            EXPECT_EQ(open == Success, found != model.end()) << key;
            if (open == Success) RegCloseKey(opened);
            if (s < 0 && found != model.end()) {
                std::vector<std::string> children;
                for (const auto& entry : model) {
                    if (entry.first.compare(0, key.size() + 1, key + "\\") == 0) children.push_back(entry.second.name);
                }
                EXPECT_EQ(subkeysOf(HKEY_CURRENT_USER, path.c_str()), children) << key;
            }
            // All 300 possible names are read, in random case, so deleted and never set values are
            // checked for absence too.
            for (int v = 0; v < 300; ++v) {
                std::string name = "V" + std::to_string(v);
                std::optional<Data> expected;
                if (found != model.end()) {
                    auto value = found->second.values.find(name);
                    if (value != found->second.values.end()) expected = sz(value->second.second);
                }
                ASSERT_EQ(userValue(path.c_str(), anyCase(name).c_str()), expected) << key << " " << name;
            }
        }
    }
}

class RegistryFiles : public Registry {
protected:
    void SetUp() override {
        // mkdtemp writes the chosen name over the X characters, so the pattern has to be a
        // writable array.
        char pattern[] = "/tmp/quorin-registry-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        root_ = pattern;
    }
    // rmdir removes only empty directories, so the written files go first, then the quorin
    // directory, then the one around it. A path written twice is listed twice, and its second
    // unlink merely fails.
    void TearDown() override {
        Registry::TearDown();
        for (const std::string& path : written_) unlink(path.c_str());
        rmdir((root_ + "/quorin").c_str());
        rmdir(root_.c_str());
    }
    // Binary mode and an explicit length keep NUL bytes and line endings as given. An existing
    // file is overwritten, and a directory in the name must already exist.
    std::string write(const std::string& name, const std::string& bytes) {
        std::string path = root_ + "/" + name;
        FILE* file = fopen(path.c_str(), "wb");
        EXPECT_NE(file, nullptr);
        if (file) {
            fwrite(bytes.data(), 1, bytes.size(), file);
            fclose(file);
        }
        written_.push_back(path);
        return path;
    }
    // Puts the byte order mark ff fe in front and a zero after each character, so "A" becomes 41
    // 00. This is right only for ASCII input.
    static std::string utf16(const std::string& ascii) {
        std::string out = "\xff\xfe";
        for (char c : ascii) {
            out += c;
            out += '\0';
        }
        return out;
    }

    std::string root_;
    std::vector<std::string> written_;
};

TEST_F(RegistryFiles, LoadsTheFilesNamedByTheEnvironmentAndFollowsThem) {
    environment_.set("QUORIN_USER_REG", nullptr);
    environment_.set("XDG_CONFIG_HOME", root_.c_str());
    ASSERT_EQ(mkdir((root_ + "/quorin").c_str(), 0700), 0);
    // With QUORIN_USER_REG unset, the user's file is quorin/user.reg under XDG_CONFIG_HOME.
    write("quorin/user.reg", "REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"From\"=\"default file\"\n");
    EXPECT_EQ(userValue(QuorinKey, "From"), sz("default file"));

    std::string unicode = write("unicode.reg", utf16("Windows Registry Editor Version 5.00\r\n\r\n"
                                                     "[HKEY_CURRENT_USER\\Software\\Quorin]\r\n"
                                                     "\"From\"=\"utf-16 file\"\r\n"));
    // The named file takes the place of the default one, and the change is seen at the next open.
    environment_.set("QUORIN_USER_REG", unicode.c_str());
    EXPECT_EQ(userValue(QuorinKey, "From"), sz("utf-16 file"));

    // An open key keeps the tree it was opened in; new opens see the rewritten file.
    HKEY old;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, QuorinKey, 0, KEY_READ, &old), Success);
    // The new text has a different length, so the two versions differ in size even when both are
    // written within one tick of the file clock.
    write("unicode.reg", utf16("Windows Registry Editor Version 5.00\r\n[HKEY_CURRENT_USER\\Software\\Quorin]\r\n"
                               "\"From\"=\"rewritten, longer\"\r\n"));
    EXPECT_EQ(userValue(QuorinKey, "From"), sz("rewritten, longer"));
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(old, "From", nullptr, nullptr, nullptr, &size), Success);
    // 12 with the terminator; the rewritten string would give 18, so the old handle still reads
    // the old tree.
    EXPECT_EQ(size, sizeof "utf-16 file");
    EXPECT_EQ(RegCloseKey(old), Success);

    // A test's text stands in front of the file until it is withdrawn.
    use("REGEDIT4\n[HKEY_CURRENT_USER\\Software\\Quorin]\n\"From\"=\"text\"\n");
    EXPECT_EQ(userValue(QuorinKey, "From"), sz("text"));
    ASSERT_TRUE(posix::setRegistryText(HKEY_CURRENT_USER, nullptr));
    EXPECT_EQ(userValue(QuorinKey, "From"), sz("rewritten, longer"));

    // A named file that does not exist gives an empty root. There is no falling back to
    // quorin/user.reg, which is still in place.
    environment_.set("QUORIN_USER_REG", (root_ + "/absent.reg").c_str());
    EXPECT_EQ(userValue(QuorinKey, "From"), std::nullopt);
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, QuorinKey, 0, KEY_READ, &old), static_cast<LONG>(ERROR_FILE_NOT_FOUND));

    // A FIFO or a device in the file's place is no file: nothing waits for a writer.
    ASSERT_EQ(mkfifo((root_ + "/fifo.reg").c_str(), 0600), 0);
    // Opening a FIFO to read normally blocks until a writer comes, and /dev/zero never reaches an
    // end, so treating either as a plain file would hang the test.
    for (std::string special : {root_ + "/fifo.reg", std::string("/dev/zero")}) {
        environment_.set("QUORIN_USER_REG", special.c_str());
        EXPECT_EQ(userValue(QuorinKey, "From"), std::nullopt) << special;
    }
}

TEST_F(RegistryFiles, TheMachineRootHasNoDefaultFile) {
    environment_.set("QUORIN_MACHINE_REG", nullptr);
    // Points at the new, empty directory, so a registry file of whoever runs the test cannot play
    // a part.
    environment_.set("XDG_CONFIG_HOME", root_.c_str());
    EXPECT_EQ(subkeysOf(HKEY_LOCAL_MACHINE, ""), std::vector<std::string>{});
    // The bytes ef bb bf are the UTF-8 byte order mark, which must be skipped for the header to be
    // recognised. The key line has no values, yet it still makes the key.
    std::string machine = write("machine.reg", "\xef\xbb\xbfWindows Registry Editor Version 5.00\n"
                                               "[HKEY_LOCAL_MACHINE\\Software\\Netscape]\n");
    environment_.set("QUORIN_MACHINE_REG", machine.c_str());
    EXPECT_EQ(subkeysOf(HKEY_LOCAL_MACHINE, "Software"), std::vector<std::string>{"Netscape"});
}

}  // namespace
}  // namespace quorin
