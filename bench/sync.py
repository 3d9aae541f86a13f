#!/usr/bin/python3
"""The CalDAV sync's speed on localhost, beside a peer and a floor.

On each server (Debian's radicale with an htpasswd user, and Debian's
xandikos), each client into an empty calendar of its own:

- velmora-admin sync (the release build): the first sync of a full diary
  (2000 entries: the first files' 18 holidays, which stay here, and 1982
  notes, 10 a day), then a sync with nothing to do;
- calcurse-caldav (Debian's calcurse) with the same notes in calcurse,
  `--init two-way`, then a run with nothing to do;
- a plain client (http.client) doing nothing but the same PUTs, over one
  kept connection and over 4 at once: the floor for any client that sends
  the items one by one, and whether sending them side by side would help.

Measured: wall time, the client's own CPU time, the requests the server
logged. Both servers check a new item against every item of the calendar
before they store it (radicale its UIDs inside its write lock, xandikos in
its git index), so a PUT costs more the fuller the calendar is and the
server takes the writes one at a time; the server's time per PUT at the
start and at the end of the plain run is printed below the table.

Aims: the first sync under 10 s, the one with nothing to do a single request
in under 0.5 s. The exit status is 1 when the quiet sync misses its aim or
the first sync takes more than 10 % (and 1 s) over the plain PUTs on the same
server, that is when the time is the sync's own.

Usage: bench/sync.py
Environment: SYNC_BENCH_STORAGE (where the servers keep their items; the
default is /dev/shm, so that no disk flush counts), SYNC_BENCH_SERVERS
(default "radicale xandikos").
Needs radicale, xandikos, apache2-utils (htpasswd), calcurse and
python3-httplib2 (tools/ensure-packages.sh installs them).
"""
import base64
import http.client
import os
import re
import resource
import socket
import subprocess
import sys
import tempfile
import threading
import time

ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
ADMIN = os.path.join(ROOT, "build", "velmora-admin")
PYTHON = "/usr/bin/python3"
CALCURSE_CALDAV = "/usr/bin/calcurse-caldav"
USER, PASSWORD = "bench", "bench-secret"
STORAGE = os.environ.get("SYNC_BENCH_STORAGE", "/dev/shm")
SERVERS = os.environ.get("SYNC_BENCH_SERVERS", "radicale xandikos").split()
AUTH = "Basic " + base64.b64encode(("%s:%s" % (USER, PASSWORD)).encode()).decode()


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_for(port, what):
    for _ in range(300):
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.02)
    sys.exit("bench: %s did not start" % what)


def full_diary_ics(count=2000):
    lines = ["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//bench//EN"]
    for n in range(count):
        lines += event_lines(n)
    return "\r\n".join(lines + ["END:VCALENDAR", ""])


def event_lines(n):
    day = time.mktime((2030, 1, 1, 12, 0, 0, 0, 0, -1))
    d = time.localtime(day + (n // 10) * 86400)
    return ["BEGIN:VEVENT", "UID:bench-%d" % n, "DTSTAMP:20260101T000000Z",
            "DTSTART;VALUE=DATE:%04d%02d%02d" % (d.tm_year, d.tm_mon, d.tm_mday),
            "SUMMARY:Termin %d" % n, "END:VEVENT"]


def calendar_object(n):
    return "\r\n".join(["BEGIN:VCALENDAR", "VERSION:2.0", "PRODID:-//bench//EN"] + event_lines(n) +
                       ["END:VCALENDAR", ""])


class Server:
    """A CalDAV server on a free port, with its log of requests."""

    def __init__(self, kind, work):
        self.kind = kind
        self.port = free_port()
        self.storage = tempfile.mkdtemp(prefix="velmora-sync-bench-", dir=STORAGE)
        self.log = os.path.join(work, kind + ".log")
        if kind == "radicale":
            users = os.path.join(work, "users")
            subprocess.run(["htpasswd", "-bcm", users, USER, PASSWORD], check=True, stderr=subprocess.DEVNULL)
            config = os.path.join(work, "radicale.conf")
            with open(config, "w") as f:
                f.write("[server]\nhosts = 127.0.0.1:%d\n[auth]\ntype = htpasswd\nhtpasswd_filename = %s\n"
                        "htpasswd_encryption = md5\n[storage]\nfilesystem_folder = %s\n"
                        "[rights]\ntype = owner_only\n[logging]\nlevel = info\n" % (self.port, users, self.storage))
            command = [PYTHON, "-m", "radicale", "--config", config]
            self.home = "/%s/" % USER
            self.request_line = re.compile(r" request for ")
        else:
            # xandikos has no login of its own; the clients send theirs anyway.
            command = ["/usr/bin/xandikos", "-d", self.storage, "-l", "127.0.0.1", "-p", str(self.port),
                       "--autocreate", "--current-user-principal", "/%s/" % USER]
            self.home = "/%s/calendars/" % USER
            self.request_line = re.compile(r"aiohttp\.access:.*\" \d{3} ")
        self.process = subprocess.Popen(command, stdout=open(self.log, "w"), stderr=subprocess.STDOUT)
        wait_for(self.port, kind)
        self.base = "http://127.0.0.1:%d" % self.port

    def connection(self):
        return http.client.HTTPConnection("127.0.0.1", self.port)

    def make_calendar(self, name):
        path = self.home + name + "/"
        c = self.connection()
        c.request("MKCALENDAR", path, headers={"Authorization": AUTH})
        r = c.getresponse()
        r.read()
        c.close()
        if r.status != 201:
            sys.exit("bench: %s answered MKCALENDAR with %d" % (self.kind, r.status))
        return path

    def items(self, path):
        c = self.connection()
        c.request("PROPFIND", path, body=b'<?xml version="1.0"?><propfind xmlns="DAV:"><prop><getetag/></prop>'
                  b'</propfind>', headers={"Authorization": AUTH, "Depth": "1", "Content-Type": "application/xml"})
        r = c.getresponse()
        body = r.read().decode()
        c.close()
        return len(re.findall(r"<(?:\w+:)?href>[^<]*\.ics</(?:\w+:)?href>", body))

    def log_size(self):
        time.sleep(0.3)  # the log line of the last answer comes after it
        return os.path.getsize(self.log)

    def requests_since(self, start):
        end = self.log_size()
        with open(self.log, "rb") as f:
            f.seek(start)
            lines = f.read(end - start).decode("utf-8", "replace").splitlines()
        return sum(1 for line in lines if self.request_line.search(line))

    def stop(self):
        self.process.terminate()
        self.process.wait()
        subprocess.run(["rm", "-rf", self.storage])


def timed_run(server, command, env=None):
    """Wall time, CPU time of the process and its children, requests, result."""
    start = server.log_size()
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    t = time.monotonic()
    r = subprocess.run(command, env=env, capture_output=True, text=True)
    took = time.monotonic() - t
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    if r.returncode != 0:
        sys.exit("bench: %s failed:\n%s%s" % (os.path.basename(command[1 if command[0] == PYTHON else 0]),
                                              r.stdout, r.stderr))
    cpu = after.ru_utime + after.ru_stime - before.ru_utime - before.ru_stime
    return took, cpu, server.requests_since(start), r.stdout


def velmora(server, work):
    path = server.make_calendar("velmora")
    diary = os.path.join(work, "diary")
    subprocess.run([ADMIN, "init", diary], check=True, stdout=subprocess.DEVNULL)
    ics = os.path.join(work, "full.ics")
    with open(ics, "w") as f:
        f.write(full_diary_ics())
    subprocess.run([ADMIN, "import-ics", diary, ics], check=True, stdout=subprocess.DEVNULL)
    password = os.path.join(work, "password")
    with open(password, "w") as f:
        f.write(PASSWORD + "\n")
    env = dict(os.environ, HOME=work)
    first = timed_run(server, [ADMIN, "sync", diary, "--url", server.base + path, "--user", USER,
                               "--password-command", "cat " + password], env)
    quiet = timed_run(server, [ADMIN, "sync", diary], env)
    return first, quiet, server.items(path)


def calcurse(server, work, count):
    path = server.make_calendar("calcurse")
    data = os.path.join(work, "calcurse")
    os.makedirs(data)
    ics = os.path.join(work, "notes.ics")
    with open(ics, "w") as f:
        f.write(full_diary_ics(count))
    subprocess.run(["calcurse", "-D", data, "-C", data, "-q", "-i", ics], check=True, stdout=subprocess.DEVNULL)
    config = os.path.join(work, "calcurse-caldav.conf")
    with open(config, "w") as f:
        f.write("[General]\nBinary = calcurse\nHostname = 127.0.0.1:%d\nPath = %s\nAuthMethod = basic\n"
                "HTTPS = No\nDryRun = No\n[Auth]\nUsername = %s\nPassword = %s\n" % (server.port, path, USER, PASSWORD))
    command = [PYTHON, CALCURSE_CALDAV, "--config", config, "--datadir", data,
               "--lockfile", os.path.join(work, "calcurse-caldav.lock"),
               "--syncdb", os.path.join(work, "calcurse-caldav.db"), "--hookdir", os.path.join(work, "hooks")]
    env = dict(os.environ, HOME=work)
    first = timed_run(server, command + ["--init", "two-way"], env)
    quiet = timed_run(server, command, env)
    return first, quiet, server.items(path)


def plain(server, count, connections):
    """The bare PUTs, each connection taking every n-th item in turn."""
    path = server.make_calendar("plain-%d" % connections)
    took = [[] for _ in range(connections)]
    failed = []

    def put(lane):
        c = server.connection()
        for n in range(lane, count, connections):
            t = time.monotonic()
            c.request("PUT", "%sbench-%d.ics" % (path, n), body=calendar_object(n).encode(),
                      headers={"Authorization": AUTH, "If-None-Match": "*", "Content-Type": "text/calendar"})
            r = c.getresponse()
            r.read()
            took[lane].append((n, time.monotonic() - t))
            if r.status not in (201, 204):
                failed.append(r.status)
        c.close()

    start = server.log_size()
    cpu = time.process_time()
    t = time.monotonic()
    lanes = [threading.Thread(target=put, args=(lane,)) for lane in range(connections)]
    for lane in lanes:
        lane.start()
    for lane in lanes:
        lane.join()
    wall = time.monotonic() - t
    cpu = time.process_time() - cpu
    if failed:
        sys.exit("bench: %s refused PUTs: %s" % (server.kind, sorted(set(failed))))
    per_put = [d for _, d in sorted(x for lane in took for x in lane)]
    return (wall, cpu, server.requests_since(start), ""), per_put, server.items(path)


def main():
    if not os.access(ADMIN, os.X_OK):
        sys.exit("bench: build first (make)")
    for need in ("htpasswd", "calcurse", CALCURSE_CALDAV) + (("/usr/bin/xandikos",) if "xandikos" in SERVERS else ()):
        if not (os.access(need, os.X_OK) or any(os.access(os.path.join(d, need), os.X_OK)
                                                for d in os.environ.get("PATH", "").split(":"))):
            sys.exit("bench: needs %s (tools/ensure-packages.sh)" % need)
    rows, notes, ok = [], [], True
    quiet_ok = True
    for kind in SERVERS:
        work = tempfile.mkdtemp(prefix="velmora-sync-bench-")
        server = Server(kind, work)
        try:
            first, quiet, sent = velmora(server, work)
            rows.append((kind, "velmora-admin sync", first, quiet, sent))
            quiet_ok = quiet_ok and quiet[0] < 0.5 and quiet[2] == 1
            cc_first, cc_quiet, cc_sent = calcurse(server, work, sent)
            rows.append((kind, "calcurse-caldav", cc_first, cc_quiet, cc_sent))
            floor = None
            for connections in (1, 4):
                result, per_put, stored = plain(server, sent, connections)
                rows.append((kind, "plain PUTs, %d connection%s" % (connections, "s" if connections > 1 else ""),
                             result, None, stored))
                if connections == 1:
                    floor = result[0]
                    notes.append("%s, per PUT on one connection: %.1f ms for the first 100 items, %.1f ms for "
                                 "the last 100" % (kind, 1000 * sum(per_put[:100]) / 100,
                                                   1000 * sum(per_put[-100:]) / 100))
            if first[0] > 1.1 * floor + 1:
                ok = False
                notes.append("%s: the first sync took %.1f s, the plain PUTs %.1f s" % (kind, first[0], floor))
        finally:
            server.stop()
            subprocess.run(["rm", "-rf", work])
    print("%-9s %-27s %9s %8s %9s %8s %7s %6s" % ("server", "client", "first", "CPU", "requests", "quiet", "CPU",
                                                   "items"))
    for kind, client, first, quiet, items in rows:
        line = "%-9s %-27s %7.2f s %6.2f s %9d" % (kind, client, first[0], first[1], first[2])
        if quiet:
            line += " %6.2f s %5.2f s" % (quiet[0], quiet[1])
        else:
            line += " %8s %7s" % ("-", "-")
        print(line + " %6d" % items)
    print("quiet: a second sync with nothing to do; velmora's requests there: %s" %
          ", ".join("%s %d" % (r[0], r[3][2]) for r in rows if r[1] == "velmora-admin sync"))
    for note in notes:
        print(note)
    first_ok = all(r[2][0] < 10 for r in rows if r[1] == "velmora-admin sync")
    print("aim, nothing to do: 1 request, < 0.5 s:", "met" if quiet_ok else "NOT met")
    print("aim, first sync < 10 s:", "met" if first_ok else
          "NOT met (the server's own time: see the plain PUTs, which no client sending items one by one can beat)")
    print("first sync within 10 % (and 1 s) of the plain PUTs on each server:", "yes" if ok else "NO")
    return 0 if ok and quiet_ok else 1


if __name__ == "__main__":
    sys.exit(main())
