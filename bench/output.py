#!/usr/bin/python3
"""Output size of a day move, and VelMora beside the peer terminal calendar.

1. Bytes per changed cell, from the scripted driver: velmora-sim runs N day
   moves (the right arrow) from 7 April 1996 with week numbers and the
   following month shown, dumps the screen after each, and records the bytes
   a terminal of 80x25 would be sent (--frames). The changed cells are the
   cells whose character or attribute differs between one dump and the next.
2. In a real terminal (tmux, 80x25), VelMora and calcurse side by side, on
   a fresh diary and on a full one (2000 entries, 15 a day from today on):
   start-up time, bytes per day move (what the program wrote, through
   tmux's pipe-pane), the cells that move changed on the screen, and the
   bytes against a lower bound: the glyph bytes of the changed cells, 3 a
   jump to a run of them and 4 a look among them (an attribute change).

Usage: bench/output.py [--moves N] [--no-peer]
Needs tmux; calcurse is installed when missing and we are root.
"""
import argparse
import os
import re
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
SIM = os.path.join(ROOT, "build", "velmora-sim")
ADMIN = os.path.join(ROOT, "build", "velmora-admin")
BIN = os.path.join(ROOT, "build", "velmora")


def run(cmd, **kw):
    return subprocess.run(cmd, check=True, stdout=subprocess.PIPE, **kw).stdout


def data_dir(where):
    run([ADMIN, "init", where])
    run([ADMIN, "settings", where, "opt_week_numbers=1", "opt_one_and_half_months=1"])


# ---------------------------------------------------------------- the driver

def screens(dump_text):
    """The dumps of velmora-sim (chars then attr, 25 hex lines each)."""
    lines = [l for l in dump_text.splitlines() if re.fullmatch(r"[0-9A-F]{160}", l)]
    return [(lines[i:i + 25], lines[i + 25:i + 50]) for i in range(0, len(lines) - 49, 50)]


def changed_cells(a, b):
    n = 0
    for row in range(25):
        for col in range(80):
            s = slice(2 * col, 2 * col + 2)
            if a[0][row][s] != b[0][row][s] or a[1][row][s] != b[1][row][s]:
                n += 1
    return n


def driver_ratio(moves):
    rows = []
    with tempfile.TemporaryDirectory(prefix="velmora-bench-") as d:
        data_dir(d)
        start = os.path.join(d, "start.txt")
        script = os.path.join(d, "moves.txt")
        with open(start, "w") as f:
            f.write("chars\nattr\n")
        with open(script, "w") as f:
            f.write("chars\nattr\n" + "key right\nchars\nattr\n" * moves)
        for mode in ("16", "256", "24bit"):
            frames0 = os.path.join(d, "frames0")
            frames = os.path.join(d, "frames")
            now = ["--now", "1996-04-07 12:00:00", "--colours", mode]
            run([SIM, d] + now + ["--frames", frames0, start])
            dumps = run([SIM, d] + now + ["--frames", frames, script]).decode()
            first = os.path.getsize(frames0)
            sent = os.path.getsize(frames) - first
            sc = screens(dumps)
            cells = sum(changed_cells(a, b) for a, b in zip(sc, sc[1:]))
            rows.append((mode, first, sent, cells))
    return rows


# ------------------------------------------------------------- the terminal

def tmux(*args, check=True):
    return subprocess.run(["tmux"] + list(args), check=check, stdout=subprocess.PIPE,
                          stderr=subprocess.DEVNULL).stdout.decode("utf-8", "replace")


SGR = re.compile(r"\x1b\[([0-9;:]*)m")


def apply_sgr(state, params):
    """The look after one SGR sequence: (foreground, background, flags)."""
    fg, bg, flags = state
    p = [int(x) if x else 0 for x in params.replace(":", ";").split(";")] if params else [0]
    i = 0
    while i < len(p):
        v = p[i]
        if v == 0:
            fg, bg, flags = None, None, frozenset()
        elif v in (38, 48) and i + 1 < len(p) and p[i + 1] == 5:
            colour = ("i", p[i + 2] if i + 2 < len(p) else 0)
            fg, bg = (colour, bg) if v == 38 else (fg, colour)
            i += 2
        elif v in (38, 48) and i + 1 < len(p) and p[i + 1] == 2:
            colour = ("rgb",) + tuple(p[i + 2:i + 5])
            fg, bg = (colour, bg) if v == 38 else (fg, colour)
            i += 4
        elif 30 <= v <= 37 or 90 <= v <= 97:
            fg = ("a", v)
        elif 40 <= v <= 47 or 100 <= v <= 107:
            bg = ("a", v)
        elif v == 39:
            fg = None
        elif v == 49:
            bg = None
        elif 1 <= v <= 9:
            flags = flags | {v}
        elif 21 <= v <= 29:
            flags = flags - {v - 20, 1 if v == 22 else v - 20}
        i += 1
    return fg, bg, flags


def pane_cells(session):
    """The pane as 25 rows of 80 (character, look) cells."""
    text = tmux("capture-pane", "-p", "-e", "-N", "-t", session)
    grid = []
    for line in text.split("\n")[:25]:
        state = (None, None, frozenset())
        row = []
        pos = 0
        while pos < len(line):
            m = SGR.match(line, pos)
            if m:
                state = apply_sgr(state, m.group(1))
                pos = m.end()
                continue
            row.append((line[pos], state))
            pos += 1
        row += [(" ", (None, None, frozenset()))] * (80 - len(row))
        grid.append(row[:80])
    grid += [[(" ", (None, None, frozenset()))] * 80] * (25 - len(grid))
    return grid


def cells_differing(a, b):
    return sum(1 for r in range(25) for c in range(80) if a[r][c] != b[r][c])


def lower_bound(a, b):
    """About the fewest bytes that can bring the screen from a to b: the
    glyphs of the changed cells, 3 bytes for each jump to a run of them (a
    row's changed cells between unchanged ones) and 4 for each look among
    them (an attribute change)."""
    glyphs, runs, looks = 0, 0, set()
    for r in range(25):
        previous = False
        for c in range(80):
            changed = a[r][c] != b[r][c]
            if changed:
                glyphs += len(b[r][c][0].encode("utf-8"))
                looks.add(b[r][c][1])
                if not previous:
                    runs += 1
            previous = changed
    return glyphs + 3 * runs + 4 * len(looks)


def now_ms():
    return time.monotonic() * 1000


def settle(path, quiet_ms=150, limit_ms=3000):
    """Waits until nothing more arrives in path for quiet_ms."""
    t0 = now_ms()
    size = os.path.getsize(path)
    last = now_ms()
    while now_ms() - t0 < limit_ms:
        time.sleep(0.01)
        s = os.path.getsize(path)
        if s != size:
            size, last = s, now_ms()
        elif now_ms() - last >= quiet_ms:
            break
    return size


def proc_figures(pid):
    status = open(f"/proc/{pid}/status").read()
    rss = int(re.search(r"VmRSS:\s+(\d+)", status).group(1))
    # Wake-ups and time on a CPU (ns) of every thread of the process.
    wakes = cpu_ns = 0
    for task in os.listdir(f"/proc/{pid}/task"):
        t = open(f"/proc/{pid}/task/{task}/status").read()
        wakes += sum(int(x) for x in re.findall(r"(?:non)?voluntary_ctxt_switches:\s+(\d+)", t))
        cpu_ns += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
    return rss, wakes, cpu_ns


def measure(name, command, env, ready, prepare, move_key, quit_keys, moves):
    session = f"bench-{name}-{os.getpid()}"
    log = tempfile.mktemp(prefix="velmora-bench-pipe-")
    open(log, "w").close()
    result = {}
    try:
        t0 = now_ms()
        tmux("new-session", "-d", "-s", session, "-x", "80", "-y", "25",
             "env " + " ".join(f"{k}='{v}'" for k, v in env.items()) + f" sh -c 'exec {command}'")
        while ready not in tmux("capture-pane", "-p", "-t", session, check=False):
            if now_ms() - t0 > 10000:
                raise RuntimeError(f"{name}: no first screen within 10 s")
            time.sleep(0.005)
        result["startup"] = now_ms() - t0
        pid = int(tmux("display-message", "-p", "-t", session, "#{pane_pid}").strip())
        for keys, wait_for in prepare:
            tmux("send-keys", "-t", session, *keys)
            t1 = now_ms()
            while wait_for and wait_for not in tmux("capture-pane", "-p", "-t", session):
                if now_ms() - t1 > 5000:
                    raise RuntimeError(f"{name}: {wait_for!r} did not show")
                time.sleep(0.01)
        time.sleep(0.3)
        tmux("pipe-pane", "-t", session, "-o", f"cat >> {log}")
        time.sleep(0.2)
        size = settle(log)
        before = pane_cells(session)
        sent = cells = bound = 0
        for _ in range(moves):
            tmux("send-keys", "-t", session, move_key)
            new_size = settle(log)
            after = pane_cells(session)
            sent += new_size - size
            cells += cells_differing(before, after)
            bound += lower_bound(before, after)
            size, before = new_size, after
        result["bytes"] = sent
        result["cells"] = cells
        result["bound"] = bound
        result["rss"] = proc_figures(pid)[0]
        for k in quit_keys:
            tmux("send-keys", "-t", session, k)
            time.sleep(0.3)
    finally:
        tmux("kill-session", "-t", session, check=False)
        os.unlink(log)
    return result


def ensure_calcurse():
    if shutil.which("calcurse"):
        return True
    if os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "calcurse"], stdout=subprocess.DEVNULL)
        return shutil.which("calcurse") is not None
    print("bench: the peer needs calcurse: apt-get install calcurse")
    return False


def main():
    ap = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    ap.add_argument("--moves", type=int, default=20)
    ap.add_argument("--no-peer", action="store_true")
    args = ap.parse_args()
    for exe in (SIM, ADMIN, BIN):
        if not os.access(exe, os.X_OK):
            sys.exit("bench: build first (make)")
    if not shutil.which("tmux"):
        sys.exit("bench: needs tmux (apt-get install tmux)")

    print(f"Day moves in April 1996 (from the 7th, week numbers and the following month shown), "
          f"{args.moves} moves, scripted driver:")
    print(f"  {'colours':8} {'first screen':>12} {'bytes sent':>11} {'changed cells':>14} {'bytes/cell':>11}")
    for mode, first, sent, cells in driver_ratio(args.moves):
        print(f"  {mode:8} {first:12d} {sent:11d} {cells:14d} {sent / max(cells, 1):11.2f}")

    sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
    from peers import calcurse_diary, velmora_diary

    print(f"\nIn a terminal (tmux, 80x25), {args.moves} day moves with the right arrow.")
    print("  Cells count here as changed when the terminal shows them differently (a blank whose")
    print("  foreground alone changed does not); bytes and cells include the clocks' own updates.")
    for full in (False, True):
        kind = "a full diary (2000 entries)" if full else "a fresh diary"
        with tempfile.TemporaryDirectory(prefix="velmora-bench-") as d:
            velmora_diary(d, full)
            runs = [("VelMora", measure(
                "velmora", BIN, {"VELMORA_DIR": d, "VELMORA_COLORS": "24bit"}, "Beenden", [],
                "Right", ["b"], args.moves))]
            if not args.no_peer and ensure_calcurse():
                with tempfile.TemporaryDirectory(prefix="calcurse-bench-") as cd:
                    calcurse_diary(cd, full)
                    runs.append(("calcurse", measure(
                        "calcurse", f"calcurse -D {cd}", {}, "Help", [], "Right", ["q", "y"], args.moves)))

        print(f"\n  On {kind}:")
        print("  " + f"{'':26}" + "".join(f"{name:>12}" for name, _ in runs))

        def line(label, fmt, key):
            print("  " + f"{label:26}" + "".join(f"{fmt(r[key]):>12}" for _, r in runs))

        line("start-up (ms, with tmux)", lambda v: f"{v:.0f}", "startup")
        print("  " + f"{'bytes per day move':26}" + "".join(f"{r['bytes'] / args.moves:>12.0f}" for _, r in runs))
        print("  " + f"{'visible changes per move':26}" + "".join(f"{r['cells'] / args.moves:>12.0f}" for _, r in runs))
        print("  " + f"{'bytes per visible change':26}" + "".join(f"{r['bytes'] / max(r['cells'], 1):>12.2f}" for _, r in runs))
        print("  " + f"{'lower bound per move':26}" + "".join(f"{r['bound'] / args.moves:>12.0f}" for _, r in runs))
        print("  " + f"{'bytes / lower bound':26}" + "".join(f"{r['bytes'] / max(r['bound'], 1):>12.2f}" for _, r in runs))
        line("resident memory (KiB)", lambda v: f"{v}", "rss")


if __name__ == "__main__":
    main()
