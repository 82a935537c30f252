#!/usr/bin/env python3
"""Compares what the POSIX platform layer's code-page functions answer with what the system's do.

Runs codepage_dump (tests/text/codepage_dump.cpp) built natively and built for Windows (the
latter under an emulator, normally Wine) for the same code pages and compares the two outputs
line by line. Differences listed in ACCEPTED are reported but pass; any other fails the test.

Usage:
  compare_codepage_dumps.py NATIVE_DUMP WINDOWS_DUMP [--emulator wine] [CODEPAGE...]
Exits 0 when the dumps agree, 1 when they differ, 77 (skipped) when the Windows program or the
emulator is missing.
"""

import argparse
import os
import shutil
import subprocess
import sys

SKIPPED = 77

# Lines (code page, kind and input, as the dump prints them) on which the two may differ, each
# with the reason. Wine answers for 1252 and 932 as Windows does on every line the dump prints, so
# the list is empty; other differences between Wine and Windows that this layer follows Windows
# in (invalid UTF-8, flags Wine accepts) lie outside the dump and are covered by
# tests/platform/codepages_test.cpp.
ACCEPTED = {}


def run(command):
    result = subprocess.run(command, capture_output=True, timeout=240,
                            env=dict(os.environ, WINEDEBUG="-all"))
    if result.returncode != 0:
        raise SystemExit("%s failed (%d): %s" % (" ".join(command), result.returncode,
                                                 result.stderr.decode(errors="replace")))
    return result.stdout.decode("ascii").replace("\r\n", "\n").splitlines()


def key(line):
    return " ".join(line.split()[:3])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("native")
    parser.add_argument("windows")
    parser.add_argument("--emulator", default="")
    parser.add_argument("pages", nargs="*")
    args = parser.parse_intermixed_args()

    if not args.windows or not os.path.exists(args.windows):
        print("skipped: no Windows build of the dump program (%r)" % args.windows)
        return SKIPPED
    emulator = args.emulator.split() if args.emulator else []
    if emulator and not shutil.which(emulator[0]):
        print("skipped: %s is not installed" % emulator[0])
        return SKIPPED

    native = run([args.native] + args.pages)
    system = run(emulator + [args.windows] + args.pages)
    native_by_key = {key(line): line for line in native}
    system_by_key = {key(line): line for line in system}
    if len(native_by_key) != len(native) or len(system_by_key) != len(system):
        print("a dump repeats a line key")
        return 1

    differing = accepted = 0
    for k in sorted(set(native_by_key) | set(system_by_key)):
        mine, theirs = native_by_key.get(k), system_by_key.get(k)
        if mine == theirs:
            continue
        if k in ACCEPTED:
            accepted += 1
            print("accepted: %s | system: %s | %s" % (mine, theirs, ACCEPTED[k]))
            continue
        differing += 1
        if differing <= 50:
            print("differs: native: %s | system: %s" % (mine, theirs))
    print("%d lines compared, %d differ, %d accepted differences" % (len(system), differing, accepted))
    return 1 if differing else 0


if __name__ == "__main__":
    sys.exit(main())
