/*
 * Converts text between UTF-8, UTF-16 and the ANSI code page, and prepares library errors and JSON
 * strings for output. ANSI text goes through UTF-16 first, so both kinds end in the same UTF-8
 * encoder. Where a converter rejects a unit or a sequence it writes U+FFFD and reads on. The error
 * functions work on copies of the message and leave the caller's error as it was.
 */
#include "tools/tool_text.h"

#include <cstring>

#include "quorin/errors/raise_error.h"
#include "quorin/errors/sync_error.h"
#include "quorin/platform/win32.h"

namespace tool {

namespace {

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += static_cast<char>(c);
    } else if (c < 0x800) {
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

}  // namespace

std::string utf16ToUtf8(const char16_t* text, size_t length) {
    std::string out;
    out.reserve(length);
    for (size_t i = 0; i < length; ++i) {
        char32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < length && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            // The increment of i also takes the low surrogate, so the loop does not see it again.
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
        } else if (c >= 0xD800 && c <= 0xDFFF) {
            c = 0xFFFD;
        }
        appendUtf8(out, c);
    }
    return out;
}

std::string utf16ToUtf8(const std::u16string& text) { return utf16ToUtf8(text.data(), text.size()); }

std::string ansiToUtf8(const char* text, size_t length) {
    // MultiByteToWideChar treats a length of 0 as an error, so empty text is answered here.
    if (length == 0) return std::string();
    std::u16string wide(length, u'\0');
    // The buffer has one UTF-16 unit for each input byte. The call returns the units written, or 0
    // on failure, which makes the result an empty string.
    int units = quorin::MultiByteToWideChar(quorin::CP_ACP, 0, text, static_cast<int>(length), &wide[0],
                                            static_cast<int>(length));
    return utf16ToUtf8(wide.data(), units > 0 ? static_cast<size_t>(units) : 0);
}

std::string ansiToUtf8(const char* text) { return ansiToUtf8(text, std::strlen(text)); }

std::u16string utf8ToUtf16(const std::string& text) {
    std::u16string out;
    out.reserve(text.size());
    size_t i = 0;
    while (i < text.size()) {
        unsigned char lead = static_cast<unsigned char>(text[i]);
        size_t extra = lead < 0x80 ? 0 : lead >= 0xF0 && lead < 0xF5 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC2 ? 1 : 9;
        char32_t c = extra == 0 ? lead : extra == 1 ? lead & 0x1F : extra == 2 ? lead & 0x0F : lead & 0x07;
        // The last byte of the sequence, at i + extra, must lie inside the text. E2 82 at the very
        // end fails, since 0 + 2 is not below 2, and the loop below then reads nothing.
        bool good = extra != 9 && i + extra < text.size() + (extra == 0 ? 1 : 0);
        for (size_t k = 1; good && k <= extra; ++k) {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            if ((next & 0xC0) != 0x80) good = false;
            c = (c << 6) | (next & 0x3F);
        }
        static const char32_t smallest[] = {0, 0x80, 0x800, 0x10000};
        // The flag is tested first because extra may be 9, which is outside the table. The lower
        // bound rejects overlong forms: E0 80 AF decodes to 0x2F, below the 0x800 that three bytes
        // need.
        if (good && (c < smallest[extra] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF))) good = false;
        if (!good) {
            out += u'\uFFFD';
            // Only the lead byte is skipped, so a good character right after it survives: E2 41
            // gives U+FFFD and then 'A'.
            ++i;
            continue;
        }
        if (c >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((c - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((c - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(c);
        }
        i += extra + 1;
    }
    return out;
}

// Rebuilds the message instead of editing it, using raiseError as the formatter and catching what
// it throws. A first message with \x01 as the expected text shows what stands before and after
// that text; the second is made with the recovered text and the line plus one. The line passed in
// must be the one already in the message, or the parts do not match and the error comes back
// unchanged.
SyncError withLineFromOne(const SyncError& error, unsigned zeroBasedLine) {
    if (error.code != quorin::MsgXmlSyntax) return error;
    // The message in the user's language with a marker for the expected text shows where that
    // text stands; the same message is then made again with the line from 1.
    std::string text(error.message, strnlen(error.message, sizeof error.message)), probe;
    try {
        quorin::raiseError(quorin::MsgXmlSyntax, quorin::InsertValue | quorin::InsertText << 4, zeroBasedLine, "\x01");
    } catch (const SyncError& marked) {
        probe.assign(marked.message, strnlen(marked.message, sizeof marked.message));
    }
    size_t marker = probe.find('\x01');
    if (marker == std::string::npos) return error;
    std::string before = probe.substr(0, marker), after = probe.substr(marker + 1);
    // The length is tested first: in a shorter text the two parts would overlap, and the
    // subtractions here and for the expected text would wrap around.
    if (text.size() < before.size() + after.size() || text.compare(0, before.size(), before) != 0 ||
        text.compare(text.size() - after.size(), after.size(), after) != 0) {
        return error;
    }
    std::string expected = text.substr(before.size(), text.size() - before.size() - after.size());
    try {
        quorin::raiseError(quorin::MsgXmlSyntax, quorin::InsertValue | quorin::InsertText << 4, zeroBasedLine + 1,
                           expected.c_str());
    } catch (const SyncError& counted) {
        return counted;
    }
    return error;
}

void showSyncError(const SyncError& error) {
    // The length is bounded by the array, so a message that fills it without a terminating zero is
    // not read past its end.
    std::string text = ansiToUtf8(error.message, strnlen(error.message, sizeof error.message));
    // A text of several lines (a message with the system's reason after it) is shown indented.
    std::string shown;
    for (char c : text) {
        if (c == '\r') continue;
        shown += c;
        if (c == '\n') shown += "  ";
    }
    std::fprintf(stderr, "quorin-tool: error 0x%08X: %s\n", static_cast<unsigned>(error.code), shown.c_str());
}

std::string jsonQuoted(const std::string& utf8) {
    std::string out = "\"";
    // With unsigned bytes, the parts of a multi-byte character stay above 0x20 and pass through
    // unchanged; as negative values they would be taken for control characters.
    for (unsigned char c : utf8) {
        switch (c) {
        case '"': out += "\\\""; break;
        case '\\': out += "\\\\"; break;
        case '\n': out += "\\n"; break;
        case '\r': out += "\\r"; break;
        case '\t': out += "\\t"; break;
        default:
            if (c < 0x20) {
                char escaped[8];
                std::snprintf(escaped, sizeof escaped, "\\u%04x", c);
                out += escaped;
            } else {
                out += static_cast<char>(c);
            }
        }
    }
    return out + "\"";
}

}  // namespace tool
