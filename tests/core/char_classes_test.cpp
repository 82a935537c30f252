/*
 * Checks how 16-bit units are classified and case-mapped, and how texts compare when case is
 * ignored. Hand-picked tables cover the awkward units and the exact comparison results, and a
 * sweep then covers all 65536 units. The sweep takes its expected values from a reference text
 * file plus ASCII rules written out here, so the functions under test never supply their own
 * answers. The file's rows are checked while they are read, and the sweep starts only if that
 * recorded no failure, since a damaged reference would make its results meaningless.
 */
#include "quorin/core/char_classes.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace quorin {
namespace {

// One unit with its expected class and both case mappings. A unit without a mapping must come back
// unchanged, so such rows repeat the unit in upper and lower.
struct UnitCase {
  char16_t unit;
  char16_t upper;
  char16_t lower;
  u8 charClass;
};

// Mappings need not be reversible, which is why both directions are listed for each unit: 0x0130
// lowers to 0x0069, but 'i' does not go back to it. Neighbours such as 0xD7A3 and 0xD7A4 pin the
// exact end of a range.
const UnitCase kUnitCases[] = {
    {u'a', u'A', u'a', CharClassLetter},
    {u'Z', u'Z', u'z', CharClassLetter},
    {u'5', u'5', u'5', CharClassDigit},
    {u'-', u'-', u'-', CharClassNamePunctuation},
    {u'.', u'.', u'.', CharClassNamePunctuation},
    {u':', u':', u':', CharClassNamePunctuation},
    {u'_', u'_', u'_', CharClassNamePunctuation},
    {u' ', u' ', u' ', CharClassWhiteSpace},
    {u'\t', u'\t', u'\t', CharClassWhiteSpace},
    {u'#', u'#', u'#', CharClassNone},
    {0x007F, 0x007F, 0x007F, CharClassNone},
    {0x0080, 0x0080, 0x0080, CharClassNone},  // first unit past the ASCII tables, in no range
    {0x00AA, 0x00AA, 0x00AA, CharClassNone},  // compatibility decomposition
    {0x00B2, 0x00B2, 0x00B2, CharClassNone},  // superscript two is not a digit
    {0x00B7, 0x00B7, 0x00B7, CharClassExtender},
    {0x00DF, 0x00DF, 0x00DF, CharClassLetter},  // sharp s has no single-unit upper case
    {0x00E9, 0x00C9, 0x00E9, CharClassLetter},
    {0x00FF, 0x0178, 0x00FF, CharClassLetter},
    {0x0178, 0x0178, 0x00FF, CharClassLetter},
    {0x0100, 0x0100, 0x0101, CharClassLetter},  // alternating pairs
    {0x0101, 0x0100, 0x0101, CharClassLetter},
    {0x0177, 0x0176, 0x0177, CharClassLetter},
    {0x0130, 0x0130, 0x0069, CharClassLetter},
    {0x0131, 0x0049, 0x0131, CharClassLetter},
    {0x0132, 0x0132, 0x0132, CharClassNone},  // IJ ligature: compatibility decomposition
    {0x02B0, 0x02B0, 0x02B0, CharClassNone},  // a modifier letter that names do not accept
    {0x02BB, 0x02BB, 0x02BB, CharClassLetter},
    {0x0300, 0x0300, 0x0300, CharClassCombining},
    {0x0345, 0x0399, 0x0345, CharClassCombining},
    {0x03C2, 0x03A3, 0x03C2, CharClassLetter},
    {0x0661, 0x0661, 0x0661, CharClassDigit},
    {0x1E95, 0x1E94, 0x1E95, CharClassLetter},
    {0x20DD, 0x20DD, 0x20DD, CharClassNone},
    {0x20E1, 0x20E1, 0x20E1, CharClassCombining},
    {0x2126, 0x2126, 0x03C9, CharClassLetter},
    {0x24B6, 0x24B6, 0x24B6, CharClassNone},  // circled letters are symbols, not letters
    {0x4E00, 0x4E00, 0x4E00, CharClassLetter},
    {0xAC00, 0xAC00, 0xAC00, CharClassLetter},
    {0xD7A3, 0xD7A3, 0xD7A3, CharClassLetter},
    {0xD7A4, 0xD7A4, 0xD7A4, CharClassNone},
    {0xD800, 0xD800, 0xD800, CharClassNone},
    {0xF900, 0xF900, 0xF900, CharClassNone},
    {0xFF21, 0xFF21, 0xFF21, CharClassNone},  // fullwidth forms lie past the table
    {0xFFFF, 0xFFFF, 0xFFFF, CharClassNone},
};

// Eight chars are enough because a char16_t never needs more than four hex digits: "U+FFFF" and
// its terminator take seven.
std::string hex(char16_t unit) {
  char text[8];
  std::snprintf(text, sizeof text, "U+%04X", unsigned(unit));
  return text;
}

TEST(CharClasses, UnitCases) {
  for (const UnitCase& c : kUnitCases) {
    SCOPED_TRACE(hex(c.unit));
    EXPECT_EQ(charClass(c.unit), c.charClass);
    EXPECT_EQ(toUpper(c.unit), c.upper);
    EXPECT_EQ(toLower(c.unit), c.lower);
  }
}

struct CompareCase {
  const char16_t* a;
  const char16_t* b;
  // The exact difference between the first two upper-cased units that differ, not just its sign. A
  // text that has ended counts as a zero unit, so "ab" against "abc" gives 0 - 'C' = -67.
  i32 difference;
  // True in just those rows where difference is 0, so the two functions are held to the same
  // notion of equality.
  bool equal;
};

const CompareCase kCompareCases[] = {
    {u"", u"", 0, true},
    {u"abc", u"ABC", 0, true},
    {u"abc", u"ABD", 'C' - 'D', false},
    {u"abd", u"ABC", 'D' - 'C', false},
    {u"ab", u"abc", -'C', false},  // the shorter text sorts first
    {u"abc", u"ab", 'C', false},
    {u"\u00FF\u0101", u"\u0178\u0100", 0, true},
    {u"stra\u00DFe", u"STRASSE", 0xDF - 'S', false},
    {u"\uFFFF", u"a", 0xFFFF - 'A', false},  // units compare unsigned
    {u"a", u"\uFFFF", 'A' - 0xFFFF, false},
};

TEST(CharClasses, CompareAndEqualsNoCase) {
  for (const CompareCase& c : kCompareCases) {
    // The index comes from the element's address, so c has to stay a reference into the array; a
    // copy would give a meaningless number.
    SCOPED_TRACE(testing::Message() << "case " << (&c - kCompareCases));
    EXPECT_EQ(compareNoCase(c.a, c.b), c.difference);
    EXPECT_EQ(equalsNoCase(c.a, c.b), c.equal);
  }
}

// What the reference range table, read on its own, says about every unit.
struct ExpectedUnit {
  // This default stands for a unit that no ASCII rule and no row covers.
  u8 charClass = CharClassNone;
  char16_t upper = 0;
  char16_t lower = 0;
};

// Fills the table in layers: every unit first maps to itself, then the ASCII rules apply, then the
// file's rows overwrite the ranges they name.
std::vector<ExpectedUnit> readReference() {
  const std::string path = std::string(QUORIN_TEST_DATA_DIR) + "/core/data/ranges-reference.txt";
  std::ifstream file(path);
  // The fatal ASSERT macros work only in functions returning void, so failures here are merely
  // recorded and the caller has to test for them.
  EXPECT_TRUE(file.good()) << "cannot open " << path;

  std::vector<ExpectedUnit> units(0x10000);
  // The counter is wider than a unit; a 16-bit one would wrap to 0 after 0xFFFF and never end the
  // loop.
  for (u32 u = 0; u < 0x10000; ++u) {
    units[u].upper = units[u].lower = static_cast<char16_t>(u);
  }
  for (u32 u = 0; u < 0x80; ++u) {
    ExpectedUnit& e = units[u];
    if ((u >= 'A' && u <= 'Z') || (u >= 'a' && u <= 'z')) e.charClass = CharClassLetter;
    if (u >= '0' && u <= '9') e.charClass = CharClassDigit;
    if (u == '-' || u == '.' || u == ':' || u == '_') e.charClass = CharClassNamePunctuation;
    if ((u >= 0x09 && u <= 0x0D) || u == ' ') e.charClass = CharClassWhiteSpace;
    if (u >= 'a' && u <= 'z') e.upper = static_cast<char16_t>(u - 0x20);
    if (u >= 'A' && u <= 'Z') e.lower = static_cast<char16_t>(u + 0x20);
  }

  std::string line;
  int rows = 0;
  // Starting at the last ASCII unit makes the order check below also reject a row that reaches
  // into the range set by the rules above.
  u32 previousLast = 0x7F;
  while (std::getline(file, line)) {
    if (line.empty() || line[0] == '#') continue;
    // Inside the loop this charClass hides the function of the same name.
    unsigned first, last, upperFirst, lowerFirst, category, charClass;
    // The four unit values are hexadecimal, the category and class decimal. A row that yields
    // fewer than six fields is reported and left out of the count.
    if (std::sscanf(line.c_str(), "%x;%x;%x;%x;%u;%u", &first, &last, &upperFirst, &lowerFirst,
                    &category, &charClass) != 6) {
      ADD_FAILURE() << "malformed reference row: " << line;
      continue;
    }
    EXPECT_GT(first, previousLast) << line;  // sorted and disjoint, or the oracle itself is wrong
    EXPECT_LE(first, last) << line;
    previousLast = last;
    ++rows;
    for (u32 u = first; u <= last; ++u) {
      ExpectedUnit& e = units[u];
      e.charClass = static_cast<u8>(charClass);
      // In these rows upper and lower case alternate, with the even unit as upper case: 0x0101
      // gives upper 0x0100 and lower 0x0101, and 0x0100 gives the same pair.
      if (category == 31) {
        e.upper = static_cast<char16_t>(u & ~1u);
        e.lower = static_cast<char16_t>(u | 1u);
      } else {
        // Other rows shift the whole range by a constant distance. With first 0x00E0 and
        // upperFirst 0x00C0, unit 0x00E9 would map to 0x00C0 + 9 = 0x00C9. A range without a
        // mapping has to repeat first in these columns.
        e.upper = static_cast<char16_t>(upperFirst + (u - first));
        e.lower = static_cast<char16_t>(lowerFirst + (u - first));
      }
    }
  }
  // Catches a truncated or missing file, whose absent rows would otherwise look like units without
  // a class.
  EXPECT_EQ(rows, 602);
  return units;
}

TEST(CharClasses, EveryUnitMatchesReferenceTable) {
  const std::vector<ExpectedUnit> expected = readReference();
  // Picks up the failures that readReference could only record.
  ASSERT_FALSE(HasFailure());
  int mismatches = 0;
  // Stops after 20 mismatches, so one shifted range does not bury the log under thousands of
  // reports.
  for (u32 u = 0; u < 0x10000 && mismatches < 20; ++u) {
    const char16_t unit = static_cast<char16_t>(u);
    const ExpectedUnit& e = expected[u];
    SCOPED_TRACE(hex(unit));
    // The predicates are checked against the same expected class, so they cannot drift from
    // charClass. A name character is any unit whose class is neither none nor white space.
    const bool ok = charClass(unit) == e.charClass && toUpper(unit) == e.upper &&
                    toLower(unit) == e.lower &&
                    isLetter(unit) == (e.charClass == CharClassLetter) &&
                    isDigit(unit) == (e.charClass == CharClassDigit) &&
                    isExtender(unit) == (e.charClass == CharClassExtender) &&
                    isCombining(unit) == (e.charClass == CharClassCombining) &&
                    isNameChar(unit) == (e.charClass != CharClassNone &&
                                         e.charClass != CharClassWhiteSpace);
    if (!ok) {
      ++mismatches;
      ADD_FAILURE() << "class " << int(charClass(unit)) << " (expected " << int(e.charClass)
                    << "), upper " << hex(toUpper(unit)) << " (expected " << hex(e.upper)
                    << "), lower " << hex(toLower(unit)) << " (expected " << hex(e.lower) << ")";
    }
  }
}

}  // namespace
}  // namespace quorin
