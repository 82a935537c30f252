#!/usr/bin/env python3
"""Generates core/char_class_table.inc, the character-class and case-mapping tables.

Reads core/data/unicode30-bmp.txt (one line per Unicode 3.0 BMP code point:
codepoint;category;simple upper;simple lower;compat) and writes the three 128-entry ASCII
tables and the range table for U+0080 up. The classes are those of XML 1.0 (Second Edition)
Appendix B over Unicode 3.0; the table must hold exactly 602 ranges, or the script fails.

Usage:
  scripts/gen_char_classes.py           rewrite core/char_class_table.inc
  scripts/gen_char_classes.py --check   exit 1 if the committed file differs from a fresh run
"""

import argparse
import os
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
DATA_PATH = os.path.join(ROOT, "core", "data", "unicode30-bmp.txt")
OUTPUT_PATH = os.path.join(ROOT, "core", "char_class_table.inc")

EXPECTED_RANGE_COUNT = 602
TABLE_END = 0xF900  # compatibility ideographs and everything above stay out of the table

# Class codes, as tested by the lookup functions.
NONE, LETTER, DIGIT, EXTENDER, COMBINING, NAME_PUNCTUATION, WHITE_SPACE = 0, 1, 2, 4, 8, 16, 32

CATEGORY_CODES = {
    "Mn": 1, "Mc": 2, "Me": 3, "Nd": 4, "Nl": 5,
    "Lu": 15, "Ll": 16, "Lt": 17, "Lm": 18, "Lo": 19, "Po": 26,
}
ALTERNATING_PAIRS = 31  # category code of a range of upper/lower pairs (even unit upper, odd lower)

LETTER_CATEGORIES = {"Lu", "Ll", "Lt", "Lo", "Nl"}
COMBINING_CATEGORIES = {"Mn", "Mc", "Me"}

# Modifier letters (Lm) that XML names accept as letters; every other Lm is in no range.
MODIFIER_LETTERS = [(0x02BB, 0x02C1), (0x0559, 0x0559), (0x06E5, 0x06E6)]
# Enclosing marks that XML leaves out of the combining characters.
EXCLUDED_COMBINING = [(0x20DD, 0x20E0)]
EXTENDERS = [
    (0x00B7, 0x00B7), (0x02D0, 0x02D1), (0x02EE, 0x02EE), (0x0387, 0x0387), (0x0640, 0x0640),
    (0x0E46, 0x0E46), (0x0EC6, 0x0EC6), (0x1843, 0x1843), (0x3005, 0x3005), (0x3031, 0x3035),
    (0x309D, 0x309E), (0x30FC, 0x30FE),
]
# Must equal the Nd characters below TABLE_END (besides ASCII); checked, not assumed.
DIGIT_RANGES = [
    (0x0660, 0x0669), (0x06F0, 0x06F9), (0x0966, 0x096F), (0x09E6, 0x09EF), (0x0A66, 0x0A6F),
    (0x0AE6, 0x0AEF), (0x0B66, 0x0B6F), (0x0BE7, 0x0BEF), (0x0C66, 0x0C6F), (0x0CE6, 0x0CEF),
    (0x0D66, 0x0D6F), (0x0E50, 0x0E59), (0x0ED0, 0x0ED9), (0x0F20, 0x0F29), (0x1040, 0x1049),
    (0x1369, 0x1371), (0x17E0, 0x17E9), (0x1810, 0x1819),
]
PAIR_RANGES = [
    (0x0100, 0x012F), (0x0134, 0x0137), (0x014A, 0x0177), (0x0182, 0x0185), (0x0198, 0x0199),
    (0x01A0, 0x01A5), (0x01AC, 0x01AD), (0x01B8, 0x01B9), (0x01BC, 0x01BD), (0x01DE, 0x01EF),
    (0x01F4, 0x01F5), (0x01F8, 0x021F), (0x0222, 0x0233), (0x03DA, 0x03EF), (0x0460, 0x0481),
    (0x048C, 0x04BF), (0x04D0, 0x04F5), (0x04F8, 0x04F9), (0x1E00, 0x1E95), (0x1EA0, 0x1EF9),
]
LAST_RANGE = (0xAC00, 0xD7A3)  # Hangul syllables


class GenerationError(Exception):
    pass


def in_ranges(unit, ranges):
    return any(first <= unit <= last for first, last in ranges)


def read_data(path):
    """Returns {unit: (category, upper, lower, has_compat_decomposition)}."""
    chars = {}
    with open(path, encoding="ascii") as data:
        for number, line in enumerate(data, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split(";")
            if len(fields) != 5 or fields[4] not in ("0", "1"):
                raise GenerationError(f"{path}:{number}: malformed line {line!r}")
            unit = int(fields[0], 16)
            upper = int(fields[2], 16) if fields[2] else unit
            lower = int(fields[3], 16) if fields[3] else unit
            chars[unit] = (fields[1], upper, lower, fields[4] == "1")
    return chars


def class_of(unit, category, has_compat):
    if in_ranges(unit, EXTENDERS):
        return EXTENDER
    if has_compat:
        return NONE
    if category in LETTER_CATEGORIES:
        return LETTER
    if category == "Lm":
        return LETTER if in_ranges(unit, MODIFIER_LETTERS) else NONE
    if category in COMBINING_CATEGORIES:
        return NONE if in_ranges(unit, EXCLUDED_COMBINING) else COMBINING
    if category == "Nd":
        return DIGIT
    return NONE


def check_pair(unit, category, upper, lower, char_class):
    even = unit % 2 == 0
    expected = ("Lu", unit, unit + 1) if even else ("Ll", unit - 1, unit)
    if char_class != LETTER or (category, upper, lower) != expected:
        raise GenerationError(f"U+{unit:04X} ({category}, upper {upper:04X}, lower {lower:04X}) "
                              f"breaks its alternating-pair range")


def build_ranges(chars):
    """Returns the range rows (first, last, upperFirst, lowerFirst, category, class)."""
    for first, last in PAIR_RANGES:
        if first % 2 or not last % 2:
            raise GenerationError(f"pair range U+{first:04X}-U+{last:04X} must run even to odd")
    digits = {u for u, (cat, _, _, compat) in chars.items()
              if 0x80 <= u < TABLE_END and cat == "Nd" and not compat}
    listed_digits = {u for first, last in DIGIT_RANGES for u in range(first, last + 1)}
    if digits != listed_digits:
        raise GenerationError("Nd characters differ from the digit ranges: "
                              + " ".join(f"U+{u:04X}" for u in sorted(digits ^ listed_digits)))

    rows = []
    previous_key = None
    for unit in range(0x80, TABLE_END):
        key = None
        if unit in chars:
            category, upper, lower, has_compat = chars[unit]
            char_class = class_of(unit, category, has_compat)
            pair_range = next((r for r in PAIR_RANGES if r[0] <= unit <= r[1]), None)
            if pair_range:
                check_pair(unit, category, upper, lower, char_class)
                key = (ALTERNATING_PAIRS, char_class, pair_range)
            elif char_class != NONE:
                if category not in CATEGORY_CODES:
                    raise GenerationError(f"U+{unit:04X} has class {char_class} "
                                          f"but category {category} has no code")
                key = (CATEGORY_CODES[category], char_class, upper - unit, lower - unit)
        if key is None:
            previous_key = None
            continue
        if key == previous_key:
            rows[-1][1] = unit
        else:
            category_code, char_class = key[0], key[1]
            upper_first, lower_first = chars[unit][1], chars[unit][2]
            rows.append([unit, unit, upper_first, lower_first, category_code, char_class])
        previous_key = key

    if len(rows) != EXPECTED_RANGE_COUNT:
        raise GenerationError(f"range table has {len(rows)} entries, expected {EXPECTED_RANGE_COUNT}")
    if tuple(rows[-1][:2]) != LAST_RANGE:
        raise GenerationError(f"range table ends with U+{rows[-1][0]:04X}-U+{rows[-1][1]:04X}, "
                              f"expected U+{LAST_RANGE[0]:04X}-U+{LAST_RANGE[1]:04X}")
    return [tuple(row) for row in rows]


def ascii_tables():
    classes, uppers, lowers = [], [], []
    for unit in range(128):
        c = chr(unit)
        if "A" <= c <= "Z" or "a" <= c <= "z":
            classes.append(LETTER)
        elif "0" <= c <= "9":
            classes.append(DIGIT)
        elif c in "-.:_":
            classes.append(NAME_PUNCTUATION)
        elif 0x09 <= unit <= 0x0D or unit == 0x20:
            classes.append(WHITE_SPACE)
        else:
            classes.append(NONE)
        uppers.append(unit - 0x20 if "a" <= c <= "z" else unit)
        lowers.append(unit + 0x20 if "A" <= c <= "Z" else unit)
    return classes, uppers, lowers


def format_table(declaration, values, value_format, per_line):
    lines = [declaration + " = {"]
    for start in range(0, len(values), per_line):
        chunk = values[start:start + per_line]
        lines.append("    " + " ".join(value_format.format(v) + "," for v in chunk))
    lines.append("};")
    return "\n".join(lines)


def render(rows):
    classes, uppers, lowers = ascii_tables()
    parts = [
        "// Generated by scripts/gen_char_classes.py from core/data/unicode30-bmp.txt; do not edit.",
        "// Included by core/char_classes.cpp, which declares CharRange.",
        "",
        "// Class codes of the units 0x00-0x7F.",
        format_table("static const u8 kAsciiClass[128]", classes, "{:2}", 16),
        "",
        format_table("static const char16_t kAsciiUpper[128]", uppers, "0x{:04X}", 8),
        "",
        format_table("static const char16_t kAsciiLower[128]", lowers, "0x{:04X}", 8),
        "",
        "// {first, last, upperFirst, lowerFirst, category, class}, sorted and disjoint.",
        f"static const CharRange kCharRanges[{len(rows)}] = {{",
    ]
    for first, last, upper, lower, category, char_class in rows:
        parts.append(f"    {{0x{first:04X}, 0x{last:04X}, 0x{upper:04X}, 0x{lower:04X}, "
                     f"{category}, {char_class}}},")
    parts.append("};")
    return "\n".join(parts) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true",
                        help="compare with the committed table instead of writing it")
    args = parser.parse_args()
    try:
        text = render(build_ranges(read_data(DATA_PATH)))
    except GenerationError as error:
        sys.exit(f"gen_char_classes: {error}")
    if args.check:
        try:
            with open(OUTPUT_PATH, encoding="ascii") as committed:
                current = committed.read()
        except OSError as error:
            sys.exit(f"gen_char_classes: cannot read {OUTPUT_PATH}: {error}")
        if current != text:
            sys.exit(f"gen_char_classes: {OUTPUT_PATH} is out of date; rerun scripts/gen_char_classes.py")
        return
    with open(OUTPUT_PATH, "w", encoding="ascii", newline="\n") as output:
        output.write(text)


if __name__ == "__main__":
    main()
