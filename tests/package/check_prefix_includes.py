#!/usr/bin/env python3
"""Runs scripts/prefix-includes over a small tree made for the run and checks what it changed.

Usage: check_prefix_includes.py SCRIPT
Exit status 0 when every check holds; 1 with the failures listed otherwise.
"""

import os
import subprocess
import sys
import tempfile

I = "#include "  # spelled apart, so that the script run over the real tree passes this file by
BEFORE = {
    "cmake/includes.cmake": "set(QUORIN_BARE_INCLUDES ON)\n",
    "core/types.h": "#pragma once\n",
    "core/strings.h": "#pragma once\n" + I + '"core/types.h"\n' + I + '"core/missing.h"\n',
    "http/names.inc": "X(Host)\n",
    "url/url.cpp": (I + '"url/url.h"\n' +
                    I + "<net/if.h>\n" +
                    I + '"quorin/core/types.h"\n' +
                    I + '"tests/core/helper.h"\n' +
                    I + '"core/helper.h"\n' +
                    "#  include " + '"core/strings.h"\n' +
                    "namespace {\n" + I + '"http/names.inc"\n}\n' +
                    'const char* text = "core/types.h";\n'),
    "url/url.h": "#pragma once\n",
    "tests/core/helper.h": I + '"core/types.h"\n',
    "scripts/gen_table.py": "out.write('" + I + '"core/types.h"\\n' + "')\n",
    "docs/notes.md": I + '"core/types.h"\n',
    "core/data.bin": "\0" + I + '"core/types.h"\n',
}
AFTER = dict(BEFORE)
AFTER.update({
    "cmake/includes.cmake": "set(QUORIN_BARE_INCLUDES OFF)\n",
    "core/strings.h": "#pragma once\n" + I + '"quorin/core/types.h"\n' + I + '"core/missing.h"\n',
    "url/url.cpp": (I + '"quorin/url/url.h"\n' +
                    I + "<net/if.h>\n" +
                    I + '"quorin/core/types.h"\n' +
                    I + '"tests/core/helper.h"\n' +
                    I + '"core/helper.h"\n' +
                    "#  include " + '"quorin/core/strings.h"\n' +
                    "namespace {\n" + I + '"quorin/http/names.inc"\n}\n' +
                    'const char* text = "core/types.h";\n'),
    "tests/core/helper.h": I + '"quorin/core/types.h"\n',
    "scripts/gen_table.py": "out.write('" + I + '"quorin/core/types.h"\\n' + "')\n",
})

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def contents(root):
    found = {}
    for name in BEFORE:
        with open(os.path.join(root, name), newline="") as f:
            found[name] = f.read()
    return found


def run(script, root, *arguments):
    return subprocess.run([sys.executable, script, "--root", root, *arguments], capture_output=True,
                          text=True, timeout=60)


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    script = argv[1]
    with tempfile.TemporaryDirectory(prefix="quorin-prefix-") as root:
        for name, text in BEFORE.items():
            os.makedirs(os.path.dirname(os.path.join(root, name)), exist_ok=True)
            with open(os.path.join(root, name), "w", newline="") as f:
                f.write(text)

        pending = run(script, root, "--check")
        check(pending.returncode == 1 and "url/url.cpp: 3 includes" in pending.stdout,
              f"--check before: status {pending.returncode}, {pending.stdout!r}")
        check(contents(root) == BEFORE, "--check changed files")

        first = run(script, root)
        check(first.returncode == 0, f"first run: status {first.returncode}, {first.stderr!r}")
        for name, expected in AFTER.items():
            found = contents(root)[name]
            check(found == expected, f"{name} after the run: {found!r}, expected {expected!r}")

        second = run(script, root)
        check(second.returncode == 0 and "0 files changed" in second.stdout,
              f"second run: status {second.returncode}, {second.stdout!r}")
        check(contents(root) == AFTER, "a second run changed files")
        done = run(script, root, "--check")
        check(done.returncode == 0 and done.stdout == "", f"--check after: {done.returncode}, {done.stdout!r}")
    for failure in failures:
        print("FAILED:", failure)
    print("prefix-includes: " + ("all checks hold" if not failures else f"{len(failures)} failed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
