// Prints what the code-page functions make of every input of a code page, one line each, so that
// the POSIX platform layer's answers can be compared with the system's (Windows, or Wine):
//   codepage_dump [CODEPAGE...]        (1252 and 932 when none is named)
// Lines, all numbers in lower-case hexadecimal:
//   CP info MAX DEFAULT LEADS          GetCPInfo: MaxCharSize, DefaultChar bytes, lead-byte ranges
//   CP valid V                         IsValidCodePage
//   CP lead BB                         IsDBCSLeadByteEx is true for byte BB
//   CP mb BYTES PLAIN STRICT           MultiByteToWideChar of one byte, or of a lead byte and every
//                                      trail byte, with flags 0 and with MB_ERR_INVALID_CHARS
//   CP wc UNIT PLAIN EXACT             WideCharToMultiByte of one UTF-16 unit, with flags 0 and with
//                                      WC_NO_BEST_FIT_CHARS; a '*' marks the used-default flag
//   CP seq NAME RESULT                 a few longer inputs (surrogate pairs, terminators)
// A result is its units or bytes joined by '.', or '!' and the error code of a failed call.
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <fcntl.h>
#include <io.h>
#endif

#include "quorin/platform/win32.h"

namespace {

using quorin::win32::BOOL;
using quorin::win32::BYTE;
using quorin::win32::DWORD;
using quorin::win32::UINT;

std::string hex(unsigned value, int digits) {
    char text[16];
    std::snprintf(text, sizeof text, "%0*x", digits, value);
    return text;
}

std::string failure() {
    return "!" + std::to_string(quorin::win32::GetLastError());
}

std::string decode(UINT codePage, DWORD flags, const std::string& bytes) {
    char16_t units[16];
    quorin::win32::SetLastError(0);
    int count = quorin::win32::MultiByteToWideChar(codePage, flags, bytes.data(),
                                                   static_cast<int>(bytes.size()), units, 16);
    if (count <= 0) return failure();
    std::string out;
    for (int i = 0; i < count; ++i) out += (i ? "." : "") + hex(units[i], 4);
    return out;
}

// UTF-8 takes no used-default flag: the system refuses one.
std::string encode(UINT codePage, DWORD flags, const std::u16string& text) {
    char bytes[16];
    BOOL usedDefault = 2;  // neither TRUE nor FALSE: shows whether the call set it
    BOOL* flag = codePage == quorin::win32::CP_UTF8 ? nullptr : &usedDefault;
    quorin::win32::SetLastError(0);
    int count = quorin::win32::WideCharToMultiByte(codePage, flags, text.data(),
                                                   static_cast<int>(text.size()), bytes, 16,
                                                   nullptr, flag);
    if (count <= 0) return failure();
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += (i ? "." : "") + hex(static_cast<unsigned char>(bytes[i]), 2);
    }
    if (usedDefault == 1) out += "*";
    else if (flag && usedDefault != 0) out += "?unset";
    return out;
}

void dump(UINT codePage) {
    const std::string page = std::to_string(codePage) + " ";
    const DWORD strictDecode = quorin::win32::MB_ERR_INVALID_CHARS;
    const DWORD exactEncode = quorin::win32::WC_NO_BEST_FIT_CHARS;

    std::printf("%svalid %d\n", page.c_str(), quorin::win32::IsValidCodePage(codePage) ? 1 : 0);
    quorin::win32::CPINFO info = {};
    if (!quorin::win32::GetCPInfo(codePage, &info)) {
        std::printf("%sinfo %s\n", page.c_str(), failure().c_str());
        return;
    }
    std::string leads;
    for (unsigned i = 0; i + 1 < quorin::win32::MAX_LEADBYTES && info.LeadByte[i]; i += 2) {
        leads += (leads.empty() ? "" : ",") + hex(info.LeadByte[i], 2) + "-" + hex(info.LeadByte[i + 1], 2);
    }
    std::printf("%sinfo %u %s.%s %s\n", page.c_str(), info.MaxCharSize, hex(info.DefaultChar[0], 2).c_str(),
                hex(info.DefaultChar[1], 2).c_str(), leads.empty() ? "-" : leads.c_str());

    std::vector<unsigned> leadBytes;
    for (unsigned b = 0; b < 256; ++b) {
        if (quorin::win32::IsDBCSLeadByteEx(codePage, static_cast<BYTE>(b))) {
            std::printf("%slead %s\n", page.c_str(), hex(b, 2).c_str());
            leadBytes.push_back(b);
        }
    }
    for (unsigned b = 0; b < 256; ++b) {
        std::string bytes(1, static_cast<char>(b));
        std::printf("%smb %s %s %s\n", page.c_str(), hex(b, 2).c_str(), decode(codePage, 0, bytes).c_str(),
                    decode(codePage, strictDecode, bytes).c_str());
    }
    for (unsigned lead : leadBytes) {
        for (unsigned trail = 0; trail < 256; ++trail) {
            std::string bytes{static_cast<char>(lead), static_cast<char>(trail)};
            std::printf("%smb %s%s %s %s\n", page.c_str(), hex(lead, 2).c_str(), hex(trail, 2).c_str(),
                        decode(codePage, 0, bytes).c_str(), decode(codePage, strictDecode, bytes).c_str());
        }
    }
    for (unsigned unit = 0; unit < 0x10000; ++unit) {
        std::u16string text(1, static_cast<char16_t>(unit));
        std::printf("%swc %s %s %s\n", page.c_str(), hex(unit, 4).c_str(), encode(codePage, 0, text).c_str(),
                    encode(codePage, exactEncode, text).c_str());
    }

    struct Sequence {
        const char* name;
        std::u16string text;
    } sequences[] = {
        {"pair", u"\U0001F600"},
        {"high-then-a", std::u16string(1, char16_t(0xD83D)) + u"a"},
        {"low-then-a", std::u16string(1, char16_t(0xDE00)) + u"a"},
        {"a-then-high", u"a" + std::u16string(1, char16_t(0xD83D))},
    };
    for (const Sequence& s : sequences) {
        std::printf("%sseq wc-%s %s %s\n", page.c_str(), s.name, encode(codePage, 0, s.text).c_str(),
                    encode(codePage, exactEncode, s.text).c_str());
    }
    if (!leadBytes.empty()) {
        // A lead byte before the end of the text, before a terminator, and before a lead byte.
        unsigned lead = leadBytes.front();
        std::string loneA{static_cast<char>(lead), 'A'};
        std::string doubled{static_cast<char>(lead), static_cast<char>(lead), 'A'};
        std::string lastThenNul{'A', static_cast<char>(lead), '\0'};
        for (const auto& [name, bytes] : {std::pair<const char*, std::string>{"lead-then-A", loneA},
                                          {"lead-lead-A", doubled},
                                          {"A-lead-nul", lastThenNul}}) {
            std::printf("%sseq mb-%s %s %s\n", page.c_str(), name, decode(codePage, 0, bytes).c_str(),
                        decode(codePage, strictDecode, bytes).c_str());
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
#if defined(_WIN32)
    _setmode(_fileno(stdout), _O_BINARY);
#endif
    std::vector<UINT> pages;
    for (int i = 1; i < argc; ++i) pages.push_back(static_cast<UINT>(std::strtoul(argv[i], nullptr, 10)));
    if (pages.empty()) pages = {1252, 932};
    for (UINT page : pages) dump(page);
    return 0;
}
