#!/bin/sh
# Import speed: velmora-admin import-ics of a calendar of 2000 events (timed
# ones in a zone of the file, all-day ones, ranges, yearly and limited
# weekly series, to-dos) against calcurse -i of the same file, each into a
# fresh data directory, the best of IMPORT_RUNS runs (default 5).
set -eu
cd "$(dirname "$0")/.."
ADMIN=build/velmora-admin
RUNS=${IMPORT_RUNS:-5}
[ -x "$ADMIN" ] || { echo "bench: build first (make)"; exit 1; }
command -v calcurse >/dev/null 2>&1 || { echo "bench: needs calcurse (tools/ensure-packages.sh)"; exit 1; }

dir=$(mktemp -d /tmp/velmora-bench-import-XXXXXX)
trap 'rm -rf "$dir"' EXIT INT TERM

/usr/bin/python3 - "$dir/2000.ics" <<'PY'
import sys, datetime
out = ['BEGIN:VCALENDAR', 'VERSION:2.0', 'PRODID:-//bench//EN',
       'BEGIN:VTIMEZONE', 'TZID:Europe/Berlin',
       'BEGIN:DAYLIGHT', 'DTSTART:19810329T020000', 'RRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU',
       'TZOFFSETFROM:+0100', 'TZOFFSETTO:+0200', 'END:DAYLIGHT',
       'BEGIN:STANDARD', 'DTSTART:19961027T030000', 'RRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU',
       'TZOFFSETFROM:+0200', 'TZOFFSETTO:+0100', 'END:STANDARD', 'END:VTIMEZONE']
day = datetime.date(2020, 1, 1)
for i in range(2000):
    d = day + datetime.timedelta(days=i // 3)
    ev = ['BEGIN:VEVENT', 'UID:bench-%d@velmora' % i, 'DTSTAMP:20240101T000000Z',
          'SUMMARY:Termin %d mit Müller' % i, 'LOCATION:Raum %d' % (i % 7)]
    kind = i % 10
    if kind < 5:
        ev += ['DTSTART;TZID=Europe/Berlin:%sT%02d%02d00' % (d.strftime('%Y%m%d'), 8 + i % 10, (i * 7) % 60),
               'DTEND;TZID=Europe/Berlin:%sT%02d%02d00' % (d.strftime('%Y%m%d'), 9 + i % 10, (i * 7) % 60)]
    elif kind < 8:
        ev += ['DTSTART;VALUE=DATE:' + d.strftime('%Y%m%d'),
               'DTEND;VALUE=DATE:' + (d + datetime.timedelta(days=1 + (kind == 7) * 2)).strftime('%Y%m%d')]
    elif kind == 8:
        ev += ['DTSTART;VALUE=DATE:%04d%s' % (1950 + i % 50, d.strftime('%m%d')), 'RRULE:FREQ=YEARLY']
    else:
        ev += ['DTSTART;TZID=Europe/Berlin:%sT180000' % d.strftime('%Y%m%d'), 'RRULE:FREQ=WEEKLY;COUNT=2']
    out += ev + ['END:VEVENT']
for i in range(10):
    out += ['BEGIN:VTODO', 'UID:todo-%d@velmora' % i, 'SUMMARY:Aufgabe %d' % i, 'END:VTODO']
out.append('END:VCALENDAR')
open(sys.argv[1], 'w').write('\r\n'.join(out) + '\r\n')
PY

# The best wall-clock time of RUNS runs of a command, in milliseconds; the
# command gets a fresh directory $d each time.
best_ms() {
    best=""
    n=0
    while [ $n -lt "$RUNS" ]; do
        d="$dir/run$n-$1"
        mkdir -p "$d"
        prepare_$1 "$d"
        t0=$(date +%s%N)
        run_$1 "$d" >/dev/null 2>&1 || { echo "bench: $1 failed"; exit 1; }
        t1=$(date +%s%N)
        ms=$(( (t1 - t0) / 1000000 ))
        if [ -z "$best" ] || [ "$ms" -lt "$best" ]; then best=$ms; fi
        n=$((n + 1))
    done
    echo "$best"
}

prepare_velmora() { "$ADMIN" init "$1" >/dev/null; }
run_velmora() { TZ=Europe/Berlin "$ADMIN" import-ics "$1" "$dir/2000.ics"; }
prepare_calcurse() { mkdir -p "$1/data" "$1/conf"; }
run_calcurse() { HOME="$1" TZ=Europe/Berlin calcurse -D "$1/data" -C "$1/conf" -i "$dir/2000.ics"; }

ours=$(best_ms velmora)
theirs=$(best_ms calcurse)
echo "import of 2000 events: velmora-admin $ours ms, calcurse $theirs ms (best of $RUNS)"
awk -v a="$ours" -v b="$theirs" 'BEGIN { printf "ratio velmora/calcurse: %.2f\n", (b > 0 ? a / b : 0) }'
