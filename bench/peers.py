#!/usr/bin/python3
"""VelMora beside calcurse, each figure in the same run, on the same machine.

1. `velmora --version` against `calcurse -v`: wall time per run (and the
   instructions, when valgrind is there).
2. Each program on a pseudo-terminal of its own (80x25, no terminal program
   in between), on a fresh diary and on a full one (2000 entries, 15 a day
   from today on): resident memory after the start, the time from the key
   of a day move (the right arrow) to the last byte it brings and the bytes
   it sends, CPU time and wake-ups while idle, and the time from the quit
   key to the end of the process.

Usage: bench/peers.py [--moves N] [--idle SECONDS] [--versions N]
"""
import argparse
import datetime
import fcntl
import os
import pty
import re
import select
import shutil
import signal
import statistics
import struct
import subprocess
import sys
import tempfile
import termios
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
BIN = os.path.join(ROOT, "build", "velmora")
ADMIN = os.path.join(ROOT, "build", "velmora-admin")
RIGHT = b"\x1bOC"  # the right arrow as a terminal in keypad mode sends it; VelMora takes it too
ENTRIES = 2000
PER_DAY = 15


def now():
    return time.monotonic()


# ------------------------------------------------------------------ diaries

def velmora_diary(d, full):
    subprocess.run([ADMIN, "init", d], check=True, stdout=subprocess.DEVNULL)
    subprocess.run([ADMIN, "settings", d, "opt_week_numbers=1", "opt_one_and_half_months=1"], check=True,
                   stdout=subprocess.DEVNULL)
    if not full:
        return
    # Notes appended to the table velmora-admin wrote: its header and
    # field layout (44-byte records) stay, the count grows to 2000.
    path = os.path.join(d, "velmora.dbf")
    data = bytearray(open(path, "rb").read())
    count, header, size = struct.unpack("<IHH", data[4:12])
    records = [bytes(data[header + i * size:header + (i + 1) * size]) for i in range(count)]
    day, k = datetime.date.today(), 0
    while len(records) < ENTRIES:
        for _ in range(PER_DAY):
            if len(records) >= ENTRIES:
                break
            text = f"Termin {k:04d} am {day.day}.{day.month}".ljust(31)[:31].encode("cp437")
            records.append(b" N " + b"%4d%2d%2d" % (day.year, day.month, day.day) + text + b" 0")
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


def calcurse_diary(d, full):
    lines = []
    if full:
        day = datetime.date.today()
        while len(lines) < ENTRIES:
            for n in range(PER_DAY):
                if len(lines) >= ENTRIES:
                    break
                date = day.strftime("%m/%d/%Y")
                lines.append(f"{date} @ {8 + n // 2:02d}:{30 * (n % 2):02d} -> {date} @ {8 + n // 2:02d}:{30 * (n % 2) + 15:02d}"
                             f" |Termin {len(lines):04d}\n")
            day += datetime.timedelta(days=1)
    with open(os.path.join(d, "apts"), "w") as f:
        f.writelines(lines)


# -------------------------------------------------------- a program on a pty

class PtyProgram:
    def __init__(self, argv, env):
        self.pid, self.fd = pty.fork()
        if self.pid == 0:
            os.environ.update(env)
            try:
                os.execvp(argv[0], argv)
            finally:
                os._exit(127)
        fcntl.ioctl(self.fd, termios.TIOCSWINSZ, struct.pack("HHHH", 25, 80, 0, 0))
        os.kill(self.pid, signal.SIGWINCH)
        self.status = None

    def read_for(self, quiet, limit=5.0):
        """Reads until nothing came for quiet seconds; (bytes, time of the last byte)."""
        got, last, start = 0, None, now()
        while now() - start < limit:
            r, _, _ = select.select([self.fd], [], [], quiet)
            if not r:
                break
            try:
                chunk = os.read(self.fd, 65536)
            except OSError:
                break
            if not chunk:
                break
            got += len(chunk)
            last = now()
        return got, last

    def send(self, data):
        os.write(self.fd, data)

    def figures(self):
        """Resident memory (KiB), and wake-ups and CPU time (ns) of all its threads."""
        status = open(f"/proc/{self.pid}/status").read()
        rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
        wakes = cpu = 0
        for task in os.listdir(f"/proc/{self.pid}/task"):
            t = open(f"/proc/{self.pid}/task/{task}/status").read()
            wakes += int(re.search(r"\nvoluntary_ctxt_switches:\s+(\d+)", t).group(1))
            cpu += int(open(f"/proc/{self.pid}/task/{task}/schedstat").read().split()[0])
        return rss, wakes, cpu

    def wait_exit(self, limit=10.0):
        start = now()
        while now() - start < limit:
            pid, status = os.waitpid(self.pid, os.WNOHANG)
            if pid == self.pid:
                self.status = status
                return now()
            try:
                r, _, _ = select.select([self.fd], [], [], 0.001)
                if r:
                    os.read(self.fd, 65536)
            except OSError:
                pass
        return None

    def close(self):
        if self.status is None:
            os.kill(self.pid, signal.SIGKILL)
            os.waitpid(self.pid, 0)
        os.close(self.fd)


def in_the_middle_of_a_second():
    """Waits until the wall clock is 0.1 s past a full second, so that no clock update falls into a move."""
    frac = time.time() % 1.0
    if frac < 0.1 or frac > 0.6:
        time.sleep((1.1 - frac) % 1.0)


def run_program(argv, env, quit_keys, moves, idle):
    p = PtyProgram(argv, env)
    try:
        p.read_for(0.5, limit=10)
        time.sleep(0.5)
        p.read_for(0.2)
        rss = p.figures()[0]
        latencies, sent = [], 0
        for _ in range(moves):
            in_the_middle_of_a_second()
            p.read_for(0.02)
            t0 = now()
            p.send(RIGHT)
            got, last = p.read_for(0.05)
            if last is not None:
                latencies.append((last - t0) * 1000)
            sent += got
        cpu = wakes = None
        if idle > 0:
            p.read_for(0.3)
            _, w0, c0 = p.figures()
            t0 = now()
            while now() - t0 < idle:
                p.read_for(0.5, limit=idle - (now() - t0) + 0.01)
            _, w1, c1 = p.figures()
            seconds = now() - t0
            cpu, wakes = (c1 - c0) / 1e6 / seconds, (w1 - w0) / seconds
        for k in quit_keys[:-1]:
            p.send(k)
            p.read_for(0.2)
        p.read_for(0.05)
        t0 = now()
        p.send(quit_keys[-1])
        ended = p.wait_exit()
        quit_ms = (ended - t0) * 1000 if ended else float("nan")
        return {"rss": rss, "latency": statistics.median(latencies) if latencies else float("nan"),
                "bytes": sent / max(moves, 1), "cpu": cpu, "wakes": wakes, "quit": quit_ms}
    finally:
        p.close()


# --------------------------------------------------------------- --version

def spawn_time(argv, runs):
    devnull = os.open(os.devnull, os.O_WRONLY)
    fa = [(os.POSIX_SPAWN_DUP2, devnull, 1)]
    times = []
    for _ in range(runs):
        t0 = now()
        pid = os.posix_spawn(argv[0], argv, os.environ, file_actions=fa)
        os.waitpid(pid, 0)
        times.append((now() - t0) * 1e6)
    os.close(devnull)
    return statistics.median(times)


def instructions(argv):
    if not shutil.which("valgrind"):
        return None
    with tempfile.TemporaryDirectory() as d:
        r = subprocess.run(["valgrind", "--tool=callgrind", f"--callgrind-out-file={d}/out"] + argv,
                           stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, text=True)
    m = re.search(r"refs:\s+([\d,]+)", r.stderr)
    return int(m.group(1).replace(",", "")) if m else None


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--moves", type=int, default=30)
    ap.add_argument("--idle", type=float, default=10.0)
    ap.add_argument("--versions", type=int, default=300)
    args = ap.parse_args()
    calcurse = shutil.which("calcurse")
    if not calcurse and os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "calcurse"], stdout=subprocess.DEVNULL)
        calcurse = shutil.which("calcurse")
    if not calcurse:
        sys.exit("bench: the peer needs calcurse (apt-get install calcurse)")
    for exe in (BIN, ADMIN):
        if not os.access(exe, os.X_OK):
            sys.exit("bench: build first (make)")

    rows = []

    def row(label, v, c, fmt):
        ratio = v / c if v is not None and c else float("nan")
        v = float("nan") if v is None else v
        c = float("nan") if c is None else c
        rows.append((label, fmt(v), fmt(c), f"{ratio:.2f}"))

    v = spawn_time([BIN, "--version"], args.versions)
    c = spawn_time([calcurse, "-v"], args.versions)
    row("--version / -v (us, median)", v, c, lambda x: f"{x:.0f}")
    vi, ci = instructions([BIN, "--version"]), instructions([calcurse, "-v"])
    if vi and ci:
        row("--version instructions", vi, ci, lambda x: f"{x:,}")

    env = {"TERM": "xterm-256color", "LANG": "C.UTF-8", "VELMORA_COLORS": "24bit"}
    results = {}
    for full in (False, True):
        kind = "full" if full else "fresh"
        with tempfile.TemporaryDirectory(prefix="velmora-bench-") as vd, \
                tempfile.TemporaryDirectory(prefix="calcurse-bench-") as cd:
            velmora_diary(vd, full)
            calcurse_diary(cd, full)
            idle = args.idle if not full else 0
            results[kind] = (
                run_program([BIN], dict(env, VELMORA_DIR=vd), [b"b"], args.moves, idle),
                run_program([calcurse, "-D", cd], env, [b"q", b"y"], args.moves, idle))

    for kind in ("fresh", "full"):
        v, c = results[kind]
        if kind == "fresh":
            row("resident memory after start (KiB)", v["rss"], c["rss"], lambda x: f"{x}")
        row(f"day move, key to last byte, {kind} diary (ms)", v["latency"], c["latency"], lambda x: f"{x:.2f}")
        row(f"bytes per day move, {kind} diary", v["bytes"], c["bytes"], lambda x: f"{x:.0f}")
    v, c = results["fresh"]
    row("idle CPU (ms a second)", v["cpu"], c["cpu"], lambda x: f"{x:.3f}")
    row("idle wake-ups a second", v["wakes"], c["wakes"], lambda x: f"{x:.2f}")
    for kind in ("fresh", "full"):
        v, c = results[kind]
        row(f"quit, last key to exit, {kind} diary (ms)", v["quit"], c["quit"], lambda x: f"{x:.1f}")

    print(f"VelMora beside calcurse, same run ({args.moves} day moves a diary on a pseudo-terminal, "
          f"{args.idle:g} s idle, {ENTRIES}-entry full diaries):")
    print(f"  {'':48}{'VelMora':>12}{'calcurse':>12}{'ratio':>8}")
    for label, a, b, r in rows:
        print(f"  {label:48}{a:>12}{b:>12}{r:>8}")


if __name__ == "__main__":
    main()
