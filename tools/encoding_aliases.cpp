/*
 * Turns an encoding name typed by a user into one the registry accepts, and prints the names that
 * can be typed. A lookup asks the registry first, then searches the alias table, then tries the
 * name as a code page number; a name is returned only if the registry knows it. The listing joins
 * the same alias table with a list of code pages and leaves out the pages the registry does not
 * know. Both work from constant tables and keep nothing between calls.
 */
#include "tools/encoding_aliases.h"

#include <vector>

#include "quorin/text/encoding_names.h"

namespace tool {

namespace {

// The registry's name and the other names of each encoding, as iconv, HTML charsets and the IANA
// list write them. Names are matched as the registry matches its own: letters in any case, digits,
// and '-', '_', '.', ':' left out.
const struct {
    // The listing compares this text exactly, without folding, so a code page must be written as
    // "cp" and its number in lower case or its aliases are not printed.
    const char* registryName;
    // An empty string adds no alias to the lookup and nothing to the listing.
    const char* aliases;  // separated by spaces
} Groups[] = {
    {"utf-8", ""},
    {"utf-16be", "utf-16 ucs-2be unicodebig"},
    {"utf-16le", "ucs-2le unicodelittle"},
    {"iso-8859-1", "latin1 l1 iso-ir-100 cp819 ibm819 csisolatin1 8859-1"},
    {"us-ascii", "ascii ansi_x3.4-1968 iso646-us us csascii ibm367 cp367"},
    {"cp874", "tis-620 iso-8859-11"},
    {"cp932", "shift_jis sjis ms_kanji csshiftjis windows-31j ms932 x-sjis"},
    {"cp936", "gbk gb2312 euc-cn csgb2312 gb_2312-80 ms936"},
    {"cp949", "euc-kr uhc ks_c_5601-1987 ksc_5601 cseuckr ms949"},
    {"cp950", "big5 big-5 csbig5 cn-big5 ms950"},
    {"cp1250", "ms-ee"},
    {"cp1251", "ms-cyrl"},
    {"cp1252", "ms-ansi"},
    {"cp1253", "ms-greek"},
    {"cp1254", "ms-turk"},
    {"cp1255", "ms-hebr"},
    {"cp1256", "ms-arab"},
    {"cp1257", "winbaltrim"},
    {"cp10000", "macintosh mac macroman"},
    {"cp20866", "koi8-r"},
    {"cp21866", "koi8-u"},
    {"cp28592", "iso-8859-2 latin2 l2"},
    {"cp28593", "iso-8859-3 latin3 l3"},
    {"cp28594", "iso-8859-4 latin4 l4"},
    {"cp28595", "iso-8859-5 cyrillic"},
    {"cp28596", "iso-8859-6 arabic"},
    {"cp28597", "iso-8859-7 greek"},
    {"cp28598", "iso-8859-8 hebrew"},
    {"cp28599", "iso-8859-9 latin5 l5"},
    {"cp28603", "iso-8859-13 latin7 l7"},
    {"cp28605", "iso-8859-15 latin-9 latin9"},
};

// The code pages the list looks for; those below 1000 are the DOS pages (also ibmN and N), the
// Windows ones also windows-N.
const unsigned CodePages[] = {437,  737,  775,  850,  852,  855,  857,  858,  860,  861,  862,  863,  864,
                              865,  866,  869,  874,  932,  936,  949,  950,  1250, 1251, 1252, 1253, 1254,
                              1255, 1256, 1257, 1258, 10000, 20866, 21866, 28591, 28592, 28593, 28594, 28595,
                              28596, 28597, 28598, 28599, 28603, 28605};

bool isWindowsPage(unsigned page) { return page == 874 || (page >= 932 && page <= 950) || (page >= 1250 && page <= 1258); }

// The registry's folding of a name; "" when it refuses the name.
std::string folded(const std::string& name) {
    char key[quorin::EncodingKeyCapacity], letters[quorin::EncodingLettersCapacity];
    // A negative result is the refusal; an empty string stands for it, so callers must not compare
    // it as a key.
    if (quorin::normaliseEncodingName(name.c_str(), key, letters) < 0) return std::string();
    return key;
}

bool registryKnows(const std::string& name) {
    char key[quorin::EncodingKeyCapacity], letters[quorin::EncodingLettersCapacity];
    quorin::i32 number = quorin::normaliseEncodingName(name.c_str(), key, letters);
    return quorin::encodingIdForName(key, letters, number) != quorin::EncodingNone;
}

std::vector<std::string> split(const char* names) {
    std::vector<std::string> out;
    std::string word;
    for (const char* c = names;; ++c) {
        // The terminating NUL ends a word just as a space does, so the last word is stored before
        // the loop stops. Empty words are dropped, and "" gives an empty vector.
        if (*c == ' ' || *c == '\0') {
            if (!word.empty()) out.push_back(word);
            word.clear();
            if (*c == '\0') break;
        } else {
            word += *c;
        }
    }
    return out;
}

bool allDigits(const std::string& text) {
    // Without this, a key of just "ibm" would leave no digits and be tried as "cp".
    if (text.empty()) return false;
    for (char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

}  // namespace

std::string registryEncodingName(const std::string& given) {
    std::string name = given;
    if (name.size() > 2 && name.compare(name.size() - 2, 2, "//") == 0) name.resize(name.size() - 2);
    if (name.empty()) return std::string();
    // The name comes back as typed, less a trailing "//", not in the spelling of the table.
    if (registryKnows(name)) return name;
    std::string key = folded(name);
    if (key.empty()) return std::string();
    for (const auto& group : Groups) {
        for (const std::string& alias : split(group.aliases)) {
            // The first matching alias settles the answer: if the registry lacks that encoding the
            // result is "", and the number form below is not tried.
            if (folded(alias) == key) return registryKnows(group.registryName) ? group.registryName : std::string();
        }
    }
    // The DOS code pages by number alone or as ibmN.
    std::string digits = key.compare(0, 3, "ibm") == 0 ? key.substr(3) : key;
    // A key of "850" or "ibm850" gives "cp850". The number is not limited to the DOS pages: any
    // the registry knows in its cp form is accepted.
    if (allDigits(digits) && registryKnows("cp" + digits)) return "cp" + digits;
    return std::string();
}

void printEncodingList(FILE* out) {
    auto line = [&](const std::string& registryName, std::string others) {
        for (const auto& group : Groups) {
            if (registryName == group.registryName && *group.aliases) {
                others += std::string(others.empty() ? "" : " ") + group.aliases;
            }
        }
        std::fprintf(out, "%s%s%s\n", registryName.c_str(), others.empty() ? "" : "  ", others.c_str());
    };
    // These five are printed without asking the registry; the code pages below are asked for one
    // by one.
    for (const char* name : {"utf-8", "utf-16be", "utf-16le", "iso-8859-1", "us-ascii"}) line(name, "");
    for (unsigned page : CodePages) {
        std::string name = "cp" + std::to_string(page);
        if (!registryKnows(name)) continue;
        std::string others;
        // Tested before the limit of 1000 because 874, 932, 936, 949 and 950 are Windows pages
        // below it. Page 874 prints "cp874", two spaces, then "windows-874 tis-620 iso-8859-11";
        // page 437 gets "ibm437 437"; pages from 10000 up get only their aliases.
        if (isWindowsPage(page)) {
            others = "windows-" + std::to_string(page);
        } else if (page < 1000) {
            others = "ibm" + std::to_string(page) + " " + std::to_string(page);
        }
        line(name, others);
    }
}

}  // namespace tool
