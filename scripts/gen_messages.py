#!/usr/bin/env python3
"""Turns a message source in the Windows message-compiler (.mc) format into the message files.

Reads the subset of the .mc format that the project's message sources use: comment lines (';'),
SeverityNames, FacilityNames, LanguageNames, MessageIdTypedef and OutputBase in the header, and
messages made of MessageId, Severity, Facility, SymbolicName and one Language block per declared
language, each text ended by a line holding a single '.'. Every source line of a text becomes that
line plus CR LF, as the message compiler gives it; "%n", inserts and their formats stay as written,
since FormatMessage interprets them. Codes carry the customer bit (what "mc -c" sets). Texts are
stored as 8-bit text in code page 1252; the source file is UTF-8.

Outputs:
  --header FILE   the C++ enumeration MessageCode of every symbolic name
  --inc FILE      one MESSAGETABLE resource per language as a C array kMessageTable<Language>
  --rc-dir DIR    DIR/<file>.bin per language (the names LanguageNames gives) and DIR/messages.rc

Usage:
  scripts/gen_messages.py             rewrite errors/message_codes.h and errors/message_table.inc
                                      from errors/messages.mc
  scripts/gen_messages.py --check     exit 1 if those committed files differ from a fresh run
  scripts/gen_messages.py [--mc FILE] [--header OUT] [--inc OUT] [--rc-dir DIR] [--check]
                                      any other source; with --mc, only the outputs named are
                                      written (or, with --check, compared)
"""

import argparse
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY_MC = os.path.join(ROOT, "errors", "messages.mc")
LIBRARY_HEADER = os.path.join(ROOT, "errors", "message_codes.h")
LIBRARY_INC = os.path.join(ROOT, "errors", "message_table.inc")
RC_NAME = "messages.rc"

TEXT_CODEPAGE = "cp1252"
CUSTOMER_BIT = 0x20000000
ENTRY_HEADER_SIZE = 4  # WORD Length, WORD Flags
BLOCK_SIZE = 12  # DWORD LowId, HighId, OffsetToEntries
ANSI_FLAGS = 0

# The compiler's defaults, which a source's own SeverityNames/FacilityNames replace.
DEFAULT_SEVERITIES = {"success": 0x0, "informational": 0x1, "warning": 0x2, "error": 0x3}
DEFAULT_FACILITIES = {"system": 0x0FF, "application": 0xFFF}

KEYWORD_LINE = re.compile(r"^\s*([A-Za-z]+)\s*=\s*(.*?)\s*$")
NAME_ENTRY = re.compile(r"([A-Za-z_]\w*)\s*=\s*(0[xX][0-9A-Fa-f]+|\d+)\s*(?::\s*([A-Za-z_]\w*))?")
IDENTIFIER = re.compile(r"^[A-Za-z_]\w*$")


class McError(Exception):
    def __init__(self, path, line, text):
        super().__init__(f"{path}:{line}: {text}")


class Language:
    def __init__(self, name, lang_id, file_name):
        self.name = name
        self.lang_id = lang_id
        self.file_name = file_name


class Message:
    def __init__(self, code, symbol, line):
        self.code = code
        self.symbol = symbol
        self.line = line
        self.texts = {}  # language name (lower case) -> text with its CR LF line ends


class MessageSource:
    def __init__(self, path):
        self.path = path
        self.languages = []
        self.messages = []

    def language(self, name):
        return next((lang for lang in self.languages if lang.name.lower() == name.lower()), None)


def parse_number(text):
    return int(text, 16) if text[:2].lower() == "0x" else int(text, 10)


def parse_name_list(source, line_no, value):
    """The entries of a parenthesised name list: (name, number, trailing name or None)."""
    inner = value.strip()
    if not (inner.startswith("(") and inner.endswith(")")):
        raise McError(source.path, line_no, "expected a list in parentheses")
    inner = inner[1:-1]
    entries, position = [], 0
    for match in NAME_ENTRY.finditer(inner):
        if inner[position:match.start()].strip():
            raise McError(source.path, line_no, f"cannot read {inner[position:match.start()].strip()!r}")
        entries.append((match.group(1), parse_number(match.group(2)), match.group(3)))
        position = match.end()
    if inner[position:].strip():
        raise McError(source.path, line_no, f"cannot read {inner[position:].strip()!r}")
    return entries


def parse_mc(path):
    with open(path, encoding="utf-8-sig") as handle:
        lines = handle.read().split("\n")
    lines = [line[:-1] if line.endswith("\r") else line for line in lines]
    if lines and lines[-1] == "":
        lines.pop()

    source = MessageSource(path)
    severities = dict(DEFAULT_SEVERITIES)
    facilities = dict(DEFAULT_FACILITIES)
    severity, facility = 0, 0
    previous_number = -1
    message = None
    codes, symbols = {}, {}
    index = 0

    def finish(msg):
        if msg is None:
            return
        if msg.symbol is None:
            raise McError(path, msg.line, "message without SymbolicName")
        for lang in source.languages:
            if lang.name.lower() not in msg.texts:
                raise McError(path, msg.line, f"{msg.symbol} has no {lang.name} text")
        source.messages.append(msg)

    while index < len(lines):
        line_no, line = index + 1, lines[index]
        index += 1
        if not line.strip() or line.lstrip().startswith(";"):
            continue
        match = KEYWORD_LINE.match(line)
        if not match:
            raise McError(path, line_no, f"expected keyword=value, found {line.strip()!r}")
        keyword, value = match.group(1).lower(), match.group(2)

        if keyword in ("severitynames", "facilitynames", "languagenames"):
            if message is not None:
                raise McError(path, line_no, f"{match.group(1)} after the first message")
            while value.count("(") > value.count(")"):
                if index >= len(lines):
                    raise McError(path, line_no, "list not closed by ')'")
                value += " " + lines[index]
                index += 1
            entries = parse_name_list(source, line_no, value)
            if keyword == "languagenames":
                for name, number, file_name in entries:
                    if file_name is None:
                        raise McError(path, line_no, f"language {name} names no file")
                    if source.language(name) or number > 0xFFFF:
                        raise McError(path, line_no, f"language {name} declared twice or id too large")
                    source.languages.append(Language(name, number, file_name))
            else:
                table, limit = (severities, 0x3) if keyword == "severitynames" else (facilities, 0xFFF)
                table.clear()
                for name, number, _ in entries:
                    if number > limit:
                        raise McError(path, line_no, f"{name}=0x{number:x} does not fit")
                    table[name.lower()] = number
        elif keyword in ("messageidtypedef", "outputbase"):
            pass  # they shape only the message compiler's own header
        elif keyword == "messageid":
            finish(message)
            if not value:
                number = previous_number + 1
            elif value.startswith("+"):
                number = previous_number + parse_number(value[1:])
            else:
                number = parse_number(value)
            if not 0 <= number <= 0xFFFF:
                raise McError(path, line_no, f"message id {value!r} does not fit in 16 bits")
            previous_number = number
            message = Message(number, None, line_no)
        elif message is None:
            raise McError(path, line_no, f"{match.group(1)} outside a message")
        elif keyword == "severity":
            if value.lower() not in severities:
                raise McError(path, line_no, f"unknown severity {value!r}")
            severity = severities[value.lower()]
        elif keyword == "facility":
            if value.lower() not in facilities:
                raise McError(path, line_no, f"unknown facility {value!r}")
            facility = facilities[value.lower()]
        elif keyword == "symbolicname":
            if not IDENTIFIER.match(value):
                raise McError(path, line_no, f"symbolic name {value!r} is not an identifier")
            if value in symbols:
                raise McError(path, line_no, f"{value} already names the message of line {symbols[value]}")
            symbols[value] = line_no
            message.symbol = value
        elif keyword == "language":
            lang = source.language(value)
            if lang is None:
                raise McError(path, line_no, f"language {value!r} is not in LanguageNames")
            if lang.name.lower() in message.texts:
                raise McError(path, line_no, f"second {lang.name} text for one message")
            if not message.texts:
                # The code is fixed by the first text: severity and facility come before it.
                message.code = (severity << 30) | CUSTOMER_BIT | (facility << 16) | message.code
                if message.code in codes:
                    raise McError(path, line_no, f"code 0x{message.code:08X} already defined on line {codes[message.code]}")
                codes[message.code] = message.line
            text_lines = []
            while True:
                if index >= len(lines):
                    raise McError(path, line_no, "text not ended by a line holding '.'")
                text_line = lines[index]
                index += 1
                if text_line == ".":
                    break
                text_lines.append(text_line)
            if not text_lines:
                raise McError(path, line_no, "empty message text")
            text = "".join(text_line + "\r\n" for text_line in text_lines)
            try:
                text.encode(TEXT_CODEPAGE)
            except UnicodeEncodeError as error:
                raise McError(path, line_no, f"{text[error.start]!r} is not in code page 1252") from None
            if "\0" in text:
                raise McError(path, line_no, "NUL inside a message text")
            message.texts[lang.name.lower()] = text
        else:
            raise McError(path, line_no, f"unknown keyword {match.group(1)}")

    finish(message)
    if not source.languages:
        raise McError(path, 1, "no LanguageNames")
    if not source.messages:
        raise McError(path, 1, "no messages")
    source.messages.sort(key=lambda msg: msg.code)
    return source


def message_table(source, lang):
    """The MESSAGETABLE resource (MESSAGE_RESOURCE_DATA) of one language, little-endian."""
    runs = []
    for msg in source.messages:
        if runs and runs[-1][-1].code + 1 == msg.code:
            runs[-1].append(msg)
        else:
            runs.append([msg])

    blocks = bytearray(struct.pack("<I", len(runs)))
    entries = bytearray()
    offset = 4 + BLOCK_SIZE * len(runs)
    for run in runs:
        blocks += struct.pack("<III", run[0].code, run[-1].code, offset + len(entries))
        for msg in run:
            text = msg.texts[lang.name.lower()].encode(TEXT_CODEPAGE)
            # At least one NUL after the text, and every entry starts 4-aligned.
            length = (ENTRY_HEADER_SIZE + len(text) + 1 + 3) & ~3
            if length > 0xFFFF:
                raise McError(source.path, msg.line, f"{msg.symbol}: text too long for one entry")
            entries += struct.pack("<HH", length, ANSI_FLAGS) + text
            entries += b"\0" * (length - ENTRY_HEADER_SIZE - len(text))
    return bytes(blocks + entries)


def display_path(path):
    full = os.path.abspath(path)
    if full.startswith(ROOT + os.sep):
        return os.path.relpath(full, ROOT).replace(os.sep, "/")
    return os.path.basename(full)


def generated_note(source):
    return (f"// Generated by scripts/gen_messages.py from {display_path(source.path)}: edit that file and "
            "run the script.\n")


def comment_text(text):
    """A message text as one comment line: the line ends dropped, the CR LF inside shown as \\r\\n."""
    return text[:-2].replace("\r\n", "\\r\\n")


def header_text(source):
    first = source.languages[0]
    width = max(len(msg.symbol) for msg in source.messages)
    out = [generated_note(source),
           "// The codes of the message table: what SyncError::code holds and what raiseError takes.\n",
           f"// Each code's comment is its {first.name} text.\n",
           "#pragma once\n\n",
           '#include "quorin/core/types.h"\n\n',
           "namespace quorin {\n\n",
           "enum MessageCode : u32 {\n"]
    for msg in source.messages:
        value = f"0x{msg.code:08X}u,"
        out.append(f"    {msg.symbol:<{width}} = {value}  // \"{comment_text(msg.texts[first.name.lower()])}\"\n")
    out.append("};\n\n}  // namespace quorin\n")
    return "".join(out)


def byte_lines(data, indent="    ", per_line=16):
    return "".join(indent + " ".join(f"0x{byte:02x}," for byte in data[start:start + per_line]) + "\n"
                   for start in range(0, len(data), per_line))


def inc_text(source):
    out = [generated_note(source),
           "// The message table as Win32 MESSAGETABLE resources, one array per language: the block count,\n",
           "// the blocks {lowest id, highest id, offset of the first entry} of consecutive ids, then the\n",
           "// entries {u16 length, u16 flags 0 = 8-bit text in code page 1252, the text with its CR LF,\n",
           "// NUL padding to a multiple of 4}. All numbers little-endian.\n"]
    for lang in source.languages:
        table = message_table(source, lang)
        (block_count,) = struct.unpack_from("<I", table, 0)
        out.append(f"\n// {lang.name}, language 0x{lang.lang_id:04X}.\n")
        out.append(f"static const unsigned char kMessageTable{lang.name}[] = {{\n")
        out.append(f"    // {block_count} blocks\n")
        out.append(byte_lines(table[:4]))
        position = 4
        for _ in range(block_count):
            low, high, _ = struct.unpack_from("<III", table, position)
            out.append(f"    // 0x{low:08X}-0x{high:08X}\n")
            out.append(byte_lines(table[position:position + BLOCK_SIZE]))
            position += BLOCK_SIZE
        for msg in source.messages:
            (length,) = struct.unpack_from("<H", table, position)
            out.append(f"    // 0x{msg.code:08X} {msg.symbol}\n")
            out.append(byte_lines(table[position:position + length]))
            position += length
        assert position == len(table)
        out.append("};\n")
    return "".join(out)


def rc_text(source):
    out = [generated_note(source)]
    for lang in source.languages:
        # LANGUAGE takes the primary language (low 10 bits) and the sublanguage (high 6 bits).
        out.append(f"LANGUAGE 0x{lang.lang_id & 0x3FF:x},0x{lang.lang_id >> 10:x}\n")
        out.append(f'1 MESSAGETABLE "{lang.file_name}.bin"\n')
    return "".join(out)


def read_or_none(path, mode="r"):
    try:
        with open(path, mode, **({} if "b" in mode else {"encoding": "utf-8", "newline": ""})) as handle:
            return handle.read()
    except FileNotFoundError:
        return None


def write_if_changed(path, content):
    binary = isinstance(content, bytes)
    if read_or_none(path, "rb" if binary else "r") == content:
        return
    directory = os.path.dirname(path)
    if directory:
        os.makedirs(directory, exist_ok=True)
    with open(path, "wb" if binary else "w", **({} if binary else {"encoding": "utf-8", "newline": ""})) as handle:
        handle.write(content)


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--mc", help="message source (default: errors/messages.mc)")
    parser.add_argument("--header", help="write the MessageCode enumeration here")
    parser.add_argument("--inc", help="write the MESSAGETABLE arrays here")
    parser.add_argument("--rc-dir", help="write the .bin files and messages.rc into this directory")
    parser.add_argument("--check", action="store_true",
                        help="compare the header and .inc with the files on disk instead of writing them")
    args = parser.parse_args()

    header_path, inc_path = args.header, args.inc
    if args.mc is None and header_path is None and inc_path is None and args.rc_dir is None:
        header_path, inc_path = LIBRARY_HEADER, LIBRARY_INC
    if args.check and header_path is None and inc_path is None:
        parser.error("--check needs --header or --inc when --mc names another source")

    try:
        source = parse_mc(args.mc or LIBRARY_MC)
        outputs = []
        if header_path:
            outputs.append((header_path, header_text(source)))
        if inc_path:
            outputs.append((inc_path, inc_text(source)))
    except (McError, OSError) as error:
        print(f"gen_messages.py: {error}", file=sys.stderr)
        return 2

    if args.check:
        stale = [path for path, content in outputs if read_or_none(path) != content]
        for path in stale:
            print(f"gen_messages.py: {display_path(path)} is out of date with {display_path(source.path)}; "
                  "run scripts/gen_messages.py", file=sys.stderr)
        return 1 if stale else 0

    for path, content in outputs:
        write_if_changed(path, content)
    if args.rc_dir:
        for lang in source.languages:
            write_if_changed(os.path.join(args.rc_dir, lang.file_name + ".bin"), message_table(source, lang))
        write_if_changed(os.path.join(args.rc_dir, RC_NAME), rc_text(source))
    return 0


if __name__ == "__main__":
    sys.exit(main())
