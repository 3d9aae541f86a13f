#!/usr/bin/python3
"""The CalDAV sync against Debian's radicale on localhost.

A full diary (2000 entries: the first files' holidays, then notes, 10 a day)
is synced for the first time into an empty calendar, then once more with
nothing to do. Measured: the wall time of each sync (velmora-admin of the
release build) and the requests the server saw for it, from radicale's own
log, and the CPU time of the sync itself. Aims: the first sync under 10 s,
the quiet one a single request in under 0.5 s. radicale 3.1 takes longer
for each PUT the fuller the calendar gets (16 ms for the first, some 60 ms
at 2000 items), so there the first sync's wall time is the server's: see
the sync's own CPU time beside it.

Usage: bench/sync.py
Needs radicale, apache2-utils (htpasswd) and python3-caldav
(tools/ensure-packages.sh installs them).
"""
import os
import resource
import socket
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADMIN = os.path.join(ROOT, "build", "velmora-admin")
USER, PASSWORD = "bench", "bench-secret"
# Where radicale keeps its items (SYNC_BENCH_STORAGE); its flush to disk of
# each one costs what the disk takes, which /dev/shm does not.
STORAGE = os.environ.get("SYNC_BENCH_STORAGE")


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port):
    for _ in range(300):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    sys.exit("bench: radicale did not start")


def requests_in(log, start):
    with open(log) as f:
        f.seek(start)
        return sum(1 for line in f if " request for " in line)


def full_diary_ics():
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//bench//EN"]
    day = time.mktime((2030, 1, 1, 12, 0, 0, 0, 0, -1))
    for n in range(2000):
        d = time.localtime(day + (n // 10) * 86400)
        lines += ["BEGIN:VEVENT", "UID:bench-%d" % n, "DTSTAMP:20260101T000000Z",
                  "DTSTART;VALUE=DATE:%04d%02d%02d" % (d.tm_year, d.tm_mon, d.tm_mday),
                  "SUMMARY:Termin %d" % n, "END:VEVENT"]
    return "\r\n".join(lines + ["END:VCALENDAR", ""])


def main():
    if not os.access(ADMIN, os.X_OK):
        sys.exit("bench: build first (make)")
    work = tempfile.mkdtemp(prefix="velmora-sync-bench-")
    storage = tempfile.mkdtemp(prefix="velmora-sync-bench-", dir=STORAGE) if STORAGE else os.path.join(work, "storage")
    port = free_port()
    subprocess.run(["htpasswd", "-bcm", os.path.join(work, "users"), USER, PASSWORD], check=True,
                   stderr=subprocess.DEVNULL)
    with open(os.path.join(work, "password"), "w") as f:
        f.write(PASSWORD + "\n")
    log = os.path.join(work, "radicale.log")
    with open(os.path.join(work, "config"), "w") as f:
        f.write("[server]\nhosts = 127.0.0.1:%d\n[auth]\ntype = htpasswd\nhtpasswd_filename = %s\n"
                "htpasswd_encryption = md5\n[storage]\nfilesystem_folder = %s\n"
                "[rights]\ntype = owner_only\n[logging]\nlevel = info\n"
                % (port, os.path.join(work, "users"), storage))
    server = subprocess.Popen(["/usr/bin/python3", "-m", "radicale", "--config", os.path.join(work, "config")],
                              stdout=open(log, "w"), stderr=subprocess.STDOUT)
    try:
        wait_for(port)
        import caldav
        client = caldav.DAVClient(url="http://127.0.0.1:%d/" % port, username=USER, password=PASSWORD)
        cal = client.principal().make_calendar(name="bench", cal_id="bench")
        diary = os.path.join(work, "diary")
        subprocess.run([ADMIN, "init", diary], check=True, stdout=subprocess.DEVNULL)
        with open(os.path.join(work, "full.ics"), "w") as f:
            f.write(full_diary_ics())
        subprocess.run([ADMIN, "import-ics", diary, os.path.join(work, "full.ics")], check=True,
                       stdout=subprocess.DEVNULL)
        env = dict(os.environ, HOME=work)
        rows = []
        for what, words in (("first sync, full diary", ["--url", str(cal.url), "--user", USER,
                                                        "--password-command", "cat " + os.path.join(work, "password")]),
                            ("nothing to do", [])):
            start = os.path.getsize(log)
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            t = time.monotonic()
            r = subprocess.run([ADMIN, "sync", diary] + words, env=env, capture_output=True, text=True)
            took = time.monotonic() - t
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
            if r.returncode != 0:
                sys.exit("bench: sync failed:\n" + r.stdout + r.stderr)
            time.sleep(0.2)  # the log line of the last answer
            rows.append((what, took, cpu, requests_in(log, start), r.stdout.strip().splitlines()[-1]))
        for what, took, cpu, requests, summary in rows:
            print("%-24s %6.2f s (sync's own CPU %5.2f s)  %4d requests  %s" % (what, took, cpu, requests, summary))
        first, quiet = rows
        ok = first[1] < 10 and quiet[1] < 0.5 and quiet[3] == 1
        print("aims (first < 10 s; nothing to do: 1 request, < 0.5 s):", "met" if ok else "NOT met")
        return 0 if ok else 1
    finally:
        server.terminate()
        server.wait()
        subprocess.run(["rm", "-rf", work, storage])


if __name__ == "__main__":
    sys.exit(main())
