#include "quorin/core/char_classes.h"

namespace quorin {
namespace {

// One run of units from U+0080 up that share class, category and case offsets. A unit maps to
// upperFirst/lowerFirst plus its distance from `first`, except in alternating-pair ranges.
struct CharRange {
  u16 first;
  u16 last;  // inclusive
  u16 upperFirst;
  u16 lowerFirst;
  u8 category;
  u8 classCode;
};

// Category code of a range of upper/lower pairs: upper case on the even unit, lower on the odd one.
const u8 kAlternatingPairs = 31;

#include "quorin/core/char_class_table.inc"

const i32 kCharRangeCount = sizeof(kCharRanges) / sizeof(kCharRanges[0]);
static_assert(kCharRangeCount == 602, "character range table must hold 602 entries");

// The range holding `unit` (0x80 and up), or null when the unit has no class.
const CharRange* findRange(char16_t unit) {
  i32 lo = 0;
  i32 hi = kCharRangeCount;
  while (lo < hi) {
    i32 mid = (lo + hi) / 2;
    const CharRange& range = kCharRanges[mid];
    if (unit < range.first) {
      hi = mid;
    } else if (unit <= range.last) {
      return &range;
    } else {
      lo = mid + 1;
    }
  }
  return nullptr;
}

}  // namespace

u8 charClass(char16_t unit) {
  if (unit < 0x80) return kAsciiClass[unit];
  const CharRange* range = findRange(unit);
  if (!range) return CharClassNone;
  return range->classCode;
}

bool isLetter(char16_t unit) { return charClass(unit) == CharClassLetter; }

bool isDigit(char16_t unit) { return charClass(unit) == CharClassDigit; }

bool isExtender(char16_t unit) { return charClass(unit) == CharClassExtender; }

bool isCombining(char16_t unit) { return charClass(unit) == CharClassCombining; }

bool isNameChar(char16_t unit) { return (charClass(unit) & 31) != 0; }

char16_t toUpper(char16_t unit) {
  if (unit < 0x80) return kAsciiUpper[unit];
  const CharRange* range = findRange(unit);
  if (!range) return unit;
  if (range->category == kAlternatingPairs) return static_cast<char16_t>(unit & ~1u);
  return static_cast<char16_t>(range->upperFirst + (unit - range->first));
}

char16_t toLower(char16_t unit) {
  if (unit < 0x80) return kAsciiLower[unit];
  const CharRange* range = findRange(unit);
  if (!range) return unit;
  if (range->category == kAlternatingPairs) return static_cast<char16_t>(unit | 1u);
  return static_cast<char16_t>(range->lowerFirst + (unit - range->first));
}

i32 compareNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    u16 x = toUpper(*a);
    u16 y = toUpper(*b);
    if (x == 0 || x != y) return static_cast<i32>(x) - static_cast<i32>(y);
  }
}

bool equalsNoCase(const char16_t* a, const char16_t* b) {
  for (;; ++a, ++b) {
    char16_t x = toUpper(*a);
    char16_t y = toUpper(*b);
    if (x == 0 || x != y) return x == y;
  }
}

}  // namespace quorin
