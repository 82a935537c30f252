#!/usr/bin/env python3
"""Pairs CASE/quorin with each CASE/peer... in Google Benchmark JSON output and prints the ratios.

A ratio above 1 means the library is faster than that peer. A case may have several peers: the
plain one, CASE/peer, and others named CASE/peer-WHAT (a peer configured otherwise, or a bound no
implementation can beat). A goal is the label "goal=X": on CASE/quorin it is the goal against
CASE/peer, on a CASE/peer-WHAT the goal against that peer (the library should be at least X times
as fast). Throughput (bytes or items per second) is compared where both report it, else the real
time.

With repeated runs (--benchmark_repetitions), the i-th run of the library is paired with the i-th
run of the peer, and the ratio is reported as its median over the pairs with its range (min-max);
the verdict takes the median. Google Benchmark's own aggregates (mean, median, stddev) are not
used. A goal whose pair is incomplete is reported as NOT RUN, so that no goal goes unjudged. The
last line counts the goals met and names those missed.

    bench_ratios.py [--markdown FILE] RESULT.json...

With --markdown the table also goes to FILE, between its markers for in-memory results
(docs/benchmarks.md keeps it).
"""
import json
import re
import statistics
import sys

# Components that Google Benchmark appends to a case's name: iterations:1, min_time:1.000,
# repeats:5, threads:1, real_time, process_time, manual_time.
_SUFFIX = re.compile(r"^(iterations|min_time|min_warmup_time|repeats|threads):\S+$|^(real|process|manual)_time$")


def split_name(name):
    """('CASE', 'side') of a run name, or None when the name has no side."""
    parts = name.split("/")
    while parts and _SUFFIX.match(parts[-1]):
        parts.pop()
    if len(parts) < 2:
        return None
    return "/".join(parts[:-1]), parts[-1]


def ratio_of(q, p):
    for key in ("bytes_per_second", "items_per_second"):
        if q.get(key) and p.get(key):
            return q[key] / p[key]
    if q.get("real_time") and p.get("real_time"):
        return p["real_time"] / q["real_time"]
    return None


def goal_of(label):
    match = re.search(r"(?:^|\s)goal=([0-9.]+)", label or "")
    return float(match.group(1)) if match else None


def load(paths):
    """{case: {side: [run, ...]}} in the order of the repetitions."""
    runs = {}
    for path in paths:
        with open(path) as f:
            data = json.load(f)
        for b in data.get("benchmarks", []):
            if b.get("run_type") == "aggregate":
                continue
            split = split_name(b.get("run_name") or b["name"])
            if split is None:
                continue
            case, side = split
            runs.setdefault(case, {}).setdefault(side, []).append(b)
    for sides in runs.values():
        for side_runs in sides.values():
            side_runs.sort(key=lambda b: b.get("repetition_index", 0))
    return runs


def write_markdown(path, rows, met, missed):
    with open("/proc/loadavg") as f:
        load = " ".join(f.read().split()[:3])
    lines = [f"Load average {load} when the table was written; ratios of the i-th repetitions of "
             "each pair, median and range.", "",
             "| case | ratio (median) | range | runs | goal |", "|---|---|---|---|---|"]
    for name, median, low, high, count, verdict in rows:
        if median is None:
            lines.append(f"| {name} | - | | 0 | {verdict} |")
        else:
            lines.append(f"| {name} | {median:.2f} | {low:.2f}-{high:.2f} | {count} | {verdict} |")
    lines += ["", f"Goals: {met} of {met + len(missed)} met" + (f"; missed: {', '.join(missed)}" if missed else "") + "."]
    begin, end = "<!-- memory results -->", "<!-- end of memory results -->"
    try:
        with open(path) as f:
            text = f.read()
    except FileNotFoundError:
        text = ""
    table = begin + "\n" + "\n".join(lines) + "\n" + end
    if begin in text and end in text:
        text = text[:text.index(begin)] + table + text[text.index(end) + len(end):]
    else:
        text += ("\n" if text else "") + table + "\n"
    with open(path, "w") as f:
        f.write(text)


def main(paths):
    markdown = None
    if paths[:1] == ["--markdown"]:
        markdown, paths = paths[1], paths[2:]
    runs = load(paths)
    met, missed, rows = 0, [], []
    for case in sorted(runs):
        sides = runs[case]
        quorin = sides.get("quorin", [])
        peers = sorted(side for side in sides if side == "peer" or side.startswith("peer-"))
        for peer in peers:
            label = sides[peer][0].get("label", "") if sides[peer] else ""
            goal = goal_of(label)
            if goal is None and peer == "peer" and quorin:
                goal = goal_of(quorin[0].get("label", ""))
            if peer == "peer" and not quorin:
                continue
            ratios = [r for r in (ratio_of(q, p) for q, p in zip(quorin, sides[peer])) if r is not None]
            name = case if peer == "peer" else f"{case} vs {peer}"
            errors = [b.get("error_message") for b in quorin + sides[peer] if b.get("error_occurred")]
            if not ratios:
                verdict = ""
                if goal is not None:
                    verdict = f">= {goal:g}: NOT RUN" + (f" ({errors[0]})" if errors else "")
                    missed.append(name)
                rows.append((name, None, None, None, 0, verdict))
                continue
            median = statistics.median(ratios)
            verdict = ""
            if goal is not None:
                ok = median >= goal
                verdict = f">= {goal:g}: {'met' if ok else 'MISSED'}"
                if ok:
                    met += 1
                else:
                    missed.append(name)
            rows.append((name, median, min(ratios), max(ratios), len(ratios), verdict))
    width = max([len(r[0]) for r in rows] + [4])
    print(f"{'case':{width}} {'ratio':>7} {'range':>13} {'runs':>4}  goal")
    for name, median, low, high, count, verdict in rows:
        if median is None:
            print(f"{name:{width}} {'-':>7} {'':>13} {0:4}  {verdict}")
        else:
            print(f"{name:{width}} {median:7.2f} {f'{low:.2f}-{high:.2f}':>13} {count:4}  {verdict}")
    for case in sorted(runs):
        for side, side_runs in sorted(runs[case].items()):
            extra = {k: v for k, v in side_runs[0].items() if k.startswith("peak") or k.endswith("_bytes")
                     or k.endswith("_per_text")}
            if extra:
                print(f"{case}/{side}: " + ", ".join(f"{k}={v:g}" for k, v in extra.items()))
    judged = met + len(missed)
    print(f"goals: {met} of {judged} met" + (f"; missed: {', '.join(missed)}" if missed else ""))
    if markdown:
        write_markdown(markdown, rows, met, missed)
    return 1 if missed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
