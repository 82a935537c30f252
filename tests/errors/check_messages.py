#!/usr/bin/env python3
"""Reads the generated message table back and checks it against the texts the library promises.

Parses errors/message_table.inc on its own (no code shared with scripts/gen_messages.py): both
MESSAGETABLE resources must hold exactly the 58 codes in their six facility runs, with the English
texts and the German ones where they differ, each ending in CR LF, in code page 1252, entries
4-aligned and NUL-terminated. Also checks that errors/message_codes.h names the same codes.

Usage: tests/errors/check_messages.py [--inc FILE] [--header FILE]
Prints one summary line; exits 1 when anything is wrong.
"""

import argparse
import os
import re
import struct
import sys

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))

SOCKS_EN = "Cannot connect to SOCKS server %1:%2!hu!%n"
SOCKS_DE = "Keine Verbindung zu SOCKS Server %1:%2!hu!%n"

ENGLISH = {
    0xE1000001: "Unexpected EOF",
    0xE1000002: "Invalid %1 character sequence",
    0xE1010001: "Cannot create file '%1'%n%2",
    0xE1010002: "Cannot open file '%1'%n%2",
    0xE1010003: "Cannot read from file '%1'%n%2",
    0xE1010004: "Cannot write to file '%1'%n%2",
    0xE1010005: "Cannot access file '%1'%n%2",
    0xE1010006: "Cannot access file '%1'%n%2",
    0xE1010007: "Cannot close file '%1'%n%2",
    0xE1020001: "Out of memory%n%1",
    0xE1020002: "Heap memory error%n%1",
    0xE1030001: "Error reading from %1%n%2",
    0xE1030002: "Error writing to network connection%n%1",
    0xE1030003: "Cannot connect when not dialed into the Internet",
    0xE1030004: "Cannot create network socket%n%1",
    0xE1030005: "Cannot find network server '%1'%n%2",
    0xE1030006: "Cannot connect to network server '%1'%n%2",
    0xE1030007: "Network server '%1' refused our connection%n%2",
    0xE1030008: "The HTTP server sent back an unrecognizable response",
    0xE1030009: "Permission denied",
    0xE103000A: "Bad memory address",
    0xE103000B: "Too many open files",
    0xE103000C: "Directory not empty",
    0xE103000D: "Interrupted system call",
    0xE103000E: "Bad file number",
    0xE103000F: "Invalid argument",
    0xE1030010: "Operation would block",
    0xE1030011: "Operation in progress",
    0xE1030012: "Not a socket",
    0xE1030013: "Destination address required",
    0xE1030014: "Protocol is wrong type for socket",
    0xE1030015: "Operation not supported on socket",
    0xE1030016: "Address already in use",
    0xE1030017: "Address is not available",
    0xE1030018: "Network is down",
    0xE1030019: "ICMP network unreachable",
    0xE103001A: "Network was reset",
    0xE103001B: "Software caused connection abort",
    0xE103001C: "Connection reset by peer",
    0xE103001D: "already connected",
    0xE103001E: "Socket is not connected",
    0xE103001F: "Socket has been shut down",
    0xE1030020: "Operation timed out",
    0xE1030021: "Connection refused",
    0xE1030022: "Host name is too long",
    0xE1030023: "Host is down",
    0xE1030024: "Host is unreachable",
    0xE1030025: "WinSock hasn't been initialized",
    0xE1030026: "Host not found",
    0xE1030027: "Non-Authoritative, Host not found, or SERVERFAIL",
    0xE1030028: "Non recoverable errors, FORMERR, REFUSED, NOTIMP",
    0xE1030029: "Valid name, no data record of requested type",
    0xE1040001: SOCKS_EN + "Unknown SOCKS response version",
    0xE1040002: SOCKS_EN + "SOCKS request rejected or failed",
    0xE1040003: SOCKS_EN + "SOCKS request rejected because server cannot connect to identd on the client",
    0xE1040004: SOCKS_EN + "SOCKS request rejected because the client program and identd report different user-ids",
    0xE1040005: SOCKS_EN + "SOCKS server send back invalid error code %3!02x!",
    0xE1050001: "XML Syntax error at line %1!lu!: expected '%2'",
}

GERMAN_CHANGES = {
    0xE1000001: "Verfrühte EOF",
    0xE1010001: "Die Datei '%1' kann nicht erzeugt werden%n%2",
    0xE1010002: "Die Datei '%1' kann nicht geöffnet werden%n%2",
    0xE1010003: "Von der Datei '%1' kann nicht gelesen werden%n%2",
    0xE1010004: "Die Datei '%1' kann nicht beschrieben werden%n%2",
    0xE1010005: "Auf die Datei '%1' kann nicht zugegriffen werden%n%2",
    0xE1010006: "Auf die Datei '%1' kann nicht zugegriffen werden%n%2",
    0xE1010007: "Die Datei '%1' kann nicht geschlossen werden%n%2",
    0xE1040001: SOCKS_DE + "Unbekannte SOCKS Versions Rückgabe",
    0xE1040002: SOCKS_DE + "SOCKS Anfrage zurückgewiesen oder fehlerhaft",
    0xE1040003: SOCKS_DE + "SOCKS Anfrage zurückgewiesen da der Server das Programm nicht identifizieren konnte",
    0xE1040004: SOCKS_DE + "SOCKS Anfrage zurückgewiesen da das Programm eine ungültige Benutzer ID zurückgibt",
    0xE1040005: SOCKS_DE + "SOCKS Server sendet einen ungültigen Fehler %3!02x!",
}

# One block per facility: text input, files, memory, network, SOCKS, XML.
FACILITY_RUNS = [
    (0xE1000001, 0xE1000002), (0xE1010001, 0xE1010007), (0xE1020001, 0xE1020002),
    (0xE1030001, 0xE1030029), (0xE1040001, 0xE1040005), (0xE1050001, 0xE1050001),
]

EXPECTED_TEXTS = {
    "kMessageTableEnglish": ENGLISH,
    "kMessageTableGerman": {code: GERMAN_CHANGES.get(code, text) for code, text in ENGLISH.items()},
}

# cp1252 bytes that the German table must carry, as (code, byte): the ü of "Verfrühte", the ö of
# "geöffnet".
CP1252_PROBES = [(0xE1000001, 0xFC), (0xE1010002, 0xF6)]

ARRAY = re.compile(r"static\s+const\s+unsigned\s+char\s+(\w+)\s*\[\s*\]\s*=\s*\{(.*?)\};", re.S)
ENUMERATOR = re.compile(r"^\s*(\w+)\s*=\s*0x([0-9A-Fa-f]{8})u\s*,", re.M)


def read_arrays(path):
    with open(path, encoding="utf-8") as handle:
        text = re.sub(r"//[^\n]*", "", handle.read())
    arrays = {}
    for name, body in ARRAY.findall(text):
        values = [int(token, 0) for token in body.replace(",", " ").split()]
        if any(value > 0xFF for value in values):
            raise ValueError(f"{name} holds a value above 0xff")
        arrays[name] = bytes(values)
    return arrays


def decode_table(name, blob, problems):
    """Blocks [(low, high)] and {code: raw text bytes} of one MESSAGETABLE, noting every fault."""
    def fault(text):
        problems.append(f"{name}: {text}")

    if len(blob) < 4:
        fault("shorter than its block count")
        return [], {}
    (count,) = struct.unpack_from("<I", blob, 0)
    if 4 + 12 * count > len(blob):
        fault(f"{count} blocks do not fit in {len(blob)} bytes")
        return [], {}
    blocks, texts = [], {}
    position = 4 + 12 * count  # the entries follow the blocks without a gap
    for index in range(count):
        low, high, offset = struct.unpack_from("<III", blob, 4 + 12 * index)
        blocks.append((low, high))
        if low > high:
            fault(f"block {index} runs backwards (0x{low:08X}-0x{high:08X})")
            continue
        if index and low <= blocks[index - 1][1] + 1:
            fault(f"block {index} does not start after a gap in the ids")
        if offset != position:
            fault(f"block {index} entries at {offset}, expected {position}")
            position = offset
        for code in range(low, high + 1):
            if position % 4:
                fault(f"0x{code:08X} starts at {position}, not 4-aligned")
            if position + 4 > len(blob):
                fault(f"0x{code:08X} lies beyond the end")
                return blocks, texts
            length, flags = struct.unpack_from("<HH", blob, position)
            entry = blob[position + 4:position + length]
            if length % 4 or length < 8 or position + length > len(blob):
                fault(f"0x{code:08X} has length {length}")
                return blocks, texts
            if flags != 0:
                fault(f"0x{code:08X} has flags {flags}, not 8-bit text")
            end = entry.find(b"\0")
            if end < 0:
                fault(f"0x{code:08X} has no NUL after its text")
                end = len(entry)
            elif entry[end:].strip(b"\0"):
                fault(f"0x{code:08X} has bytes after its NUL padding")
            if end + 4 > length - 1 or length - 4 - end > 4:
                fault(f"0x{code:08X} is padded with {length - 4 - end} NULs, expected 1 to 4")
            texts[code] = entry[:end]
            position += length
    if position != len(blob):
        fault(f"{len(blob) - position} bytes after the last entry")
    return blocks, texts


def check_table(name, blob, problems):
    blocks, raw = decode_table(name, blob, problems)
    expected = EXPECTED_TEXTS[name]
    if blocks != FACILITY_RUNS:
        problems.append(f"{name}: blocks {[(hex(a), hex(b)) for a, b in blocks]}, expected one per facility")
    if len(raw) != 58 or set(raw) != set(expected):
        missing = sorted(set(expected) - set(raw))
        extra = sorted(set(raw) - set(expected))
        problems.append(f"{name}: {len(raw)} codes; missing {[hex(c) for c in missing]}, extra {[hex(c) for c in extra]}")
    for code, data in sorted(raw.items()):
        if not data.endswith(b"\r\n"):
            problems.append(f"{name}: 0x{code:08X} does not end in CR LF: {data!r}")
        try:
            text = data.decode("cp1252")
        except UnicodeDecodeError:
            problems.append(f"{name}: 0x{code:08X} is not code page 1252 text: {data!r}")
            continue
        if code in expected and text != expected[code] + "\r\n":
            problems.append(f"{name}: 0x{code:08X} reads {text!r}, expected {expected[code] + chr(13) + chr(10)!r}")
    return blocks, raw


def check_header(path, problems):
    with open(path, encoding="utf-8") as handle:
        enumerators = ENUMERATOR.findall(handle.read())
    names = [name for name, _ in enumerators]
    codes = {int(value, 16) for _, value in enumerators}
    if codes != set(ENGLISH) or len(enumerators) != len(ENGLISH):
        missing = sorted(set(ENGLISH) - codes)
        extra = sorted(codes - set(ENGLISH))
        problems.append(f"{os.path.basename(path)}: {len(enumerators)} codes; missing {[hex(c) for c in missing]}, "
                        f"extra {[hex(c) for c in extra]}")
    for name in names:
        if not re.match(r"^Msg[A-Z]\w*$", name):
            problems.append(f"{os.path.basename(path)}: {name} is not a Msg name")
    if len(set(names)) != len(names):
        problems.append(f"{os.path.basename(path)}: a symbolic name is used twice")


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n", 1)[0])
    parser.add_argument("--inc", default=os.path.join(ROOT, "errors", "message_table.inc"))
    parser.add_argument("--header", default=os.path.join(ROOT, "errors", "message_codes.h"))
    args = parser.parse_args()

    problems = []
    try:
        arrays = read_arrays(args.inc)
    except (OSError, ValueError) as error:
        print(f"check_messages.py: {error}")
        return 1
    if sorted(arrays) != sorted(EXPECTED_TEXTS):
        problems.append(f"arrays {sorted(arrays)}, expected {sorted(EXPECTED_TEXTS)}")
    summary, texts = [], {}
    for name in sorted(EXPECTED_TEXTS):
        if name in arrays:
            blocks, texts[name] = check_table(name, arrays[name], problems)
            summary.append(f"{name[len('kMessageTable'):]} {len(texts[name])} codes in {len(blocks)} blocks")
    german = texts.get("kMessageTableGerman", {})
    for code, byte in CP1252_PROBES:
        if bytes([byte]) not in german.get(code, b""):
            problems.append(f"kMessageTableGerman: 0x{code:08X} lacks the code page 1252 byte 0x{byte:02x}")
    if any(b"\xc3" in data for data in german.values()):
        problems.append("kMessageTableGerman: holds UTF-8 sequences")
    try:
        check_header(args.header, problems)
    except OSError as error:
        problems.append(str(error))

    for problem in problems:
        print(f"FAIL {problem}")
    verdict = f"{len(problems)} problems" if problems else "all checks pass"
    print(f"message table: {', '.join(summary) or 'no tables'}; {verdict}")
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
