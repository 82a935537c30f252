#!/usr/bin/env python3
"""Generates platform/posix/codepage_bestfit.inc, the best-fit mappings of WideCharToMultiByte.

Without WC_NO_BEST_FIT_CHARS, Windows writes a character that a code page lacks as a similar one
(U+0100 as 'A' in 1252, fullwidth letters as ASCII). glibc iconv knows nothing of this, so the
POSIX platform layer takes these mappings from the system's own answers: the script runs the
test program codepage_dump (tests/text/codepage_dump.cpp, built for Windows) on Windows or under
Wine for every code page the layer converts, and keeps each unit whose result with flags 0
differs from its result with WC_NO_BEST_FIT_CHARS without the default character being used.

Usage:
  scripts/gen_codepage_bestfit.py [--check] [--dumps DIR] COMMAND...
      COMMAND runs the dump program, e.g. `wine /tmp/gnu/bin/codepage_dump.exe`; the code pages
      are appended as arguments. --dumps DIR keeps each page's dump there. --check exits 1 when
      the committed file differs from a fresh run.
"""

import argparse
import os
import subprocess
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
OUTPUT_PATH = os.path.join(ROOT, "platform", "posix", "codepage_bestfit.inc")

# Every table-driven code page of platform/posix/codepages.cpp.
CODE_PAGES = [437, 737, 775, 850, 852, 857, 862, 866, 874, 932, 936, 949, 950,
              1250, 1251, 1252, 1253, 1254, 1255, 1256, 1257, 1258, 28591]

HEADER = """\
// Best-fit mappings of WideCharToMultiByte: for each code page, the UTF-16 units that have no
// character of their own there but that the system writes as a similar one (U+0100 as 'A' in
// 1252), sorted by unit, as pairs of unit and bytes (a double-byte character as lead << 8 |
// trail). Recorded from the system's own answers by scripts/gen_codepage_bestfit.py; do not edit.
// clang-format off
"""


def best_fits(dump_text, page):
    """(unit, bytes) pairs from the `wc` lines of one code page's dump."""
    entries = []
    prefix = "%d wc " % page
    for line in dump_text.splitlines():
        if not line.startswith(prefix):
            continue
        _, _, unit, plain, exact = line.split()
        if plain == exact or plain.endswith("*") or plain.startswith("!"):
            continue
        parts = plain.split(".")
        if len(parts) > 2:
            raise SystemExit("%d: U+%s gives %d bytes" % (page, unit, len(parts)))
        value = 0
        for part in parts:
            value = (value << 8) | int(part, 16)
        entries.append((int(unit, 16), value))
    if not entries:
        raise SystemExit("code page %d: no best-fit mappings in the dump (wrong program?)" % page)
    return entries


def render(tables):
    lines = [HEADER]
    for page, entries in tables:
        lines.append("const WORD bestFit%d[] = {" % page)
        for i in range(0, len(entries), 6):
            chunk = entries[i:i + 6]
            lines.append("    " + " ".join("0x%04x,0x%04x," % entry for entry in chunk))
        lines.append("};")
        lines.append("")
    lines.append("const BestFitList bestFitLists[] = {")
    for page, _ in tables:
        lines.append("    {%d, bestFit%d, sizeof bestFit%d / (2 * sizeof(WORD))}," % (page, page, page))
    lines.append("};")
    lines.append("// clang-format on")
    return "\n".join(lines) + "\n"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--check", action="store_true")
    parser.add_argument("--dumps")
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()

    tables = []
    for page in CODE_PAGES:
        result = subprocess.run(args.command + [str(page)], check=True, capture_output=True,
                                env=dict(os.environ, WINEDEBUG="-all"))
        text = result.stdout.decode("ascii").replace("\r\n", "\n")
        if args.dumps:
            with open(os.path.join(args.dumps, "%d.txt" % page), "w") as out:
                out.write(text)
        tables.append((page, best_fits(text, page)))
    content = render(tables)

    if args.check:
        with open(OUTPUT_PATH) as existing:
            if existing.read() != content:
                print("%s is out of date; run %s" % (OUTPUT_PATH, sys.argv[0]), file=sys.stderr)
                return 1
        return 0
    with open(OUTPUT_PATH, "w") as out:
        out.write(content)
    print("wrote %s (%d mappings)" % (OUTPUT_PATH, sum(len(e) for _, e in tables)))
    return 0


if __name__ == "__main__":
    sys.exit(main())
