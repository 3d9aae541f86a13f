#!/usr/bin/python3
"""Two diaries and python3-caldav on one Radicale calendar, changed at
random on all three sides, with syncs cut off at random moments.

Each round makes a few changes: in a diary through velmora-admin add or
VelMora itself (velmora-sim scripts: new notes, long-term entries,
birthdays and tasks, edits, moves, deletions); on the server through
python3-caldav (all-day, timed and weekly events, to-dos, a new summary or
start, deletions). Between them a diary syncs and is cut off: a relay
drops the connection after a random number of bytes, the sync is killed
(-9), the server is stopped, or the client changes the server while the
sync runs; or both diaries sync at once. Then both diaries sync until quiet and the diaries (python3-dbf)
and the server (python3-caldav) must hold exactly what the changes made:
nothing lost, nothing doubled. Not run by make test; a work directory is
kept when something differs.

  /usr/bin/python3 bench/sync_soak.py [--rounds N] [--seed S] [--build DIR]
"""
import argparse, collections, datetime, os, random, shutil, signal, socket
import subprocess, sys, tempfile, threading, time

import caldav, dbf, icalendar
from dateutil import rrule as du_rrule

USER, PASSWORD = "anna", "geheim"


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Relay(threading.Thread):
    """TCP relay; after `budget` bytes (both ways together) it cuts every
    connection and takes no new one until reset()."""

    def __init__(self, target_port):
        super().__init__(daemon=True)
        self.target = target_port
        self.sock = socket.socket()
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.lock = threading.Lock()
        self.budget = None
        self.cut = False
        self.seen = 0
        self.conns = []

    def reset(self, budget=None):
        with self.lock:
            self.budget, self.cut, self.seen = budget, False, 0

    def _cut_all(self):
        self.cut = True
        for c in self.conns:
            try:
                c.shutdown(socket.SHUT_RDWR)
            except OSError:
                pass
            c.close()
        self.conns = []

    def run(self):
        while True:
            client, _ = self.sock.accept()
            with self.lock:
                if self.cut:
                    client.close()
                    continue
            try:
                server = socket.create_connection(("127.0.0.1", self.target))
            except OSError:
                client.close()
                continue
            with self.lock:
                self.conns += [client, server]
            for a, b in ((client, server), (server, client)):
                threading.Thread(target=self._pump, args=(a, b), daemon=True).start()

    def _pump(self, src, dst):
        while True:
            try:
                data = src.recv(4096)
            except OSError:
                data = b""
            if not data:
                try:
                    dst.shutdown(socket.SHUT_WR)
                except OSError:
                    pass
                return
            with self.lock:
                if self.cut:
                    return
                self.seen += len(data)
                if self.budget is not None:
                    if self.budget < len(data):
                        try:
                            dst.sendall(data[:self.budget])
                        except OSError:
                            pass
                        self._cut_all()
                        return
                    self.budget -= len(data)
            try:
                dst.sendall(data)
            except OSError:
                return


class Radicale:
    """Set up as the README tells a user: an htpasswd user (md5) and
    [auth] type = htpasswd; storage and port of its own here."""

    def __init__(self, root):
        self.root = root
        self.port = free_port()
        subprocess.run(["htpasswd", "-b", "-c", "-m", f"{root}/users", USER, PASSWORD],
                       check=True, capture_output=True)
        with open(f"{root}/config", "w") as f:
            f.write(f"""[server]
hosts = 127.0.0.1:{self.port}
[auth]
type = htpasswd
htpasswd_filename = {root}/users
htpasswd_encryption = md5
[rights]
type = from_file
file = /etc/radicale/rights
[storage]
filesystem_folder = {root}/collections
""")
        self.proc = None

    def start(self):
        self.log = open(f"{self.root}/log", "a")
        self.proc = subprocess.Popen(["radicale", "--config", f"{self.root}/config"],
                                     stdout=self.log, stderr=self.log)
        for _ in range(200):
            try:
                socket.create_connection(("127.0.0.1", self.port)).close()
                return
            except OSError:
                time.sleep(0.05)
        raise SystemExit("radicale did not start")

    def stop(self, sig=signal.SIGTERM):
        if self.proc:
            self.proc.send_signal(sig)
            self.proc.wait()
            self.proc = None


def local_entries(d):
    t = dbf.Table(f"{d}/velmora.dbf")
    t.open(dbf.READ_ONLY)
    out = collections.Counter()
    try:
        for r in t:
            if dbf.is_deleted(r):
                continue
            art, text = r["art"].strip(), r["text"].rstrip()
            if art == "F":
                continue
            if art == "A":
                out[("A", text)] += 1
            else:
                out[(art, r["jahr"], r["monat"], r["tag"], text)] += 1
    finally:
        t.close()
    return out


def _date(v):
    v = v.dt
    return v.date() if isinstance(v, datetime.datetime) else v


def fresh_cal(cal):
    # a client of its own each time: the server may have been restarted
    client = caldav.DAVClient(str(cal.url), username=USER, password=PASSWORD)
    return client.calendar(url=str(cal.url))


def server_items(cal):
    """(url, object, text) of every item, read afresh."""
    fresh = fresh_cal(cal)
    out = []
    for o in fresh.events() + fresh.todos(include_completed=True):
        out.append((str(o.url), o, o.data))
    return sorted(out, key=lambda x: x[0])


def server_entries(cal):
    """What each server item stands for in the diary, by the import's
    rules for the kinds of items this trial makes."""
    out = collections.Counter()
    for _, _, data in server_items(cal):
        out += item_entries(data)
    return out


def item_entries(data):
    out = collections.Counter()
    if True:
        ic = icalendar.Calendar.from_ical(data)
        events = [c for c in ic.walk() if c.name == "VEVENT"]
        for c in ic.walk():
            if c.name == "VTODO":
                out[("A", str(c.get("SUMMARY", "")))] += 1
        masters = [e for e in events if e.get("RECURRENCE-ID") is None]
        overrides = {_date(e["RECURRENCE-ID"]): e for e in events if e.get("RECURRENCE-ID") is not None}
        for e in masters:
            cats = e.get("CATEGORIES")
            cat = ""
            if cats is not None:
                cats = cats if isinstance(cats, list) else [cats]
                cat = ",".join(str(x) for c in cats for x in c.cats)
            summary = str(e.get("SUMMARY", ""))
            start = _date(e["DTSTART"])
            if cat == "Geburtstag":
                out[("G", start.year, start.month, start.day, summary)] += 1
                continue
            if cat == "Langzeit":
                out[("L", start.year, start.month, start.day, summary)] += 1
                continue
            if e.get("RRULE") is None:
                if isinstance(e["DTSTART"].dt, datetime.datetime):
                    summary = e["DTSTART"].dt.strftime("%H:%M ") + summary
                out[("N", start.year, start.month, start.day, summary)] += 1
                continue
            rule = e["RRULE"].to_ical().decode()
            days = [x.date() for x in du_rrule.rrulestr(rule, dtstart=datetime.datetime.combine(start, datetime.time()))]
            ex = set()
            exd = e.get("EXDATE")
            for x in (exd if isinstance(exd, list) else [exd] if exd is not None else []):
                ex |= {_date(y) for y in x.dts}
            for day in days:
                if day in ex:
                    continue
                if day in overrides:
                    o2 = overrides[day]
                    s2 = _date(o2["DTSTART"])
                    out[("N", s2.year, s2.month, s2.day, str(o2.get("SUMMARY", "")))] += 1
                else:
                    out[("N", day.year, day.month, day.day, summary)] += 1
    return out


class Trial:
    def __init__(self, args):
        self.args = args
        self.rng = random.Random(args.seed)
        self.root = tempfile.mkdtemp(prefix="velmora-soak-")
        self.admin = os.path.join(args.build, "velmora-admin")
        self.sim = os.path.join(args.build, "velmora-sim")
        os.mkdir(f"{self.root}/rad")
        self.rad = Radicale(f"{self.root}/rad")
        self.rad.start()
        try:
            self.set_up(args)
        except BaseException:
            self.rad.stop()
            raise

    def set_up(self, args):
        self.relay = Relay(self.rad.port)
        self.relay.start()
        self.model = collections.Counter()
        self.counter = 0
        self.findings = []
        self.stats = collections.Counter()
        self.round_bytes, self.round_time = 0, 0
        url = f"http://127.0.0.1:{self.rad.port}/"
        client = caldav.DAVClient(url, username=USER, password=PASSWORD)
        self.cal = client.principal().make_calendar(
            name="Kalender", cal_id="kalender", supported_calendar_component_set=["VEVENT", "VTODO"])
        with open(f"{self.root}/pw", "w") as f:
            f.write(PASSWORD + "\n")
        os.chmod(f"{self.root}/pw", 0o600)
        self.dirs = {}
        for side in "AB":
            d = f"{self.root}/{side}"
            subprocess.run([self.admin, "init", d], check=True, capture_output=True)
            self.dirs[side] = d
            r = self.run_sync(side, ["--url", f"http://127.0.0.1:{self.relay.port}/", "--user", USER,
                                     "--password-command", f"cat {self.root}/pw"])
            if r != 0:
                raise SystemExit("first sync failed")
        self.last_bytes, self.last_time = 4000, 0.2
        self.round_bytes, self.round_time = 0, 0

    # --- syncs --------------------------------------------------------------
    def run_sync(self, side, extra=(), fault=None):
        out = open(f"{self.root}/sync.log", "a")
        out.write(f"\n== sync {side} fault={fault[:2] if fault else None}\n")
        out.flush()
        if fault and fault[0] == "bytes":
            self.relay.reset(fault[1])
        else:
            self.relay.reset()
        t0 = time.monotonic()
        p = subprocess.Popen([self.admin, "sync", self.dirs[side], *extra], stdout=out, stderr=out,
                             start_new_session=True)
        if fault and fault[0] == "kill":
            try:
                p.wait(fault[1])
            except subprocess.TimeoutExpired:
                os.killpg(p.pid, signal.SIGKILL)
                self.stats["killed"] += 1
        elif fault and fault[0] == "race":
            try:
                p.wait(fault[1])
            except subprocess.TimeoutExpired:
                self.server_change(fault[2])
                self.stats["changed during a sync"] += 1
        elif fault and fault[0] == "server":
            try:
                p.wait(fault[1])
            except subprocess.TimeoutExpired:
                self.rad.stop(signal.SIGKILL if self.rng.random() < 0.5 else signal.SIGTERM)
                self.stats["server stopped"] += 1
        rc = p.wait()
        if fault and fault[0] == "server" and self.rad.proc is None:
            self.rad.start()
        if fault is None:
            self.round_bytes = max(self.round_bytes, self.relay.seen, 1000)
            self.round_time = max(self.round_time, time.monotonic() - t0, 0.05)
        if fault and fault[0] == "bytes" and self.relay.cut:
            self.stats["cut"] += 1
        self.relay.reset()
        out.write(f"== rc {rc}\n")
        out.close()
        ok = {0, 1} if fault else {0}
        if fault and fault[0] == "kill":
            ok = {0, 1, -9}
        if rc not in ok:
            self.findings.append(f"sync {side} fault={fault} ended with {rc} (see {self.root}/sync.log)")
        return rc

    def both_at_once(self):
        """Both diaries sync at the same time, as a phone and a computer may."""
        self.relay.reset()
        with open(f"{self.root}/sync.log", "a") as out:
            out.write("\n== sync A and B at once\n")
            out.flush()
            procs = [subprocess.Popen([self.admin, "sync", self.dirs[side]], stdout=out, stderr=out)
                     for side in "AB"]
            codes = [p.wait() for p in procs]
            out.write(f"== rc {codes}\n")
        for side, rc in zip("AB", codes):
            if rc not in (0, 1):
                self.findings.append(f"sync {side} beside the other ended with {rc} (see {self.root}/sync.log)")
        self.stats["both at once"] += 1

    def faulty_sync(self, side, touched):
        kind = self.rng.choice(["bytes", "bytes", "kill", "server", "race"])
        if kind == "bytes":
            fault = ("bytes", self.rng.randrange(0, int(self.last_bytes * 1.3)))
        elif kind == "race":
            fault = (kind, self.rng.uniform(0, self.last_time * 1.3), touched)
        else:
            fault = (kind, self.rng.uniform(0, self.last_time * 1.3))
        self.run_sync(side, fault=fault)

    # --- changes ------------------------------------------------------------
    def text(self, side):
        self.counter += 1
        return f"{side}{self.counter} {self.rng.choice(['Arzt', 'Kino', 'Sport', 'Oma', 'Post', 'Küche', 'Straße', 'Ärztin', 'Öl'])}"

    # The holidays of the second half of 2027 (velmora-admin init's): their
    # days are left out, so that a note can be alone on its sheet.
    HOLIDAYS = {(8, 15), (10, 3), (10, 31), (11, 1), (11, 17)}

    def day(self):
        while True:
            d = datetime.date(2027, 7, 1) + datetime.timedelta(days=self.rng.randrange(170))
            if (d.month, d.day) not in self.HOLIDAYS:
                return d

    def sheet(self, entries, d):
        """The entries the day sheet of 2027 day d lists (a holiday as None)."""
        out = [None] if (d.month, d.day) in self.HOLIDAYS else []
        for e, n in entries.items():
            if e[0] in "NL" and (e[1], e[2], e[3]) == (d.year, d.month, d.day):
                out += [e] * n
            if e[0] == "G" and (e[2], e[3]) == (d.month, d.day):
                out += [e] * n
        return out

    def local_change(self, side, touched):
        d = self.dirs[side]
        before = local_entries(d)
        kind = self.rng.choice(["add-note", "add-note", "add-long", "add-birthday", "add-task",
                                "sim-note", "sim-long", "sim-birthday", "sim-task",
                                "sim-edit", "sim-edit", "sim-move", "sim-move", "sim-delete", "sim-delete",
                                "sim-task-delete"])
        day = self.day()
        text = self.text(side)
        script = None
        if kind in ("add-task", "sim-task") and self.tasks() >= 12:
            kind = "add-note"  # the todo list holds 15
        end = day + datetime.timedelta(days=self.rng.randrange(1, 5))
        if kind in ("add-long", "sim-long") and self.long_overlaps(day, end):
            kind = "add-note"  # long-term entries share no day, even across the diaries
        if kind == "add-note":
            cmd = ["--note", text]
        elif kind == "add-long":
            cmd = ["--longterm", end.strftime("%d.%m"), text]
        elif kind == "add-birthday":
            day = day.replace(year=self.rng.randrange(1950, 2010))
            cmd = ["--birthday", text]
        elif kind == "add-task":
            cmd = ["--task", text]
        elif kind == "sim-note":
            script = f"key n\ntype {text}\nkey enter\nkey b\n"
        elif kind == "sim-long":
            script = f"key l\ntype {end.strftime('%d.%m')} {text}\nkey enter\nkey b\n"
        elif kind == "sim-birthday":
            script = f"key g\ntype {text}\nkey enter\nkey b\n"
        elif kind == "sim-task":
            script = f"key t\nkey a\ntype {text}\nkey enter\nkey t\nkey b\n"
        elif kind == "sim-task-delete":
            # the top task of the list, whichever it is: none may be in
            # another side's hands this round
            tasks = [e for e in before if e[0] == "A"]
            if not tasks or any(e[-1] in touched for e in tasks):
                return
            script = "key t\nkey e\nkey l\nkey enter\nkey esc\nkey t\nkey b\n"
        else:
            # edits, moves and deletions of an entry alone on its sheet
            candidates = []
            for e in before:
                if e[0] not in "NLG" or e[-1] in touched:
                    continue
                if e[0] == "L" and kind != "sim-delete":
                    continue
                if e[0] == "G" and kind == "sim-move":
                    continue
                dd = datetime.date(2027, e[2], e[3])
                if len(self.sheet(before, dd)) == 1:
                    candidates.append((e, dd))
            if not candidates:
                return
            e, day = self.rng.choice(sorted(candidates))
            touched.add(e[-1])
            if kind == "sim-edit":
                new = f"{e[-1].split(' ')[0]} neu{self.rng.randrange(100)}"
                script = f"key e\nkey e\nkey end\nkey backspace 31\ntype {new}\nkey enter\nkey b\n"
            elif kind == "sim-move":
                n = self.rng.randrange(1, 6)
                arrow = self.rng.choice(["left", "right"])
                script = f"key e\nkey v\nkey {arrow} {n}\nkey enter\nkey esc\nkey b\n"
            else:
                script = "key e\nkey l\nkey enter\nkey b\n"
        if script is None:
            r = subprocess.run([self.admin, "add", d, "--date", day.isoformat(), *cmd],
                               capture_output=True, text=True)
        else:
            r = subprocess.run([self.sim, d, "--now", f"{day.isoformat()} 12:00:00"], input=script,
                               capture_output=True, text=True)
        after = local_entries(d)
        self.apply(before, after, touched)
        self.stats[kind] += 1
        if r.returncode != 0 and "overlap" not in r.stderr and "Langzeit" not in r.stderr:
            self.stats[f"{kind} refused"] += 1

    def apply(self, before, after, touched):
        for e, n in (after - before).items():
            self.model[e] += n
            touched.add(e[-1])
        for e, n in (before - after).items():
            self.model[e] -= n
            touched.add(e[-1])

    def server_change(self, touched):
        """One change through python3-caldav; the model takes what that one
        item stood for before and after (a sync may run meanwhile)."""
        kind = self.rng.choice(["create", "create", "timed", "summary", "dtstart", "delete", "recurring", "todo"])
        if kind == "todo" and self.tasks() >= 12:
            kind = "delete"
        day = self.day()
        text = self.text("S")
        uid = f"soak-{self.counter}-trial"
        head = "BEGIN:VCALENDAR\nVERSION:2.0\nPRODID:-//trial//EN\n"
        stamp = "DTSTAMP:20270101T000000Z\n"
        before, after = "", ""
        if kind in ("create", "recurring"):
            rr = "RRULE:FREQ=WEEKLY;COUNT=3\n" if kind == "recurring" else ""
            after = (f"{head}BEGIN:VEVENT\nUID:{uid}\n{stamp}"
                     f"DTSTART;VALUE=DATE:{day:%Y%m%d}\nDTEND;VALUE=DATE:{day + datetime.timedelta(days=1):%Y%m%d}\n"
                     f"{rr}SUMMARY:{text}\nEND:VEVENT\nEND:VCALENDAR\n")
            fresh_cal(self.cal).save_event(after)
        elif kind == "timed":
            hour = self.rng.randrange(7, 20)
            after = (f"{head}BEGIN:VEVENT\nUID:{uid}\n{stamp}"
                     f"DTSTART:{day:%Y%m%d}T{hour:02d}3000\nDTEND:{day:%Y%m%d}T{hour + 1:02d}0000\n"
                     f"SUMMARY:{text}\nEND:VEVENT\nEND:VCALENDAR\n")
            fresh_cal(self.cal).save_event(after)
        elif kind == "todo":
            after = (f"{head}BEGIN:VTODO\nUID:{uid}\n{stamp}"
                     f"SUMMARY:{text}\nSTATUS:NEEDS-ACTION\nEND:VTODO\nEND:VCALENDAR\n")
            fresh_cal(self.cal).save_todo(after)
        else:
            objs = []
            for url, o, data in server_items(self.cal):
                ic = icalendar.Calendar.from_ical(data)
                comps = [c for c in ic.walk() if c.name in ("VEVENT", "VTODO")]
                if len(comps) != 1 or str(comps[0].get("SUMMARY", "")) in touched:
                    continue
                c = comps[0]
                cats = c.get("CATEGORIES").to_ical().decode() if c.get("CATEGORIES") is not None else ""
                timed = c.get("DTSTART") is not None and isinstance(c["DTSTART"].dt, datetime.datetime)
                if kind != "delete" and timed:
                    continue
                if kind == "dtstart" and (c.name != "VEVENT" or c.get("RRULE") is not None or cats not in ("", "Notiz")):
                    continue
                if kind == "summary" and "Langzeit" in cats:
                    continue
                objs.append((url, o, data, ic, c))
            if not objs:
                return
            _, o, before, ic, c = self.rng.choice(objs)
            touched.add(str(c.get("SUMMARY", "")))
            if kind == "delete":
                o.delete()
            else:
                if kind == "summary":
                    c["SUMMARY"] = f"{str(c['SUMMARY']).split(' ')[0]} srv{self.rng.randrange(100)}"
                else:
                    shift = datetime.timedelta(days=self.rng.choice([-3, -2, -1, 1, 2, 3, 7]))
                    start, end = _date(c["DTSTART"]), _date(c["DTEND"]) if "DTEND" in c else None
                    t = start + shift
                    if self.model[("N", t.year, t.month, t.day, str(c.get("SUMMARY", "")))] > 0:
                        return  # the diary holds no two alike on one day
                    del c["DTSTART"]
                    c.add("DTSTART", t)
                    if end is not None:
                        del c["DTEND"]
                        c.add("DTEND", end + shift)
                if "SEQUENCE" in c:
                    c["SEQUENCE"] = int(c["SEQUENCE"]) + 1
                after = ic.to_ical().decode()
                o.data = after
                o.save()
        self.apply(item_entries(before) if before else collections.Counter(),
                   item_entries(after) if after else collections.Counter(), touched)
        self.stats[f"server-{kind}"] += 1

    def long_overlaps(self, first, last):
        for e, n in self.model.items():
            if e[0] != "L" or n <= 0:
                continue
            start = datetime.date(e[1], e[2], e[3])
            dd, mm = e[4].split(" ")[1].split(".")
            end = datetime.date(start.year, int(mm), int(dd))
            if end < start:
                end = end.replace(year=start.year + 1)
            if first <= end and start <= last:
                return True
        return False

    def tasks(self):
        return sum(n for e, n in self.model.items() if e[0] == "A" and n > 0)

    def conflict(self, touched):
        """One note changed (or deleted) in a diary and changed on the
        server before either syncs: both versions must stay (a deleted one
        comes back in the server's version)."""
        side = self.rng.choice("AB")
        d = self.dirs[side]
        before = local_entries(d)
        items = {}
        for _, o, data in server_items(self.cal):
            ic = icalendar.Calendar.from_ical(data)
            comps = [c for c in ic.walk() if c.name in ("VEVENT", "VTODO")]
            if len(comps) != 1 or comps[0].name != "VEVENT" or comps[0].get("RRULE") is not None:
                continue
            c = comps[0]
            cats = c.get("CATEGORIES").to_ical().decode() if c.get("CATEGORIES") is not None else ""
            if cats not in ("", "Notiz") or isinstance(c["DTSTART"].dt, datetime.datetime):
                continue
            start = _date(c["DTSTART"])
            items[("N", start.year, start.month, start.day, str(c.get("SUMMARY", "")))] = (o, ic, c, data)
        candidates = [e for e in before if e in items and before[e] == 1 and e[-1] not in touched and e[1] == 2027
                      and len(self.sheet(before, datetime.date(2027, e[2], e[3]))) == 1]
        if not candidates:
            return
        e = self.rng.choice(sorted(candidates))
        touched.add(e[-1])
        delete = self.rng.random() < 0.3
        tag = e[-1].split(" ")[0]
        if delete:
            script = "key e\nkey l\nkey enter\nkey b\n"
        else:
            script = f"key e\nkey e\nkey end\nkey backspace 31\ntype {tag} hier{self.rng.randrange(100)}\nkey enter\nkey b\n"
        subprocess.run([self.sim, d, "--now", f"2027-{e[2]:02d}-{e[3]:02d} 12:00:00"], input=script,
                       capture_output=True, text=True)
        after = local_entries(d)
        local_gone = (before - after)[e] == 1
        self.apply(before, after, touched)
        o, ic, c, data = items[e]
        c["SUMMARY"] = f"{tag} dort{self.rng.randrange(100)}"
        new = ic.to_ical().decode()
        o.data = new
        o.save()
        old_entries, new_entries = item_entries(data), item_entries(new)
        self.apply(old_entries, new_entries, touched)
        if local_gone and (old_entries - new_entries)[e] == 1:
            self.model[e] += 1  # taken away by both sides, but it was one entry
        self.stats["conflict (deleted here)" if delete else "conflict"] += 1

    def changes(self, touched):
        if self.rng.random() < 0.2:
            self.conflict(touched)
        for _ in range(self.rng.randrange(1, 4)):
            side = self.rng.choice("ABS")
            if side == "S":
                self.server_change(touched)
            else:
                self.local_change(side, touched)

    # --- rounds -------------------------------------------------------------
    def check(self, rnd):
        a, b = local_entries(self.dirs["A"]), local_entries(self.dirs["B"])
        s = server_entries(self.cal)
        m = +self.model
        if a == b == s == m:
            return True
        for name, got in (("A", a), ("B", b), ("server", s)):
            if got != m:
                self.findings.append(f"round {rnd}: {name} differs from the model: "
                                     f"missing {dict(m - got)}, extra {dict(got - m)}")
        return False

    def run(self):
        for rnd in range(1, self.args.rounds + 1):
            touched = set()
            self.changes(touched)
            for _ in range(self.rng.randrange(1, 4)):
                if self.rng.random() < 0.2:
                    self.both_at_once()
                else:
                    self.faulty_sync(self.rng.choice("AB"), touched)
                if self.rng.random() < 0.5:
                    self.changes(touched)
            self.round_bytes, self.round_time = 0, 0
            for side in "ABA":
                self.run_sync(side)
            self.last_bytes, self.last_time = self.round_bytes, self.round_time
            if not self.check(rnd):
                print(f"round {rnd}: MISMATCH", flush=True)
                if self.args.stop:
                    break
            else:
                print(f"round {rnd}: in step ({sum(self.model.values())} entries)", flush=True)
        print("changes and faults:", dict(sorted(self.stats.items())))
        for f in self.findings:
            print("FINDING:", f)
        if self.findings:
            print("work directory:", self.root)
            return 1
        shutil.rmtree(self.root)
        return 0


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--rounds", type=int, default=50)
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--build", default=os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "build"))
    ap.add_argument("--stop", action="store_true", help="stop at the first mismatch")
    trial = Trial(ap.parse_args())
    try:
        status = trial.run()
    finally:
        trial.rad.stop()
    sys.exit(status)


if __name__ == "__main__":
    main()
