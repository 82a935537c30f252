#!/usr/bin/env python3
"""Runs the two example programs as a user would and checks what they do.

Usage: check_examples.py BINARY_DIR

- proxy-discovery prints the record that the stored settings give (a .reg file as the registry);
- download-resume, against a loopback server that breaks the first answer off, leaves the bytes
  received, and run again asks for the rest with a Range and ends with the whole file.
Exit status 0 when every check holds; 1 with the failures listed otherwise.
"""

import http.server
import os
import random
import subprocess
import sys
import tempfile
import threading

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(program, *arguments, env=None):
    return subprocess.run([program, *arguments], capture_output=True, text=True, timeout=60, env=env)


def user_registry(directory, values):
    path = os.path.join(directory, "user.reg")
    lines = ["Windows Registry Editor Version 5.00", "", r"[HKEY_CURRENT_USER\Software\Quorin]"]
    lines += [f'"{name}"="{value}"' for name, value in values.items()]
    with open(path, "w", newline="\r\n") as out:
        out.write("\n".join(lines) + "\n")
    return path


def check_proxy_discovery(program, directory):
    cases = [
        ({"ProxySettings": "H", "HttpProxy": "127.0.0.1:3128"},
         "kind 0x0402\ntransport http\nsource stored\nhost 127.0.0.1\nport 3128\n"),
        ({"ProxySettings": "S", "SocksProxy": "127.0.0.2"},
         "kind 0x0403\ntransport socks4\nsource stored\nhost 127.0.0.2\nport 1080\n"),
        ({"ProxySettings": "D"},
         "kind 0x0001\ntransport direct\nsource built-in\nhost -\nport 0\n"),
    ]
    for values, expected in cases:
        env = dict(os.environ, QUORIN_USER_REG=user_registry(directory, values),
                   QUORIN_MACHINE_REG=os.devnull, QUORIN_WINDIR=directory, XDG_CONFIG_HOME=directory)
        result = run(program, env=env)
        check(result.returncode == 0 and result.stdout == expected,
              f"proxy-discovery with {values}: status {result.returncode}, printed {result.stdout!r}, "
              f"expected {expected!r}; stderr {result.stderr!r}")


class Resource(http.server.BaseHTTPRequestHandler):
    """Serves one resource, with byte ranges; the first answer is broken off after `cut` bytes."""
    body = b""
    cut = 0
    ranges = []

    def do_GET(self):
        asked = self.headers.get("Range")
        Resource.ranges.append(asked)
        first = int(asked.removeprefix("bytes=").removesuffix("-")) if asked else 0
        self.send_response(206 if asked else 200)
        if asked:
            self.send_header("Content-Range", f"bytes {first}-{len(self.body) - 1}/{len(self.body)}")
        self.send_header("Content-Length", str(len(self.body) - first))
        self.end_headers()
        if len(Resource.ranges) == 1:
            self.wfile.write(self.body[first:self.cut])  # and the connection closes
            self.close_connection = True
        else:
            self.wfile.write(self.body[first:])

    def log_message(self, *arguments):
        pass


def check_download_resume(program, directory):
    Resource.body = random.Random(19).randbytes(300_000)
    Resource.cut = 120_000
    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Resource)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    try:
        url = f"http://127.0.0.1:{server.server_address[1]}/bookmarks.bin"
        env = dict(os.environ, QUORIN_USER_REG=user_registry(directory, {"ProxySettings": "D"}),
                   QUORIN_MACHINE_REG=os.devnull, QUORIN_WINDIR=directory, XDG_CONFIG_HOME=directory)
        target = "download.bin"
        first = subprocess.run([program, url, target], capture_output=True, text=True, timeout=60,
                               env=env, cwd=directory)
        with open(os.path.join(directory, target), "rb") as f:
            partial = f.read()
        check(first.returncode == 1 and "broke off" in first.stdout,
              f"download-resume, first run: status {first.returncode}, {first.stdout!r} {first.stderr!r}")
        check(partial == Resource.body[:Resource.cut],
              f"after the break the file holds {len(partial)} bytes, not the {Resource.cut} received")

        second = subprocess.run([program, url, target], capture_output=True, text=True, timeout=60,
                                env=env, cwd=directory)
        with open(os.path.join(directory, target), "rb") as f:
            whole = f.read()
        check(second.returncode == 0 and "complete" in second.stdout,
              f"download-resume, second run: status {second.returncode}, {second.stdout!r} {second.stderr!r}")
        check(whole == Resource.body, f"after the resume the file holds {len(whole)} bytes, "
                                      f"not the resource's {len(Resource.body)}")
        check(Resource.ranges == ["bytes=0-", f"bytes={Resource.cut}-"],
              f"the server was asked for {Resource.ranges}")
    finally:
        server.shutdown()
        server.server_close()


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    binaries = argv[1]
    with tempfile.TemporaryDirectory(prefix="quorin-examples-") as directory:
        check_proxy_discovery(os.path.join(binaries, "proxy-discovery"), directory)
        check_download_resume(os.path.join(binaries, "download-resume"), directory)
    for failure in failures:
        print("FAILED:", failure)
    print("examples: " + ("all checks hold" if not failures else f"{len(failures)} failed"))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
