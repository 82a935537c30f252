// The small lexer under the date and time parsers: it reads 8-bit text as numbers (runs of decimal
// digits), words (runs of ASCII letters) and single characters, each step skipping the spaces and
// tabs before its token. Internal to the time subsystem.
//
// Each take* reads the next token only when it is of the kind asked for (else it consumes nothing
// but the blanks), and never looks past the character that ends that token; so a parser that
// rejects a text at a bad token has read nothing beyond it. The terminating zero is never consumed.
#pragma once

#include "quorin/core/types.h"

#if defined(__GNUC__) || defined(__clang__)
#define QUORIN_LEXER_INLINE inline __attribute__((always_inline))
#else
#define QUORIN_LEXER_INLINE inline
#endif

namespace quorin {

// A run of digits: its value (0xFFFFFFFF when it does not fit 32 bits, as strtoul answers), where it
// starts and how many digits it has.
struct DateNumber {
    u32 value;
    u32 length;
    const char* start;
};

// A run of letters: its first three (fewer for a shorter word) and how many it has.
struct DateWord {
    char letters[3];
    u32 length;

    // True when the word's first three letters equal `name` (at most three letters), ignoring
    // ASCII case: "november" is "Nov", "Ma" is not "May".
    bool is(const char* name) const {
        u32 retained = length < 3 ? length : 3;
        for (u32 i = 0; i < retained; ++i) {
            if (name[i] == 0 || (letters[i] | 0x20) != (name[i] | 0x20)) return false;
        }
        return retained == 3 || name[retained] == 0;
    }
};

class DateLexer {
public:
    explicit DateLexer(const char* text) : next_(text) {}

    QUORIN_LEXER_INLINE bool takeNumber(DateNumber& number) {
        skipBlanks();
        const char* p = next_;
        if (!isDigit(*p)) return false;
        u64 value = 0;
        do {
            if (value <= 0xFFFFFFFFu) value = value * 10 + static_cast<u8>(*p - '0');
            ++p;
        } while (isDigit(*p));
        number.value = value > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<u32>(value);
        number.length = static_cast<u32>(p - next_);
        number.start = next_;
        next_ = p;
        return true;
    }

    QUORIN_LEXER_INLINE bool takeNumber(u32& value) {
        DateNumber number;
        if (!takeNumber(number)) return false;
        value = number.value;
        return true;
    }

    QUORIN_LEXER_INLINE bool takeWord(DateWord& word) {
        skipBlanks();
        const char* p = next_;
        if (!isLetter(*p)) return false;
        do {
            if (p - next_ < 3) word.letters[p - next_] = *p;
            ++p;
        } while (isLetter(*p));
        word.length = static_cast<u32>(p - next_);
        next_ = p;
        return true;
    }

    // The single character `c` (neither a digit nor a letter); '\0' matches the end of the text.
    QUORIN_LEXER_INLINE bool takeCharacter(char c) {
        skipBlanks();
        if (*next_ != c) return false;
        if (c != 0) ++next_;
        return true;
    }

    // The first character of the next token, without taking it.
    QUORIN_LEXER_INLINE char peek() {
        skipBlanks();
        return *next_;
    }

    static bool isDigit(char c) { return static_cast<u32>(static_cast<u8>(c) - '0') < 10; }
    static bool isLetter(char c) { return static_cast<u32>((static_cast<u8>(c) | 0x20) - 'a') < 26; }

private:
    QUORIN_LEXER_INLINE void skipBlanks() {
        while (*next_ == ' ' || *next_ == '\t') ++next_;
    }

    const char* next_;
};

}  // namespace quorin
