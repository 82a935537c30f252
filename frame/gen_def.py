#!/usr/bin/env python3
"""Generate the lld-link module-definition file of quorin.dll from the ordinal table.

Usage: gen_def.py TABLE OUT.def

The table (frame/ordinals.tsv) has one row per ordinal, tab-separated:
    ordinal  state  kind  area  operation  symbol
Only rows whose state is `built` are exported. Functions and data objects are
exported by ordinal only (NONAME); each gets the alias name q<ordinal> because
several ordinals may name one symbol and a .def line needs a distinct external
name per export. The entry point is the one export by name.

The table is validated first; any malformed row stops the run with a message
naming the line, so a broken table never reaches the linker.
"""

import os
import re
import sys
import tempfile

COLUMNS = ("ordinal", "state", "kind", "area", "operation", "symbol")
STATES = ("pending", "built")
KINDS = ("func", "data", "entry")
# A linker symbol as it may stand in a .def line: no blanks, and none of the
# characters the .def syntax gives a meaning to.
SYMBOL_RE = re.compile(r"^[^\s=;,\"']+$")
MAX_ORDINAL = 65535


class TableError(Exception):
    pass


class Row:
    __slots__ = COLUMNS + ("line",)

    def __init__(self, line, ordinal, state, kind, area, operation, symbol):
        self.line = line
        self.ordinal = ordinal
        self.state = state
        self.kind = kind
        self.area = area
        self.operation = operation
        self.symbol = symbol

    def fields(self):
        return (str(self.ordinal), self.state, self.kind, self.area,
                self.operation, self.symbol)


def parse_row(text, line):
    """Parses one table line (without its line end) into a Row; raises TableError."""
    cells = text.split("\t")
    if len(cells) != len(COLUMNS):
        raise TableError(f"line {line}: expected {len(COLUMNS)} tab-separated columns "
                         f"({' '.join(COLUMNS)}), found {len(cells)}")
    ordinal, state, kind, area, operation, symbol = cells
    if not re.fullmatch(r"[1-9][0-9]*", ordinal) or int(ordinal) > MAX_ORDINAL:
        raise TableError(f"line {line}: ordinal {ordinal!r} is not an integer in 1..{MAX_ORDINAL}")
    if state not in STATES:
        raise TableError(f"line {line}: state {state!r} is not one of {', '.join(STATES)}")
    if kind not in KINDS:
        raise TableError(f"line {line}: kind {kind!r} is not one of {', '.join(KINDS)}")
    if not area.strip() or not operation.strip():
        raise TableError(f"line {line}: area and operation must not be empty")
    if state == "pending" and symbol != "-":
        raise TableError(f"line {line}: pending ordinal {ordinal} must have symbol '-', "
                         f"not {symbol!r}")
    if state == "built" and (symbol == "-" or not SYMBOL_RE.match(symbol)):
        raise TableError(f"line {line}: built ordinal {ordinal} needs a linker symbol "
                         f"without blanks or any of = ; , quotes, not {symbol!r}")
    return Row(line, int(ordinal), state, kind, area, operation, symbol)


def parse_table(text, source="table"):
    """Parses and validates the whole table text; returns its rows in order.

    Lines starting with '#' and blank lines are comments. Ordinals must be
    unique and ascending, so that the file stays one row per ordinal in order.
    """
    rows = []
    previous = None
    for number, raw in enumerate(text.splitlines(), 1):
        if not raw.strip() or raw.startswith("#"):
            continue
        try:
            row = parse_row(raw, number)
        except TableError as error:
            raise TableError(f"{source}: {error}") from None
        if previous is not None and row.ordinal <= previous.ordinal:
            what = "appears twice" if row.ordinal == previous.ordinal else "is out of order"
            raise TableError(f"{source}: line {number}: ordinal {row.ordinal} {what} "
                             f"(after line {previous.line}, ordinal {previous.ordinal})")
        rows.append(row)
        previous = row
    if not rows:
        raise TableError(f"{source}: the table has no rows")
    entries = [row for row in rows if row.kind == "entry"]
    if len(entries) > 1:
        raise TableError(f"{source}: line {entries[1].line}: a second entry row "
                         f"(ordinal {entries[1].ordinal}); the entry point is exported once")
    return rows


def load_table(path):
    try:
        with open(path, encoding="utf-8") as table:
            text = table.read()
    except OSError as error:
        raise TableError(f"{path}: cannot read: {error.strerror}") from None
    except UnicodeDecodeError:
        raise TableError(f"{path}: not UTF-8 text") from None
    return parse_table(text, path)


def def_line(row):
    """The EXPORTS line of one built row."""
    if row.kind == "entry":
        return f"{row.symbol} @{row.ordinal}"
    line = f"q{row.ordinal}={row.symbol} @{row.ordinal} NONAME"
    if row.kind == "data":
        line += " DATA"
    return line


def render_def(rows):
    lines = ["LIBRARY quorin.dll", "EXPORTS"]
    lines += [def_line(row) for row in rows if row.state == "built"]
    return "\n".join(lines) + "\n"


def write_atomically(path, text):
    """Replaces path with text so that a reader (or a parallel build) never sees half a file."""
    directory = os.path.dirname(os.path.abspath(path))
    handle, temporary = tempfile.mkstemp(prefix="." + os.path.basename(path) + ".", dir=directory)
    try:
        with os.fdopen(handle, "w", encoding="utf-8", newline="\n") as out:
            out.write(text)
        os.replace(temporary, path)
    except BaseException:
        try:
            os.unlink(temporary)
        except FileNotFoundError:
            pass
        raise


def main(argv):
    if len(argv) != 3:
        print("usage: gen_def.py TABLE OUT.def", file=sys.stderr)
        return 2
    try:
        rows = load_table(argv[1])
        write_atomically(argv[2], render_def(rows))
    except TableError as error:
        print(f"gen_def.py: {error}", file=sys.stderr)
        return 1
    except OSError as error:
        print(f"gen_def.py: {argv[2]}: cannot write: {error.strerror}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
