// Character classes of XML 1.0 names and simple case mapping for UTF-16 code units, independent of
// any locale. The classes follow XML 1.0 (Second Edition) Appendix B over the Unicode 3.0 character
// data; the mappings are Unicode's simple (one unit to one unit) upper- and lower-case mappings.
// Units outside the tables (unassigned, symbols, surrogates, private use, U+F900 and up) have no
// class and map to themselves. Every function is reentrant, allocates nothing and never raises.
#pragma once

#include "quorin/core/types.h"

namespace quorin {

// Class codes returned by charClass; a unit has exactly one.
enum CharClass : u8 {
  CharClassNone = 0,
  CharClassLetter = 1,
  CharClassDigit = 2,
  CharClassExtender = 4,
  CharClassCombining = 8,
  CharClassNamePunctuation = 16,  // '-', '.', ':' and '_'
  CharClassWhiteSpace = 32,       // tab, LF, VT, FF, CR and space
};

// The class code of `unit`. Internal to the library (not exported); the is* functions below derive from it.
u8 charClass(char16_t unit);

// True for a letter: categories Lu, Ll, Lt, Lo and Nl, a few modifier letters, and the Hangul
// syllables; false for characters with a compatibility decomposition (e.g. U+00AA).
bool isLetter(char16_t unit);

// True for a decimal digit (category Nd): ASCII '0'-'9' and the script digits such as U+0660-U+0669.
bool isDigit(char16_t unit);

// True for an extender such as U+00B7 MIDDLE DOT or U+3005 IDEOGRAPHIC ITERATION MARK.
bool isExtender(char16_t unit);

// True for a combining character (categories Mn, Mc and Me, except U+20DD-U+20E0).
bool isCombining(char16_t unit);

// True for any unit that may follow the first character of an XML name: letter, digit, extender,
// combining character or '-', '.', ':', '_'. White space is not a name character.
bool isNameChar(char16_t unit);

// The simple upper-case mapping of `unit`, or `unit` itself when it has none (U+00DF stays U+00DF).
char16_t toUpper(char16_t unit);

// The simple lower-case mapping of `unit`, or `unit` itself when it has none.
char16_t toLower(char16_t unit);

// Compares two NUL-terminated texts unit by unit after toUpper; returns the difference of the first
// pair of upper-cased units that differ (negative when `a` sorts first), 0 when the texts are equal.
// Both pointers must be valid texts.
i32 compareNoCase(const char16_t* a, const char16_t* b);

// True when both NUL-terminated texts have the same length and are equal unit by unit after toUpper.
// Case folding is per unit: "straße" does not equal "STRASSE".
bool equalsNoCase(const char16_t* a, const char16_t* b);

}  // namespace quorin
