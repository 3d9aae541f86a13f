// import-ics with calendars in the shapes the common desktop and web
// clients write: Windows zone names with their own VTIMEZONE blocks,
// quoted TZIDs, series ended by an UNTIL in UTC. The days and times are
// checked against python3-icalendar and dateutil, reading each zone from
// the file's own block.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

std::string admin(const std::string& words, int* status) {
    return run_command("TZ=Europe/Berlin timeout 60 " + std::string(VELMORA_ADMIN) + " " + words + " 2>&1", status);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

bool have_readers() {
    int status = -1;
    run_command("/usr/bin/python3 -c 'import icalendar, dateutil, dbf' 2>/dev/null", &status);
    return status == 0;
}

// The notes of a database as "2026-03-30 09:00 Text", deleted ones left out.
std::vector<std::string> notes_in(const std::string& dbf_file) {
    std::vector<std::string> notes;
    for (const DbfReading::Record& r : read_dbf(dbf_file).records) {
        if (r.deleted || r.stripped(0).rfind("N", 0) != 0) continue;
        char day[16];
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", std::stoi(r.stripped(1)), std::stoi(r.stripped(2)),
                      std::stoi(r.stripped(3)));
        notes.push_back(std::string(day) + " " + r.stripped(4));
    }
    return sorted(notes);
}

// Every occurrence on the clock of Berlin: a TZID from the file's own
// VTIMEZONE when it has one, else from the system's database; a rule
// expanded on the wall clock of its zone, an UNTIL in UTC compared as the
// instant it is; EXDATEs taken out.
const char* const reader = R"(import sys, datetime
from icalendar import Calendar
from dateutil.rrule import rrulestr
from dateutil import tz
berlin = tz.gettz('Europe/Berlin')
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
own = {str(z['TZID']): z.to_tz() for z in cal.walk('VTIMEZONE')}

def aware(naive, name):
    if name in own:
        return own[name].localize(naive)
    return naive.replace(tzinfo=tz.gettz(name))

def instant(p):
    v = p.dt
    if v.tzinfo is not None and str(v.tzinfo) == 'UTC':
        return v
    name = p.params.get('TZID')
    return aware(v.replace(tzinfo=None), name)

for c in cal.walk('VEVENT'):
    start = c.get('DTSTART')
    summary = str(c.get('SUMMARY'))
    if not isinstance(start.dt, datetime.datetime):
        print(start.dt.isoformat() + ' ' + summary)
        continue
    name = start.params.get('TZID')
    naive = start.dt.replace(tzinfo=None)
    times = [naive]
    rule = c.get('RRULE')
    if rule is not None:
        parts = dict(rule)
        until = parts.pop('UNTIL', None)
        times = []
        for t in rrulestr(rule.__class__(parts).to_ical().decode(), dtstart=naive):
            if t.year > 2199 or (until is not None and aware(t, name) > until[0]):
                break
            times.append(t)
    gone = set()
    ex = c.get('EXDATE')
    for p in (ex if isinstance(ex, list) else [ex] if ex is not None else []):
        for d in p.dts:
            gone.add(aware(d.dt.replace(tzinfo=None), p.params.get('TZID')).astimezone(tz.UTC))
    for t in times:
        a = aware(t, name)
        if a.astimezone(tz.UTC) in gone:
            continue
        print(a.astimezone(berlin).strftime('%Y-%m-%d %H:%M ') + summary)
)";

std::vector<std::string> independent_reading(const TempDir& dir, const std::string& ics) {
    write_text(dir.file("reader.py"), reader);
    int status = -1;
    const std::string out = run_command("/usr/bin/python3 " + dir.file("reader.py") + " " + ics + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return sorted(lines_of(out));
}

// Zone blocks as Outlook writes them: Windows names, onsets in 1601.
const char* const w_europe =
    "BEGIN:VTIMEZONE\r\nTZID:W. Europe Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16011028T030000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=10\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nEND:STANDARD\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:16010325T020000\r\nRRULE:FREQ=YEARLY;BYDAY=-1SU;BYMONTH=3\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:DAYLIGHT\r\nEND:VTIMEZONE\r\n";
const char* const tokyo =
    "BEGIN:VTIMEZONE\r\nTZID:Tokyo Standard Time\r\n"
    "BEGIN:STANDARD\r\nDTSTART:16010101T000000\r\nTZOFFSETFROM:+0900\r\nTZOFFSETTO:+0900\r\n"
    "END:STANDARD\r\nEND:VTIMEZONE\r\n";

std::string outlook(const std::string& zones, const std::string& events) {
    return "BEGIN:VCALENDAR\r\nPRODID:-//Microsoft Corporation//Outlook 16.0 MIMEDIR//EN\r\nVERSION:2.0\r\n"
           "METHOD:PUBLISH\r\nX-WR-CALNAME:Kalender\r\n" +
           zones + events + "END:VCALENDAR\r\n";
}

std::string series(const std::string& uid, const std::string& tzid, const std::string& start, const std::string& rule,
                   const std::string& summary, const std::string& more = "") {
    return "BEGIN:VEVENT\r\nCLASS:PUBLIC\r\nDTSTAMP:20260105T081500Z\r\nDTSTART;TZID=\"" + tzid + "\":" + start +
           "\r\nRRULE:" + rule + "\r\n" + more + "SUMMARY;LANGUAGE=de-de:" + summary + "\r\nUID:" + uid +
           "\r\nX-MICROSOFT-CDO-BUSYSTATUS:BUSY\r\nX-MICROSOFT-CDO-IMPORTANCE:1\r\nTRANSP:OPAQUE\r\nEND:VEVENT\r\n";
}

// The UTC of Exchange, named without a block: 08:00 UTC is 10:00 in a
// Berlin summer.
TEST(IcsRealShapes, ExchangesNameForUtcIsUtc) {
    if (!have_readers()) GTEST_SKIP() << "python3-icalendar, dateutil or dbf is missing";
    const std::pair<const char*, const char*> cases[] = {
        {"tzone://Microsoft/Utc", "2026-07-25 10:00 Termin"},
        {"W. Europe Standard Time", "2026-07-25 08:00 Termin"},
    };
    for (const auto& [tzid, lands] : cases) {
        TempDir dir;
        write_dbf(dir.file("velmora.dbf"), {});
        write_text(dir.file("in.ics"),
                   outlook(w_europe, "BEGIN:VEVENT\r\nDTSTART;TZID=\"" + std::string(tzid) +
                                         "\":20260725T080000\r\nSUMMARY:Termin\r\nUID:x2\r\nEND:VEVENT\r\n"));
        int status = -1;
        const std::string out = admin("import-ics " + dir.path() + " " + dir.file("in.ics"), &status);
        EXPECT_EQ(status, 0) << tzid << "\n" << out;
        EXPECT_EQ(out.find("unknown"), std::string::npos) << tzid << "\n" << out;
        EXPECT_EQ(notes_in(dir.file("velmora.dbf")), std::vector<std::string>{lands}) << tzid << "\n" << out;
    }
}

// A series whose UNTIL is the last occurrence's start in UTC keeps that
// last occurrence, also in a zone only the file's own block knows.
TEST(IcsRealShapes, ASeriesEndedByAnUntilInUtcKeepsItsLastDay) {
    if (!have_readers()) GTEST_SKIP() << "python3-icalendar, dateutil or dbf is missing";
    struct Case {
        const char* what;
        std::string ics;
        std::vector<std::string> lands;  // besides the independent reading, by hand
    };
    const Case cases[] = {
        {"a Windows zone, the last day after the change to summer time",
         outlook(w_europe, series("040000008200E00074C5B7101A82E008000000001122", "W. Europe Standard Time",
                                  "20260309T090000", "FREQ=WEEKLY;UNTIL=20260330T070000Z;INTERVAL=1;BYDAY=MO;WKST=SU",
                                  "Jour fixe",
                                  "EXDATE;TZID=\"W. Europe Standard Time\":20260316T090000,20260323T090000\r\n")),
         {"2026-03-09 09:00 Jour fixe", "2026-03-30 09:00 Jour fixe"}},
        {"a Windows zone far east of UTC",
         outlook(tokyo, series("040000008200E00074C5B7101A82E008000000003344", "Tokyo Standard Time",
                               "20260112T090000", "FREQ=DAILY;UNTIL=20260114T000000Z", "Call Tokio")),
         {"2026-01-12 01:00 Call Tokio", "2026-01-13 01:00 Call Tokio", "2026-01-14 01:00 Call Tokio"}},
        {"a zone of the system's database, quoted",
         outlook("", series("tb-7e6d5c4b", "Europe/Berlin", "20261019T183000",
                            "FREQ=WEEKLY;UNTIL=20261102T173000Z", "Yoga")),
         {"2026-10-19 18:30 Yoga", "2026-10-26 18:30 Yoga", "2026-11-02 18:30 Yoga"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_dbf(dir.file("velmora.dbf"), {});
        write_text(dir.file("in.ics"), c.ics);
        int status = -1;
        const std::string out = admin("import-ics " + dir.path() + " " + dir.file("in.ics"), &status);
        EXPECT_EQ(status, 0) << c.what << "\n" << out;
        EXPECT_EQ(independent_reading(dir, dir.file("in.ics")), sorted(c.lands)) << c.what;
        EXPECT_EQ(notes_in(dir.file("velmora.dbf")), sorted(c.lands)) << c.what << "\n" << out;
    }
}

}  // namespace
