#!/usr/bin/env python3
"""Checks the product DLL's export and import tables against the ordinal table.

The DLL must export exactly the built rows of the table, by ordinal only, with DllMain as the one
name, and import from system DLLs only. Reads the tables with llvm-objdump (binutils' objdump
rejects lld-link's export tables with ordinal base 0).
usage: check_product.py quorin.dll frame/ordinals.tsv
"""
import re
import subprocess
import sys

SYSTEM_DLLS = {"kernel32.dll", "user32.dll", "advapi32.dll", "wsock32.dll", "msvcrt.dll", "ntdll.dll"}


def built_rows(table):
    rows = {}
    with open(table, encoding="utf-8") as f:
        for line in f:
            if line.startswith("#") or not line.strip():
                continue
            ordinal, state, kind = line.rstrip("\n").split("\t")[:3]
            if state == "built":
                rows[int(ordinal)] = kind
    return rows


def main():
    dll, table = sys.argv[1], sys.argv[2]
    dump = subprocess.run(["llvm-objdump", "-p", dll], check=True, capture_output=True, text=True).stdout
    exports = {}
    in_exports = False
    for line in dump.splitlines():
        if line.startswith("Export Table:"):
            in_exports = True
            continue
        if in_exports:
            m = re.match(r"^\s+(\d+)\s+(0x[0-9a-f]+|0)\s*(\S*)\s*$", line)
            if m:
                if m.group(2) != "0":
                    exports[int(m.group(1))] = m.group(3)
            elif line.strip() and not line.startswith(" DLL name") and not line.startswith(" Ordinal"):
                in_exports = False
    imports = {m.lower() for m in re.findall(r"DLL Name: (\S+)", dump)}

    problems = []
    expected = built_rows(table)
    if set(exports) != set(expected):
        missing = sorted(set(expected) - set(exports))
        extra = sorted(set(exports) - set(expected))
        problems.append(f"exported ordinals differ from the built rows: missing {missing}, extra {extra}")
    named = {o: n for o, n in exports.items() if n}
    if named != {315: "_DllMain@12"}:
        problems.append(f"named exports must be DllMain alone at 315, found {named}")
    foreign = imports - SYSTEM_DLLS
    if foreign:
        problems.append(f"imports from non-system DLLs: {sorted(foreign)}")
    if problems:
        print("\n".join(problems))
        return 1
    print(f"{len(exports)} ordinals exported, DllMain the only name; imports: {', '.join(sorted(imports))}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
