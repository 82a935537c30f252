// quorin-tool: the library's command-line face.
//   quorin-tool --version
//   quorin-tool errors CODE     the text of a message code in the user's language
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "errors/error_text.h"
#include "platform/win32.h"

namespace {

// Text in the ANSI code page (as the library's messages are) as UTF-8 for the terminal.
std::string toUtf8(const char* text, int length) {
    // One unit more than the byte count, so the buffer is never empty even when length is 0.
    std::u16string wide(static_cast<size_t>(length) + 1, u'\0');
    // With an explicit length the result carries no terminator of its own, so the returned unit
    // count bounds the loop below. A return of 0 gives an empty string.
    int units = quorin::MultiByteToWideChar(quorin::CP_ACP, 0, text, length, &wide[0], length + 1);
    std::string out;
    for (int i = 0; i < units; ++i) {
        char32_t c = wide[static_cast<size_t>(i)];
        // A high surrogate is joined with the unit after it, and ++i consumes that unit so it
        // isn't encoded again. D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A high
        // surrogate in last place has no partner and falls through to the three-byte form.
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) {
            c = 0x10000 + ((c - 0xD800) << 10) + (wide[static_cast<size_t>(++i)] - 0xDC00);
        }
        if (c < 0x80) {
            out += static_cast<char>(c);
        } else if (c < 0x800) {
            // The lead byte takes the bits above the low six: U+00E9 becomes C3 A9.
            out += static_cast<char>(0xC0 | (c >> 6));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else if (c < 0x10000) {
            out += static_cast<char>(0xE0 | (c >> 12));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | (c >> 18));
            out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
            out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (c & 0x3F));
        }
    }
    return out;
}

// The stream also picks the exit status: requested help goes to stdout with 0, a wrong call to
// stderr with 2.
int usage(FILE* out) {
    std::fprintf(out,
                 "usage: quorin-tool COMMAND [ARGUMENTS]\n"
                 "  --version          show the version\n"
                 "  errors CODE        show the text of a message code (e.g. 0xE1010002)\n"
                 "                     in the user's language, with its inserts as %%1, %%2\n");
    return out == stdout ? 0 : 2;
}

int showError(int argc, char** argv) {
    // Past this test argc == 3 can only mean --help, so it selects both stream and status.
    if (argc != 3 || std::strcmp(argv[2], "--help") == 0) {
        std::fprintf(argc == 3 ? stdout : stderr,
                     "usage: quorin-tool errors CODE\n"
                     "Shows the text of message CODE (decimal or 0x hexadecimal) in the user's\n"
                     "language (LC_ALL, LC_MESSAGES, LANG), with its inserts left as %%1, %%2.\n");
        return argc == 3 ? 0 : 2;
    }
    char* end = nullptr;
    // Base 0 lets the prefix choose the radix: 0x10 is 16, 10 is ten.
    unsigned long code = std::strtoul(argv[2], &end, 0);
    // "12x" stops with end at the x; an empty argument leaves end at its start.
    if (!end || *end || end == argv[2]) {
        std::fprintf(stderr, "quorin-tool: '%s' is not a message code\n", argv[2]);
        return 2;
    }
    char text[1024];
    quorin::u32 length = quorin::messageTemplate(static_cast<quorin::u32>(code), text, sizeof text);
    if (length == 0) {
        std::fprintf(stderr, "quorin-tool: no message 0x%08lX\n", code);
        return 1;
    }
    std::string shown = toUtf8(text, static_cast<int>(length));
    while (!shown.empty() && (shown.back() == '\n' || shown.back() == '\r')) shown.pop_back();
    std::printf("0x%08lX %s\n", code, shown.c_str());
    return 0;
}

}  // namespace

// Exit status is 0 on success, 1 when the code has no message, 2 for wrong usage. The argc test
// must come before argv[1] is compared.
int main(int argc, char** argv) {
    if (argc < 2) return usage(stderr);
    if (std::strcmp(argv[1], "--version") == 0) {
        std::printf("quorin-tool %s (quorin-support)\n", QUORIN_VERSION);
        return 0;
    }
    if (std::strcmp(argv[1], "--help") == 0) return usage(stdout);
    if (std::strcmp(argv[1], "errors") == 0) return showError(argc, argv);
    std::fprintf(stderr, "quorin-tool: unknown command '%s'\n", argv[1]);
    return usage(stderr);
}
