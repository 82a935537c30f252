// What the XML tests share: a reader that records every token, two readable renderings of the
// tokens (every piece as delivered, or whole tokens), byte sources over strings and files, and
// UTF-8 / UTF-16 conversions for building inputs.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <sstream>
#include <string>
#include <vector>

#include "quorin/errors/sync_error.h"
#include "quorin/xml/xml_reader.h"

namespace quorin {
namespace xmltest {

// UTF-8 text to UTF-16 (test inputs are well-formed).
inline std::u16string utf16(const std::string& utf8) {
    std::u16string out;
    for (size_t i = 0; i < utf8.size();) {
        unsigned char b = static_cast<unsigned char>(utf8[i]);
        u32 cp;
        int extra;
        if (b < 0x80) cp = b, extra = 0;
        else if (b < 0xE0) cp = b & 0x1F, extra = 1;
        else if (b < 0xF0) cp = b & 0x0F, extra = 2;
        else cp = b & 0x07, extra = 3;
        ++i;
        for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) cp = cp << 6 | (utf8[i] & 0x3F);
        if (cp >= 0x10000) {
            out += static_cast<char16_t>(0xD800 | ((cp - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            out += static_cast<char16_t>(cp);
        }
    }
    return out;
}

// UTF-16 to UTF-8; a lone surrogate becomes its three-byte form.
inline std::string utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        u32 cp = text[i];
        if (cp >= 0xD800 && cp <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
            cp = 0x10000 + ((cp & 0x3FF) << 10) + (text[++i] & 0x3FF);
        }
        if (cp < 0x80) {
            out += static_cast<char>(cp);
        } else if (cp < 0x800) {
            out += static_cast<char>(0xC0 | cp >> 6);
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            out += static_cast<char>(0xE0 | cp >> 12);
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            out += static_cast<char>(0xF0 | cp >> 18);
            out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
            out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
            out += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return out;
}

// UTF-16 as bytes in either order, optionally with a byte-order mark.
inline std::string utf16Bytes(const std::u16string& text, bool bigEndian, bool mark) {
    std::string out;
    auto put = [&](char16_t unit) {
        char high = static_cast<char>(unit >> 8), low = static_cast<char>(unit & 0xFF);
        if (bigEndian) out += high, out += low;
        else out += low, out += high;
    };
    if (mark) put(0xFEFF);
    for (char16_t unit : text) put(unit);
    return out;
}

// Readable text: UTF-8, with line feeds as \n and other control characters as \u{XX}.
inline std::string show(const std::u16string& text) {
    std::u16string escaped;
    for (char16_t unit : text) {
        if (unit == '\n') {
            escaped += u"\\n";
        } else if (unit < 0x20) {
            char buffer[16];
            std::snprintf(buffer, sizeof buffer, "\\u{%X}", unit);
            for (const char* p = buffer; *p; ++p) escaped += static_cast<char16_t>(*p);
        } else {
            escaped += unit;
        }
    }
    return utf8(escaped);
}

inline const char* kindName(XmlToken kind) {
    static const char* const names[] = {"DK", "DB", "XT", "XN", "XV", "PI", "CM", "CD", "ST",
                                        "ET", "SE", "EN", "AN", "AV", "UE", "CS", "SC"};
    return kind <= ScriptText ? names[kind] : "??";
}

struct Token {
    XmlToken kind;
    std::u16string text;
    u32 flags;
    bool null;  // delivered without text
};

// Records every token; checks on the way that each text is zero-terminated and fits the buffer.
class RecordingReader : public XmlReader {
public:
    explicit RecordingReader(ByteSource& source, EncodingId id = EncodingUtf8) : XmlReader(source, id) {}

    bool onToken(XmlToken kind, const char16_t* text, u32 length, u32 flags) override {
        if (text) {
            EXPECT_LE(length, TokenUnits);
            EXPECT_EQ(text[length], 0) << "token text not zero-terminated";
        } else {
            EXPECT_EQ(length, 0u);
            EXPECT_EQ(flags, 0u);
        }
        tokens.push_back({kind, text ? std::u16string(text, length) : std::u16string(), flags, text == nullptr});
        if (handler) handler(*this, tokens.back());
        return true;
    }

    // Every piece as delivered: KIND(text), then /flags unless they are 3; KIND alone for a token
    // without text.
    std::string pieces() const {
        std::string out;
        for (const Token& t : tokens) {
            if (!out.empty()) out += ' ';
            out += kindName(t.kind);
            if (t.null) continue;
            out += "(" + show(t.text) + ")";
            if (t.flags != (FirstPiece | LastPiece)) out += "/" + std::to_string(t.flags);
        }
        return out;
    }

    // Whole tokens: pieces joined (their flags must run first..last), empty character data left
    // out, the quote flags as ' or " after a value.
    std::string merged() const {
        std::string out;
        std::u16string pending;
        for (size_t i = 0; i < tokens.size(); ++i) {
            const Token& t = tokens[i];
            if (t.null) {
                out += std::string(out.empty() ? "" : " ") + kindName(t.kind);
                continue;
            }
            if (t.kind == UnknownEntity) {
                out += std::string(out.empty() ? "" : " ") + "UE(" + show(t.text) + ")";
                continue;
            }
            pending += t.text;
            if (!(t.flags & LastPiece)) continue;
            if (t.kind != CharData || !pending.empty()) {
                out += std::string(out.empty() ? "" : " ") + kindName(t.kind) + "(" + show(pending) + ")";
                if (t.flags & SingleQuoted) out += "'";
                if (t.flags & DoubleQuoted) out += "\"";
            }
            pending.clear();
        }
        return out;
    }

    // All character data (kinds 7 and 15) joined.
    std::u16string charData() const {
        std::u16string out;
        for (const Token& t : tokens) {
            if (t.kind == CharData || t.kind == CDataText) out += t.text;
        }
        return out;
    }

    using XmlReader::column;
    using XmlReader::expectChar;
    using XmlReader::expectLiteral;
    using XmlReader::line;
    using XmlReader::parseFrom;
    using XmlReader::readName;
    using XmlReader::readNameToken;
    using XmlReader::readReference;
    using XmlReader::readTextUntil;
    using XmlReader::readUntil;
    using XmlReader::readValue;
    using XmlReader::skipWhitespace;
    using XmlReader::decoding;
    using XmlReader::text;
    using XmlReader::token;
    using XmlReader::tokenLength;

    std::vector<Token> tokens;
    // Called after each token is recorded (to switch contentMode, for example).
    std::function<void(RecordingReader&, const Token&)> handler;
};

// A ByteSource over a string, delivering at most `step` bytes per read (0: as much as asked).
class StringSource : public ByteSource {
public:
    explicit StringSource(std::string bytes, size_t step = 0) : bytes_(std::move(bytes)), step_(step) {}
    u32 read(void* buffer, u32 size) override {
        size_t n = std::min<size_t>(size, bytes_.size() - at_);
        if (step_) n = std::min(n, step_);
        std::memcpy(buffer, bytes_.data() + at_, n);
        at_ += n;
        return static_cast<u32>(n);
    }
    void close() override {}

private:
    std::string bytes_;
    size_t step_;
    size_t at_ = 0;
};

inline std::string readFixture(const std::string& name) {
    std::ifstream in(std::string(QUORIN_TEST_DATA_DIR) + "/xml/data/" + name, std::ios::binary);
    EXPECT_TRUE(in.good()) << name;
    std::ostringstream bytes;
    bytes << in.rdbuf();
    return bytes.str();
}

// The SyncError that `action` raises; code 0 when it raises nothing.
template <typename Action>
SyncError raised(Action action) {
    SyncError none = {0, {0}};
    try {
        action();
    } catch (const SyncError& error) {
        return error;
    }
    return none;
}

}  // namespace xmltest
}  // namespace quorin
