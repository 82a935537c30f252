// What the codec tests share: bytes written as hex text, one decode or encode step run against a
// guarded output range, and readable statuses.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <vector>

#include "quorin/text/decoders.h"
#include "quorin/text/encoders.h"

namespace quorin {

// Runs one conversion step over an output buffer with guard elements behind it, and returns the
// status, the input consumed and the output produced as a plain struct that a test can compare.
// The run templates accept a callable that moves its input and output pointers by reference; the
// decoder and encoder wrappers supply one. Input can be built from hex text or code points, and
// the show functions turn results back into hex for failure messages. GoogleTest finds PrintTo by
// argument-dependent lookup, so it has to stay in the namespace of ConvertStatus.
inline void PrintTo(ConvertStatus status, std::ostream* os) {
    // Indexed by the enumerator's numeric value, so the names must stand in the order of the enum.
    static const char* const names[] = {"Done",    "InvalidUnit", "InvalidSequence",
                                        "Incomplete", "OutputFull", "NotRepresentable"};
    int value = static_cast<int>(status);
    if (value >= 0 && value < 6) *os << names[value];
    else *os << "ConvertStatus(" << value << ")";
}

namespace fixtures {

// "C3 A9" -> the two bytes.
inline std::string hexBytes(const std::string& hex) {
    std::string bytes;
    for (size_t i = 0; i < hex.size();) {
        if (hex[i] == ' ') {
            ++i;
            continue;
        }
        // Two characters make one byte, so the space between pairs is optional: "C3A9" and "C3 A9"
        // give the same bytes. std::stoi throws when it finds no hex digit to start with.
        bytes.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
        i += 2;
    }
    return bytes;
}

inline std::string showBytes(const std::string& bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    // Unsigned, so that b >> 4 stays within 0 to 15; a negative char would index before the
    // digits.
    for (unsigned char b : bytes) {
        if (!text.empty()) text += ' ';
        text += digits[b >> 4];
        text += digits[b & 15];
    }
    return text;
}

struct DecodeStep {
    ConvertStatus status;
    size_t consumed;
    std::u16string units;
    bool guardIntact;  // nothing written beyond the room
};

const char16_t GuardUnit = 0xFEFE;
const unsigned char GuardByte = 0xFE;

template <typename Step>
DecodeStep runDecodeStep(Step step, const std::string& bytes, size_t room) {
    // The two extra elements are the guard, and they give the buffer storage even when room is 0.
    // The step is told that its output ends at room, so a change in either one is an overrun.
    std::vector<char16_t> out(room + 2, GuardUnit);
    const u8* begin = reinterpret_cast<const u8*>(bytes.data());
    const u8* in = begin;
    char16_t* o = out.data();
    ConvertStatus status = step(in, begin + bytes.size(), o, out.data() + room);
    // The step has moved in and o, so their distances from the start are what it consumed and
    // wrote.
    return {status, static_cast<size_t>(in - begin), std::u16string(out.data(), o),
            out[room] == GuardUnit && out[room + 1] == GuardUnit};
}

inline DecodeStep decodeStep(Decoder& decoder, const std::string& bytes, size_t room) {
    return runDecodeStep(
        [&](const u8*& in, const u8* inEnd, char16_t*& out, char16_t* outEnd) {
            return decoder.decode(in, inEnd, out, outEnd);
        },
        bytes, room);
}

struct EncodeStep {
    ConvertStatus status;
    size_t consumed;
    std::string bytes;
    bool guardIntact;
};

template <typename Step>
EncodeStep runEncodeStep(Step step, const std::u16string& text, size_t room) {
    std::vector<u8> out(room + 2, GuardByte);
    const char16_t* in = text.data();
    u8* o = out.data();
    ConvertStatus status = step(in, text.data() + text.size(), o, out.data() + room);
    return {status, static_cast<size_t>(in - text.data()),
            std::string(reinterpret_cast<const char*>(out.data()), o - out.data()),
            out[room] == GuardByte && out[room + 1] == GuardByte};
}

inline EncodeStep encodeStep(Encoder& encoder, const std::u16string& text, size_t room) {
    return runEncodeStep(
        [&](const char16_t*& in, const char16_t* inEnd, u8*& out, u8* outEnd) {
            return encoder.encode(in, inEnd, out, outEnd);
        },
        text, room);
}

inline std::string showUnits(const std::u16string& units) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (char16_t u : units) {
        if (!text.empty()) text += ' ';
        // Four digits from the highest down, zeros included: U+00E9 gives 00E9.
        for (int shift = 12; shift >= 0; shift -= 4) text += digits[(u >> shift) & 15];
    }
    return text;
}

// UTF-16 of a sequence of code points (surrogate code points are kept as single units).
inline std::u16string utf16Of(const std::vector<uint32_t>& codePoints) {
    std::u16string text;
    for (uint32_t cp : codePoints) {
        if (cp >= 0x10000) {
            // U+1F600 less 0x10000 is 0xF600: its upper ten bits, 0x3D, give D83D and its lower
            // ten, 0x200, give DE00.
            text += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
            text += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else {
            text += static_cast<char16_t>(cp);
        }
    }
    return text;
}

// Shortest-form UTF-8 of code points up to U+10FFFF, written independently of the library.
inline std::string utf8Of(const std::vector<uint32_t>& codePoints) {
    std::string bytes;
    for (uint32_t cp : codePoints) {
        if (cp < 0x80) {
            bytes += static_cast<char>(cp);
        } else if (cp < 0x800) {
            bytes += static_cast<char>(0xC0 | (cp >> 6));
            bytes += static_cast<char>(0x80 | (cp & 0x3F));
        } else if (cp < 0x10000) {
            // U+20AC splits into 2, 02 and 2C, which become E2 82 AC. Surrogate code points take
            // this branch too.
            bytes += static_cast<char>(0xE0 | (cp >> 12));
            bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (cp & 0x3F));
        } else {
            bytes += static_cast<char>(0xF0 | (cp >> 18));
            bytes += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
            bytes += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
            bytes += static_cast<char>(0x80 | (cp & 0x3F));
        }
    }
    return bytes;
}

}  // namespace fixtures
}  // namespace quorin
