#!/usr/bin/env python3
"""Pairs CASE/quorin with CASE/peer in Google Benchmark JSON output and prints the speed ratio.

A ratio above 1 means the library is faster than its peer. A quorin case may carry the label
"goal=X" (it should be at least X times as fast as its peer); the ratio is then marked met or missed.
Throughput (bytes or items per second) is compared where both report it, else the real time.
"""
import json
import sys


def main(paths):
    runs = {}
    for path in paths:
        with open(path) as f:
            for b in json.load(f).get("benchmarks", []):
                if b.get("run_type") == "aggregate":
                    continue
                name = b["name"].split("/min_time")[0]
                if "/" not in name:
                    continue
                case, side = name.rsplit("/", 1)
                runs.setdefault(case, {})[side] = b
    print(f"{'case':48} {'ratio':>8}  goal")
    for case in sorted(runs):
        sides = runs[case]
        if "quorin" not in sides or "peer" not in sides:
            continue
        q, p = sides["quorin"], sides["peer"]
        if q.get("bytes_per_second") and p.get("bytes_per_second"):
            ratio = q["bytes_per_second"] / p["bytes_per_second"]
        elif q.get("items_per_second") and p.get("items_per_second"):
            ratio = q["items_per_second"] / p["items_per_second"]
        else:
            ratio = p["real_time"] / q["real_time"]
        goal = ""
        label = q.get("label", "")
        if label.startswith("goal="):
            target = float(label.split("=", 1)[1].split()[0])
            goal = f">= {target:g}: {'met' if ratio >= target else 'MISSED'}"
        print(f"{case:48} {ratio:8.2f}  {goal}")
    for case in sorted(runs):
        for side, b in runs[case].items():
            extra = {k: v for k, v in b.items() if k.startswith("peak") or k.endswith("_bytes")}
            if extra:
                print(f"{case}/{side}: " + ", ".join(f"{k}={v:g}" for k, v in extra.items()))


if __name__ == "__main__":
    main(sys.argv[1:])
