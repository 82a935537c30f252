#!/usr/bin/env python3
"""Whole-process pairs: quorin-tool against the tool its users would otherwise run.

Each pair is two commands, A (quorin-tool) and B (its peer), on the same input. Both are pinned to
the same processor, started once each as a warm-up, then alternately (A B, B A, A B, ...) --runs
times each. For each side the wall time (from start to exit), the processor time and the peak
resident memory of the process are printed as min/median/max; the ratio B/A (how many times as
fast A is) is taken pair by pair and printed as median and range. A goal is judged on the median
ratio; the last line counts the goals met and names those missed.

    bench_process.py --tool PATH [--runs N] [--cpu N] [--work DIR] [--markdown FILE] [PAIR...]

PAIR names pairs to run (a substring of their names; default: all). Inputs are made in DIR (by
default a temporary directory, removed at the end); fetch starts nginx on 127.0.0.1 for the run,
pinned to the processor after --cpu, and stops it by its process id. With --markdown the results
table is written to FILE (docs/benchmarks.md keeps it).
"""
import argparse
import os
import random
import resource
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time

MiB = 1 << 20
HERE = os.path.dirname(os.path.abspath(__file__))

HTML_PARSER_PEER = os.path.join(HERE, "bench_peers", "bookmarks_html_parser.py")


# ---- Inputs -----------------------------------------------------------------------------------------

def bookmark_file(size, declared):
    """A Netscape bookmark file as browsers write it (unclosed DT and p, data: icons)."""
    rnd = random.Random(11)
    icon = "data:image/png;base64," + "".join(
        "iVBORw0KGgoAAAANSUhEUgAAABAAAAAQCAYAAAAf8/9hAAAA"[i % 48] for i in range(600))
    head = ('<!DOCTYPE NETSCAPE-Bookmark-file-1>\n<!-- This is an automatically generated file.\n'
            '     It will be read and overwritten.\n     DO NOT EDIT! -->\n'
            '<META HTTP-EQUIV="Content-Type" CONTENT="text/html; charset=UTF-8">\n'
            '<TITLE>Bookmarks</TITLE>\n<H1>Lesezeichen-Men\u00fc</H1>\n\n<DL><p>\n')
    parts, length, folder = [head], len(head), 1
    while length < size:
        s = (f'    <DT><H3 ADD_DATE="1192135432" LAST_MODIFIED="1340023456">Ordner {folder} &amp; '
             f'Fr\u00fcchte</H3>\n    <DL><p>\n')
        for link in range(20):
            s += (f'        <DT><A HREF="http://www.example.com/path/to/page{rnd.randrange(100000)}.html?q=1&amp;'
                  'lang=en" ADD_DATE="1192135432" LAST_VISIT="1340023456" LAST_MODIFIED="1340023456"')
            if link % 4 == 0:
                s += f' ICON="{icon}"'
            s += f'>Page &#39;{link}&#39; of the caf\u00e9 \u65e5\u672c</A>\n'
        s += '    </DL><p>\n'
        parts.append(s)
        length += len(s.encode())
        folder += 1
    parts.append('</DL><p>\n')
    body = "".join(parts).encode()
    return (b'<?xml version="1.0" encoding="UTF-8"?>\n' + body) if declared else body


def text_file(size, mixed):
    """UTF-8 words: mostly ASCII, or Latin, Cyrillic, CJK and 4-byte characters (surrogate pairs)."""
    if mixed:
        words = ["Stra\u00dfe", "\u00fcber", "caf\u00e9", "\u041f\u0440\u0438\u0432\u0435\u0442",
                 "\u65e5\u672c\u8a9e", "\u4e66\u7b7e", "\U0001F600", "\U0001F4D6 notes",
                 "\U00020000\U0002A6D6", "and", "index", "2024"]
    else:
        words = ["the", "bookmark", "folder", "http://www.example.com/index.html", "Menu", "of",
                 "synchronisation", "server", "and", "client", "<DT><A", "HREF=", "caf\u00e9"]
    rnd = random.Random(42)
    out, length = [], 0
    while length < size:
        line = " ".join(rnd.choice(words) for _ in range(12)) + "\n"
        out.append(line)
        length += len(line.encode())
    return "".join(out)


def windows1252_text(size):
    words = ["caf\u00e9", "Stra\u00dfe", "\u20ac 20", "na\u00efve", "\u00c5ngstr\u00f6m", "bookmark",
             "folder", "the", "\u201cquoted\u201d", "http://www.example.com/"]
    rnd = random.Random(7)
    out, length = [], 0
    while length < size:
        line = " ".join(rnd.choice(words) for _ in range(10)) + "\n"
        out.append(line)
        length += len(line)
    return "".join(out)


def random_file(path, size):
    rnd = random.Random(5)
    block = rnd.randbytes(MiB)
    with open(path, "wb") as f:
        for i in range(size // MiB):
            f.write(block[i % 251:] + block[:i % 251])


def make_inputs(work, wanted):
    paths = {}

    def make(name, produce):
        path = os.path.join(work, name)
        if not os.path.exists(path):
            data = produce()
            if isinstance(data, str):
                data = data.encode("utf-8")
            with open(path, "wb") as f:
                f.write(data)
        paths[name] = path

    if wanted("bookmarks"):
        make("bookmarks.html", lambda: bookmark_file(50 * MiB, False))
        make("bookmarks-declared.html", lambda: bookmark_file(50 * MiB, True))
    if wanted("convert"):
        make("ascii.utf8", lambda: text_file(64 * MiB, False))
        make("mixed.utf8", lambda: text_file(64 * MiB, True))
        make("mixed.utf16le", lambda: text_file(32 * MiB, True).encode("utf-16-le"))
        make("western.utf16le", lambda: windows1252_text(32 * MiB).encode("utf-16-le"))
    if wanted("md5"):
        path = os.path.join(work, "random.bin")
        if not os.path.exists(path):
            random_file(path, 512 * MiB)
        paths["random.bin"] = path
    if wanted("fetch"):
        www = os.path.join(work, "www")
        os.makedirs(www, exist_ok=True)
        for name, size in (("64m.bin", 64 * MiB), ("1g.bin", 1024 * MiB)):
            path = os.path.join(www, name)
            if not os.path.exists(path):
                random_file(path, size)
        paths["www"] = www
    return paths


# ---- nginx ------------------------------------------------------------------------------------------

class Nginx:
    def __init__(self, work, root, cpu):
        self.directory = os.path.join(work, "nginx")
        os.makedirs(self.directory, exist_ok=True)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        config = os.path.join(self.directory, "nginx.conf")
        d = self.directory
        with open(config, "w") as f:
            f.write(f"""daemon off;
master_process on;
worker_processes 1;
pid {d}/nginx.pid;
error_log {d}/error.log warn;
events {{ worker_connections 64; }}
http {{
  access_log off;
  client_body_temp_path {d}/body;
  proxy_temp_path {d}/proxy;
  fastcgi_temp_path {d}/fastcgi;
  uwsgi_temp_path {d}/uwsgi;
  scgi_temp_path {d}/scgi;
  sendfile on;
  default_type application/octet-stream;
  server {{
    listen 127.0.0.1:{self.port};
    root {root};
  }}
}}
""")
        nginx = shutil.which("nginx") or "/usr/sbin/nginx"
        self.process = subprocess.Popen(
            [nginx, "-p", d, "-c", config, "-e", d + "/error.log"],
            stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
            preexec_fn=lambda: os.sched_setaffinity(0, {cpu}), start_new_session=True)
        for _ in range(100):
            try:
                with socket.create_connection(("127.0.0.1", self.port), timeout=0.2):
                    return
            except OSError:
                time.sleep(0.05)
        self.stop()
        raise RuntimeError("nginx did not start; see " + d + "/error.log")

    def stop(self):
        # nginx's master and its worker are in a session of their own, started here.
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait()


# ---- Running ----------------------------------------------------------------------------------------

def run_once(command, cpu, accounts):
    """(wall seconds, cpu seconds, peak resident KiB) of one run; raises when it fails.

    The command runs under GNU time, which reports its processor time and peak memory: a child
    forked from this (large) Python process would count the pages it shared before its exec."""
    start = time.monotonic()
    process = subprocess.Popen(["/usr/bin/time", "-f", "%U %S %M", "-o", accounts, "--"] + command,
                               stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                               preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    error = process.stderr.read()
    process.wait()
    wall = time.monotonic() - start
    if process.returncode != 0:
        raise RuntimeError(f"{' '.join(command)} exited with {process.returncode}: {error.decode(errors='replace')}")
    with open(accounts) as f:
        user, system, peak = f.read().split()[-3:]
    return wall, float(user) + float(system), int(peak)


def measure(a, b, runs, cpu, work):
    accounts = os.path.join(work, "accounts")
    run_once(a, cpu, accounts)
    run_once(b, cpu, accounts)
    sides = {"a": [], "b": []}
    for i in range(runs):
        order = (("a", a), ("b", b)) if i % 2 == 0 else (("b", b), ("a", a))
        for side, command in order:
            sides[side].append(run_once(command, cpu, accounts))
    ratios = [pb[0] / pa[0] for pa, pb in zip(sides["a"], sides["b"])]
    return sides, ratios


def triple(values, form):
    return "/".join(form.format(v) for v in (min(values), statistics.median(values), max(values)))


def pairs(tool, paths, nginx, work):
    out = os.path.join(work, "out")
    python = sys.executable or "python3"
    made = []
    if "bookmarks.html" in paths:
        made += [
            ("bookmarks 50 MB vs html.parser", 3.0, [tool, "bookmarks", paths["bookmarks.html"]],
             [python, HTML_PARSER_PEER, paths["bookmarks.html"]]),
            ("bookmarks 50 MB vs with declaration", 0.9, [tool, "bookmarks", paths["bookmarks.html"]],
             [tool, "bookmarks", paths["bookmarks-declared.html"]]),
        ]
    if "ascii.utf8" in paths:
        for what, source, src, dst, peer_to in (
                ("UTF-8 ASCII -> UTF-16LE", "ascii.utf8", "utf-8", "utf-16le", "UTF-16LE"),
                ("UTF-8 mixed -> UTF-16LE", "mixed.utf8", "utf-8", "utf-16le", "UTF-16LE"),
                ("UTF-16LE -> UTF-8", "mixed.utf16le", "utf-16le", "utf-8", "UTF-8"),
                ("UTF-16LE -> windows-1252", "western.utf16le", "utf-16le", "windows-1252", "WINDOWS-1252")):
            peer_from = {"utf-8": "UTF-8", "utf-16le": "UTF-16LE"}[src]
            made.append((f"convert {what} vs iconv", 1.0,
                         [tool, "convert", "--from", src, "--to", dst, paths[source]],
                         ["iconv", "-f", peer_from, "-t", peer_to, paths[source]]))
    if "random.bin" in paths:
        made.append(("md5 512 MiB vs md5sum", 1.0, [tool, "md5", paths["random.bin"]],
                     ["md5sum", paths["random.bin"]]))
    if nginx:
        for name in ("64m.bin", "1g.bin"):
            url = f"http://127.0.0.1:{nginx.port}/{name}"
            made.append((f"fetch {name[:-4].upper()}iB vs curl", 0.9,
                         [tool, "fetch", url, out + ".q", "--proxy", "direct"],
                         ["curl", "-s", "-f", "--noproxy", "*", "-o", out + ".c", url]))
    return made


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--tool", required=True)
    parser.add_argument("--runs", type=int, default=5)
    parser.add_argument("--cpu", type=int, default=2)
    parser.add_argument("--work")
    parser.add_argument("--markdown")
    parser.add_argument("names", nargs="*")
    args = parser.parse_args()
    if args.runs < 5:
        parser.error("at least 5 runs of each command")
    groups = ("bookmarks", "convert", "md5", "fetch")
    related = lambda n, g: n in g or g in n
    # The inputs of a group are made when a name names the group, or names no group at all (it
    # may be part of a pair's name, such as "UTF-16LE -> UTF-8").
    wanted = lambda group: not args.names or any(
        related(n, group) or not any(related(n, g) for g in groups) for n in args.names)
    work = args.work or tempfile.mkdtemp(prefix="quorin-bench-process-")
    os.makedirs(work, exist_ok=True)
    os.chmod(work, 0o755)  # nginx's worker, another user, reads the files under it
    nginx = None
    met, missed, rows = 0, [], []
    try:
        paths = make_inputs(work, wanted)
        if wanted("fetch"):
            nginx = Nginx(work, paths["www"], args.cpu + 1)
        load = open("/proc/loadavg").read().split()[:3]
        print(f"load average {' '.join(load)} on {os.cpu_count()} processors; pinned to {args.cpu}"
              f" (nginx to {args.cpu + 1}); {args.runs} runs of each command after one warm-up")
        for name, goal, a, b in pairs(os.path.abspath(args.tool), paths, nginx, work):
            if args.names and not any(n in name for n in args.names):
                continue
            sides, ratios = measure(a, b, args.runs, args.cpu, work)
            median = statistics.median(ratios)
            ok = median >= goal
            met += ok
            if not ok:
                missed.append(name)
            row = (name, median, min(ratios), max(ratios), goal, ok,
                   triple([r[0] for r in sides["a"]], "{:.2f}"), triple([r[0] for r in sides["b"]], "{:.2f}"),
                   triple([r[1] for r in sides["a"]], "{:.2f}"), triple([r[1] for r in sides["b"]], "{:.2f}"),
                   triple([r[2] / 1024 for r in sides["a"]], "{:.0f}"), triple([r[2] / 1024 for r in sides["b"]], "{:.0f}"))
            rows.append(row)
            print(f"{name}: ratio {median:.2f} (range {min(ratios):.2f}-{max(ratios):.2f}), goal >= {goal:g}: "
                  f"{'met' if ok else 'MISSED'}")
            print(f"    quorin wall {row[6]} s, cpu {row[8]} s, peak {row[10]} MiB")
            print(f"    peer   wall {row[7]} s, cpu {row[9]} s, peak {row[11]} MiB")
            sys.stdout.flush()
    finally:
        if nginx:
            nginx.stop()
        if not args.work:
            shutil.rmtree(work, ignore_errors=True)
    print(f"goals: {met} of {met + len(missed)} met" + (f"; missed: {', '.join(missed)}" if missed else ""))
    if args.markdown:
        write_markdown(args.markdown, rows, load, args)
    return 1 if missed else 0


def write_markdown(path, rows, load, args):
    lines = [f"Load average {' '.join(load)} on {os.cpu_count()} processors, pinned, {args.runs} alternating runs "
             f"of each command after one warm-up; wall, processor time and peak memory as min/median/max.",
             "",
             "| pair | ratio (median, range) | goal | quorin wall s | peer wall s | quorin cpu s | peer cpu s "
             "| quorin peak MiB | peer peak MiB |",
             "|---|---|---|---|---|---|---|---|---|"]
    for name, median, low, high, goal, ok, qa, pa, qc, pc, qm, pm in rows:
        lines.append(f"| {name} | {median:.2f} ({low:.2f}-{high:.2f}) | >= {goal:g} {'met' if ok else 'MISSED'} "
                     f"| {qa} | {pa} | {qc} | {pc} | {qm} | {pm} |")
    begin, end = "<!-- process results -->", "<!-- end of process results -->"
    text = open(path).read() if os.path.exists(path) else ""
    table = begin + "\n" + "\n".join(lines) + "\n" + end
    if begin in text and end in text:
        text = text[:text.index(begin)] + table + text[text.index(end) + len(end):]
    else:
        text += ("\n" if text else "") + table + "\n"
    with open(path, "w") as f:
        f.write(text)


if __name__ == "__main__":
    sys.exit(main())
