#!/usr/bin/env python3
"""Check the ordinal table (and optionally the generated .def) against the published ordinals.

Usage: check_ordinals.py TABLE [DEF]

TABLE is frame/ordinals.tsv. The table must hold exactly the ordinals of the
library's published interface, written out below, each once, with the right kind
(func, data or entry) and under the family it belongs to. When DEF is given it must
export exactly the table's built rows, each in the form the client binds it: by
ordinal only for functions and data, by name for the entry point.

Exit status 0 with a one-line summary when everything holds; 1 with a list of
every difference otherwise; 2 on a usage error.
"""

import re
import sys

# The ordinals of the library's published interface, by family, as the interface
# lists them. Several ordinals may name one operation; each ordinal is listed once.
FAMILIES = {
    "core/heap": "290-293",
    "core/shared-string": "1, 27, 62, 70, 109, 270",
    "core/buffered-streams": "3-8, 11, 12, 37, 40, 43, 47, 100, 173, 175, 178, 180, 233-237, "
                             "241, 255, 256, 258, 259, 265-269, 299, 301, 302",
    "core/streams": "2, 35, 36, 38, 39, 41, 42, 45, 46, 49, 59, 60, 64, 88-91, 122-125, "
                    "149-154, 156, 174, 176, 177, 179, 181-184, 193, 254, 257, 264, 271, "
                    "273-276, 298, 300",
    "core/strings": "71-73, 92, 129-137, 286-288, 296, 297",
    "core/char-classes": "111-115, 128, 138-140",
    "text/decoders": "9, 10, 44, 79, 211, 260, 277-279, 281, 282, 295, 308, 311",
    "text/encoders": "13, 14, 48, 50, 81, 155, 212, 294, 303, 309, 310",
    "text/encoding-names": "78, 80, 280, 283",
    "text/csv": "191, 198, 204",
    "fs/file-layer": "20, 75-77, 82, 83, 87, 97-99, 102-106, 116, 119",
    "fs/file-streams": "18, 19, 30, 31, 52, 53, 65, 160-162, 166-168, 194, 222-225, 263, 307",
    "fs/dir-scan": "17, 51, 147, 170, 206-208, 242",
    "time": "15, 16, 117, 169, 185-187, 189, 190, 195, 199, 203, 205, 210, 221, 226, 227, "
            "231, 232, 284, 285, 289",
    "net/sockets": "25, 57, 58, 157-159, 163, 214-216, 261, 262, 272, 305, 306",
    "net/socks": "26, 61, 164, 165",
    "http/factory": "121",
    "http/exchange": "21, 22, 54, 55",
    "http/headers": "23, 24, 56, 68, 145, 148, 171, 172, 197, 209, 217-220, 228, 230, "
                    "238-240, 304",
    "http/download": "93-95, 141",
    "proxy/configured": "120",
    "xml/reader": "34, 67, 229, 243-253",
    "xml/escaping": "32, 33, 66, 142-144, 192, 200",
    "url/value": "28, 29, 63, 74, 108, 110, 126",
    "url/parsing": "69, 86, 96, 146, 188, 196, 201, 202",
    "digest/md5": "312-314",
}
# Exported data objects: the four tick constants, HexDigits, the method text "GET"
# and the WinSock start-up data.
DATA_AREA = "core/data"
DATA_OBJECTS = {127, 118, 107, 84, 85, 101, 213}
# DllMain: the one export by name.
ENTRY_AREA = "core/lifecycle"
ENTRY_ORDINAL = 315


def expand(ranges):
    ordinals = []
    for piece in ranges.split(","):
        low, _, high = piece.strip().partition("-")
        ordinals.extend(range(int(low), int(high or low) + 1))
    return ordinals


def published():
    """ordinal -> (kind, area) for every published ordinal; duplicates here are a fault of this file."""
    expected = {}
    listed = [(o, "func", area) for area, ranges in FAMILIES.items() for o in expand(ranges)]
    listed += [(o, "data", DATA_AREA) for o in sorted(DATA_OBJECTS)]
    listed.append((ENTRY_ORDINAL, "entry", ENTRY_AREA))
    for ordinal, kind, area in listed:
        assert ordinal not in expected, f"ordinal {ordinal} listed twice in check_ordinals.py"
        expected[ordinal] = (kind, area)
    return expected


def read_table(path, problems):
    """ordinal -> row fields; malformed lines and repeated ordinals go to problems."""
    rows = {}
    with open(path, encoding="utf-8") as table:
        for number, raw in enumerate(table, 1):
            line = raw.rstrip("\r\n")
            if not line.strip() or line.startswith("#"):
                continue
            cells = line.split("\t")
            if len(cells) != 6 or not re.fullmatch(r"[0-9]+", cells[0]):
                problems.append(f"line {number}: not a row (ordinal state kind area operation symbol): {line!r}")
                continue
            ordinal = int(cells[0])
            if ordinal in rows:
                problems.append(f"line {number}: ordinal {ordinal} appears again "
                                f"(first on line {rows[ordinal]['line']})")
                continue
            rows[ordinal] = dict(zip(("ordinal", "state", "kind", "area", "operation", "symbol"),
                                     cells), line=number)
    return rows


def compress(ordinals):
    """Sorted ordinals as ranges, e.g. [1, 2, 3, 7] -> '1-3, 7'."""
    parts, run = [], []
    for o in sorted(ordinals):
        if run and o == run[-1] + 1:
            run.append(o)
            continue
        if run:
            parts.append(f"{run[0]}-{run[-1]}" if len(run) > 1 else str(run[0]))
        run = [o]
    if run:
        parts.append(f"{run[0]}-{run[-1]}" if len(run) > 1 else str(run[0]))
    return ", ".join(parts)


def check_table(rows, expected, problems):
    missing = set(expected) - set(rows)
    extra = set(rows) - set(expected)
    if missing:
        problems.append(f"missing ordinals ({len(missing)}): {compress(missing)}")
    if extra:
        problems.append(f"ordinals not in the published interface ({len(extra)}): {compress(extra)}")
    for ordinal in sorted(set(rows) & set(expected)):
        row = rows[ordinal]
        kind, area = expected[ordinal]
        if row["kind"] != kind:
            problems.append(f"ordinal {ordinal} (line {row['line']}): kind {row['kind']!r}, expected {kind!r}")
        if row["area"] != area:
            problems.append(f"ordinal {ordinal} (line {row['line']}): area {row['area']!r}, expected {area!r}")
        if row["state"] not in ("pending", "built"):
            problems.append(f"ordinal {ordinal} (line {row['line']}): unknown state {row['state']!r}")
        elif (row["state"] == "built") == (row["symbol"] == "-"):
            problems.append(f"ordinal {ordinal} (line {row['line']}): state {row['state']} "
                            f"with symbol {row['symbol']!r}")


def expected_export(row):
    """(name, symbol, by ordinal only, data) of the export a built row must produce."""
    if row["kind"] == "entry":
        return (row["symbol"], row["symbol"], False, False)
    return (f"q{row['ordinal']}", row["symbol"], True, row["kind"] == "data")


def read_def(path, problems):
    """ordinal -> (name, symbol, by ordinal only, data) of every export in a .def."""
    exports, library, section = {}, None, None
    with open(path, encoding="utf-8") as text:
        for number, raw in enumerate(text, 1):
            line = raw.split(";", 1)[0].strip()
            if not line:
                continue
            words = line.split()
            keyword = words[0].upper()
            if keyword == "LIBRARY":
                library = words[1] if len(words) > 1 else ""
                section = None
                continue
            if keyword == "EXPORTS" and len(words) == 1:
                section = "exports"
                continue
            if section != "exports":
                problems.append(f".def line {number}: outside EXPORTS: {line!r}")
                continue
            match = re.fullmatch(r"(\S+?)(?:=(\S+))?\s+@([0-9]+)((?:\s+(?:NONAME|DATA))*)", line)
            if not match:
                problems.append(f".def line {number}: not an export with an ordinal: {line!r}")
                continue
            name, symbol, ordinal, flags = match.groups()
            ordinal = int(ordinal)
            if ordinal in exports:
                problems.append(f".def line {number}: ordinal {ordinal} exported twice")
                continue
            flags = flags.split()
            exports[ordinal] = (name, symbol or name, "NONAME" in flags, "DATA" in flags)
    if library != "quorin.dll":
        problems.append(f".def: LIBRARY is {library!r}, expected 'quorin.dll'")
    return exports


def check_def(rows, exports, problems):
    built = {o: expected_export(r) for o, r in rows.items() if r["state"] == "built"}
    for ordinal in sorted(set(built) - set(exports)):
        problems.append(f".def: built ordinal {ordinal} is not exported")
    for ordinal in sorted(set(exports) - set(built)):
        state = rows[ordinal]["state"] if ordinal in rows else "absent from the table"
        problems.append(f".def: ordinal {ordinal} is exported but is {state}")
    for ordinal in sorted(set(built) & set(exports)):
        if built[ordinal] != exports[ordinal]:
            problems.append(f".def: ordinal {ordinal} exported as {describe(exports[ordinal])}, "
                            f"expected {describe(built[ordinal])}")


def describe(export):
    name, symbol, noname, data = export
    return f"{name}={symbol}" + (" NONAME" if noname else "") + (" DATA" if data else "")


def main(argv):
    if len(argv) not in (2, 3):
        print("usage: check_ordinals.py TABLE [DEF]", file=sys.stderr)
        return 2
    problems = []
    expected = published()
    try:
        rows = read_table(argv[1], problems)
        check_table(rows, expected, problems)
        exports = read_def(argv[2], problems) if len(argv) == 3 else None
    except (OSError, UnicodeDecodeError) as error:
        print(f"check_ordinals: {error}", file=sys.stderr)
        return 1
    if exports is not None:
        check_def(rows, exports, problems)
    if problems:
        print(f"check_ordinals: {len(problems)} difference(s):")
        for problem in problems:
            print(f"  {problem}")
        return 1
    built = sum(1 for r in rows.values() if r["state"] == "built")
    summary = (f"check_ordinals: {len(rows)} ordinals match the published interface "
               f"({built} built, {len(rows) - built} pending)")
    if exports is not None:
        summary += f"; the .def exports exactly the {built} built rows"
    print(summary)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
