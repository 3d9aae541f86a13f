#!/usr/bin/python3
"""export-ics beside calcurse's export of the same events, in the same run.

A fresh diary (velmora-admin init) and a full one (2000 entries: notes 15 a
day, birthdays, long-term entries, tasks) go out with velmora-admin
export-ics, by default and with --years 1700-2199; calcurse takes each file
in (not measured) and then exports the same events with calcurse -x. For
each: the best wall time of RUNS runs and the peak resident memory
(GNU time's maximum resident set size). Then the
day's agenda beside calcurse -Q, which reads its diary and prints a day.

Usage: bench/export.py [--runs N]
"""
import argparse
import datetime
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADMIN = os.path.join(ROOT, "build", "velmora-admin")
TIME = "/usr/bin/time"
ENTRIES = 2000
PER_DAY = 15
TASKS = 15


def record(kind, year, month, day, text, code=0):
    text = text.ljust(31)[:31].encode("cp437")
    return b" " + kind.encode() + b" " + b"%4d%2d%2d" % (year, month, day) + text + b"%2d" % code


def full_diary(d):
    """init's diary with entries of every kind appended up to 2000."""
    path = os.path.join(d, "velmora.dbf")
    data = bytearray(open(path, "rb").read())
    count, header, size = struct.unpack("<IHH", data[4:12])
    records = [bytes(data[header + i * size:header + (i + 1) * size]) for i in range(count)]
    for i in range(TASKS):
        records.append(record("A", 100 + i, 1 + i % 12, 1 + i, f"Aufgabe {i}"))
    # Long-term entries of a week each, a month apart, so no two share a day.
    day = datetime.date(2020, 1, 3)
    for i in range(60):
        end = day + datetime.timedelta(days=6)
        records.append(record("L", day.year, day.month, day.day, f"bis {end.day:02d}.{end.month:02d} Reise {i}"))
        day += datetime.timedelta(days=31)
    for i in range(300):
        records.append(record("G", 1930 + i % 80, 1 + i % 12, 1 + i % 28, f"Geburtstag {i}"))
    day, k = datetime.date(2024, 1, 1), 0
    while len(records) < ENTRIES:
        for _ in range(PER_DAY):
            if len(records) >= ENTRIES:
                break
            records.append(record("N", day.year, day.month, day.day, f"{8 + k % 10}:00 Termin {k:04d}"))
            k += 1
        day += datetime.timedelta(days=1)
    out = bytearray(data[:header])
    struct.pack_into("<I", out, 4, len(records))
    for r in records:
        assert len(r) == size
        out += r
    out += b"\x1a"
    with open(path, "wb") as f:
        f.write(out)


def measure(argv, runs, env=None):
    """(best wall seconds, peak RSS in KiB) of runs runs of argv.

    GNU time starts each run: a child of this Python process would count
    the parent's pages it was forked with in its peak.
    """
    best, peak = None, 0
    with tempfile.NamedTemporaryFile(prefix="velmora-bench-rss-") as rss:
        for _ in range(runs):
            t0 = time.monotonic()
            done = subprocess.run([TIME, "-f", "%M", "-o", rss.name] + argv, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL, env=dict(os.environ, **(env or {})))
            t = time.monotonic() - t0
            if done.returncode != 0:
                sys.exit(f"bench: {' '.join(argv)} failed")
            best = t if best is None else min(best, t)
            peak = max(peak, int(open(rss.name).read().split()[-1]))
    return best, peak


def calcurse_dirs(base, ics, calcurse):
    data, conf = os.path.join(base, "data"), os.path.join(base, "conf")
    os.makedirs(data)
    os.makedirs(conf)
    subprocess.run([calcurse, "-D", data, "-C", conf, "-i", ics], check=True, stdout=subprocess.DEVNULL,
                   env=dict(os.environ, HOME=base))
    return [calcurse, "-D", data, "-C", conf]


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--runs", type=int, default=5)
    args = ap.parse_args()
    if not os.access(ADMIN, os.X_OK):
        sys.exit("bench: build first (make)")
    if not os.access(TIME, os.X_OK):
        sys.exit("bench: needs GNU time (Debian package time)")
    calcurse = shutil.which("calcurse")
    if not calcurse:
        sys.exit("bench: needs calcurse (tools/ensure-packages.sh)")
    env = {"TZ": "Europe/Berlin"}
    rows = []
    with tempfile.TemporaryDirectory(prefix="velmora-bench-export-") as tmp:
        for name, full in (("fresh", False), ("full", True)):
            d = os.path.join(tmp, name)
            subprocess.run([ADMIN, "init", d], check=True, stdout=subprocess.DEVNULL)
            if full:
                full_diary(d)
            for years in ([], ["--years", "1700-2199"]):
                ics = os.path.join(tmp, f"{name}{len(years)}.ics")
                ours = measure([ADMIN, "export-ics", d, ics] + years, args.runs, env)
                events = open(ics, "rb").read().count(b"BEGIN:VEVENT")
                peer = calcurse_dirs(os.path.join(tmp, f"cc-{name}{len(years)}"), ics, calcurse)
                theirs = measure(peer + ["-x"], args.runs, env)
                label = f"export, {name} diary, {'1700-2199' if years else 'default window'} ({events} events)"
                rows.append((label, ours, theirs))
            if full:
                ours = measure([ADMIN, "agenda", d, "--from", "2024-03-01", "--days", "1"], args.runs, env)
                theirs = measure(peer + ["-Q", "--from", "03/01/2024", "--days", "1"], args.runs, env)
                rows.append(("agenda of a day, full diary", ours, theirs))

    print(f"export-ics beside calcurse -x of the same events (best of {args.runs} runs; peak RSS)")
    print(f"  {'':58}{'VelMora':>10}{'calcurse':>10}{'ratio':>7}")
    for label, (vt, vm), (ct, cm) in rows:
        print(f"  {label + ', ms':58}{vt * 1000:10.1f}{ct * 1000:10.1f}{vt / ct:7.2f}")
        print(f"  {label + ', peak KiB':58}{vm:10d}{cm:10d}{vm / cm:7.2f}")


if __name__ == "__main__":
    main()
