#!/usr/bin/env python3
"""Compares the library's ISO 8601 and RFC 1123 timestamps with Python's datetime and email.utils.

Usage: check_timestamps.py [--count N] [--seed S] DRIVER [LAUNCHER...]
    DRIVER is timestamp_oracle_driver (LAUNCHER, e.g. wine, runs it).

Random instants from 1970 to 2099 in 100-ns ticks, each with a random zone offset:
  - toIso8601 against the calendar fields that datetime gives (the library's form: no leading zeros
    for month, day and hour; a seven-digit fraction when there is one);
  - toRfc1123 against email.utils.formatdate(usegmt=True);
  - parseIso8601 of datetime.isoformat() in the zone (several precisions, Z for UTC) and of the
    library's own text, against the instant;
  - parseRfc1123 of email.utils.format_datetime() in the zone and of variants (zone names, two-digit
    years, day and month names spelled out or in other case, no day name), against
    email.utils.parsedate_to_datetime().
Exit status 0 when everything agrees.
"""
import argparse
import datetime
import email.utils
import random
import subprocess
import sys

EPOCH = datetime.datetime(1970, 1, 1, tzinfo=datetime.timezone.utc)
END = datetime.datetime(2100, 1, 1, tzinfo=datetime.timezone.utc)
TICKS_PER_SECOND = 10_000_000
# Zone names that both the library and email.utils know, with their offsets in hours.
ZONE_NAMES = {"UT": 0, "GMT": 0, "EST": -5, "EDT": -4, "CST": -6, "CDT": -5,
              "MST": -7, "MDT": -6, "PST": -8, "PDT": -7}
DAY_NAMES = ["Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"]
MONTH_NAMES = ["January", "February", "March", "April", "May", "June", "July", "August",
               "September", "October", "November", "December"]


def instant(ticks):
    return EPOCH + datetime.timedelta(microseconds=ticks // 10)


def ticks_of(moment):
    delta = moment - EPOCH
    return (delta.days * 86400 + delta.seconds) * TICKS_PER_SECOND + delta.microseconds * 10


def expected_iso(ticks):
    d = instant(ticks)
    text = f"{d.year}-{d.month}-{d.day}T{d.hour}:{d.minute:02}:{d.second:02}"
    fraction = ticks % TICKS_PER_SECOND
    return text + (f".{fraction:07}" if fraction else "") + "Z"


def iso_texts(ticks, rng):
    """(text, expected ticks) pairs from datetime.isoformat in a random zone."""
    offset = rng.randrange(-14 * 60, 14 * 60 + 1)
    zone = datetime.timezone(datetime.timedelta(minutes=offset))
    local = instant(ticks).astimezone(zone)
    whole = ticks - ticks % TICKS_PER_SECOND
    micro = ticks - ticks % 10
    milli = ticks - ticks % 10000
    texts = [(local.isoformat(), micro),
             (local.isoformat(timespec="seconds"), whole),
             (local.isoformat(timespec="milliseconds"), milli)]
    utc = instant(ticks).isoformat(timespec="seconds").replace("+00:00", "Z")
    texts.append((utc, whole))
    return texts


def rfc_variants(ticks, rng):
    """RFC 1123 / RFC 5322 texts of the instant's second in a random zone."""
    seconds = ticks // TICKS_PER_SECOND
    texts = []
    offset = rng.randrange(-14 * 60, 14 * 60 + 1)
    zone = datetime.timezone(datetime.timedelta(minutes=offset))
    local = instant(seconds * TICKS_PER_SECOND).astimezone(zone)
    texts.append(email.utils.format_datetime(local))
    name = rng.choice(sorted(ZONE_NAMES))
    named = instant(seconds * TICKS_PER_SECOND).astimezone(
        datetime.timezone(datetime.timedelta(hours=ZONE_NAMES[name])))
    day = DAY_NAMES[named.weekday()]
    month = MONTH_NAMES[named.month - 1]
    year = str(named.year)
    if 1990 <= named.year <= 1999 or 2000 <= named.year <= 2068:
        year = f"{named.year % 100:02}"  # where both read two-digit years alike
    clock = f"{named.hour:02}:{named.minute:02}:{named.second:02}"
    style = rng.randrange(4)
    if style == 0:
        texts.append(f"{day}, {named.day} {month.lower()} {year} {clock} {name}")
    elif style == 1:
        texts.append(f"{named.day:02} {month[:3].upper()} {year} {clock} {name.lower()}")
    elif style == 2:
        texts.append(f"{day[:3]}, {named.day} {month} {named.year} {clock} {name}")
    else:
        texts.append(f"{day[:3]}, {named.day:02} {month[:3]} {named.year} "
                     f"{named.hour:02}:{named.minute:02} {name}")
    return texts


def oracle_rfc(text):
    parsed = email.utils.parsedate_to_datetime(text)
    return ticks_of(parsed.astimezone(datetime.timezone.utc))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--count", type=int, default=10000)
    parser.add_argument("--seed", type=int, default=20010528)
    parser.add_argument("command", nargs="+")
    args = parser.parse_args()
    launcher = args.command[1:] + args.command[:1]

    rng = random.Random(args.seed)
    span = ticks_of(END)
    requests = []  # (request line, expected answer, what)
    for _ in range(args.count):
        ticks = rng.randrange(1, span)
        if rng.random() < 0.2:
            ticks -= ticks % TICKS_PER_SECOND  # whole seconds: no fraction
        ticks = max(ticks, 1)
        iso = expected_iso(ticks)
        requests.append((f"I {ticks}", iso, "toIso8601"))
        requests.append((f"R {ticks}", email.utils.formatdate(ticks // TICKS_PER_SECOND, usegmt=True),
                         "toRfc1123"))
        requests.append((f"Q {iso}", str(ticks), "parseIso8601 of its own text"))
        for text, expected in iso_texts(ticks, rng):
            requests.append((f"Q {text}", str(expected), "parseIso8601"))
        for text in rfc_variants(ticks, rng):
            requests.append((f"P {text}", str(oracle_rfc(text)), "parseRfc1123"))

    feed = "".join(request + "\n" for request, _, _ in requests)
    run = subprocess.run(launcher, input=feed, capture_output=True, text=True)
    if run.returncode != 0:
        print(f"driver failed with status {run.returncode}: {run.stderr[-2000:]}")
        return 1
    answers = run.stdout.splitlines()
    if len(answers) != len(requests):
        print(f"{len(requests)} requests but {len(answers)} answers")
        return 1
    mismatches = [(request, expected, answer.strip(), what)
                  for (request, expected, what), answer in zip(requests, answers)
                  if answer.strip() != expected]
    for request, expected, answer, what in mismatches[:20]:
        print(f"{what}: {request!r}: library {answer!r}, oracle {expected!r}")
    kinds = {}
    for _, _, what in requests:
        kinds[what] = kinds.get(what, 0) + 1
    print(f"{args.count} instants, {len(requests)} comparisons "
          f"({', '.join(f'{n} {k}' for k, n in sorted(kinds.items()))}): "
          f"{len(mismatches)} mismatches")
    return 1 if mismatches else 0


if __name__ == "__main__":
    sys.exit(main())
