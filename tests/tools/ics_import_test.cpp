// velmora-admin import-ics with the calendars real exports are: what it
// takes, what it leaves and says, which calendars it refuses whole, and what
// counts as already in the diary. Where events land as notes, the days and
// times are checked against python3-icalendar and dateutil's own reading.
#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <string>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

// What one run gave back. The status starts at -1, which none of the tests expect, so a run that
// never sets it cannot pass for a success.
struct AdminRun {
    int status = -1;
    std::string out;
};

// velmora-admin in the time zone of Berlin, standard error joined to
// standard output, ended after seconds.
AdminRun admin(const std::string& words, int seconds = 60) {
    AdminRun r;
    // The shell splits words, so one string carries the command, its paths and its options; a path
    // with a space or a shell character would fall apart. The fixed zone makes UTC times land
    // alike on every machine: 08:00Z in January becomes 09:00. When the seconds run out, timeout
    // exits with 124, which no test expects, so a hang shows up as a wrong status.
    r.out = run_command("TZ=Europe/Berlin timeout " + std::to_string(seconds) + " " + std::string(VELMORA_ADMIN) +
                            " " + words + " 2>&1",
                        &r.status);
    return r;
}

// Splits at line feeds and drops them. A line feed at the very end starts no further line, and
// empty text gives no lines at all, so the result can be compared entry by entry with a list of
// expected notes.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// The head stands before the events: calendar properties such as X-WR-CALNAME, or a VTIMEZONE
// block. Both parts must end in a line break of their own, or the next BEGIN or END would be glued
// to their last line.
std::string calendar_of(const std::string& body, const std::string& head = "") {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + head + body + "END:VCALENDAR\r\n";
}

// Adds nothing but the frame: an event has a UID only if the lines give one, and each property
// must bring its own line break.
std::string event(const std::string& lines) { return "BEGIN:VEVENT\r\n" + lines + "END:VEVENT\r\n"; }

// One import of all three modules in the interpreter that python_occurrences runs, so a missing
// Python and a missing module both give a status other than 0. Tests then skip instead of blaming
// the import.
bool have_readers() {
    int status = -1;
    run_command("/usr/bin/python3 -c 'import icalendar, dateutil, dbf' 2>/dev/null", &status);
    return status == 0;
}

// python3-dbf's reading of a database, one line a record: deletion mark and
// kind letter, year, month, day, text, holiday code.
std::vector<std::string> records_of(const std::string& dbf_file) {
    std::vector<std::string> rows;
    for (const DbfReading::Record& r : read_dbf(dbf_file).records) {
        const std::string art = r.stripped(0);
        // Takes the first character of the field, not its first byte: bytes of the form 10xxxxxx
        // continue a UTF-8 character and are counted in. 'N' gives a length of 1, a letter of two
        // bytes gives 2, an empty field gives 0. Whatever follows the letter in that field is left
        // out of the row.
        std::size_t letter = art.empty() ? 0 : 1;
        while (letter < art.size() && (static_cast<unsigned char>(art[letter]) & 0xC0) == 0x80) ++letter;
        std::string row = (r.deleted ? "*" : " ") + art.substr(0, letter) + "|";
        // The bar after the kind letter is already there, so only the fields from the second on
        // bring one. A live note of 7 May 2024 becomes " N|2024|5|7|10:00 Gut|0", the form the
        // tests write their expected records in.
        for (std::size_t f = 1; f < r.fields.size(); ++f) row += (f > 1 ? "|" : "") + r.stripped(f);
        rows.push_back(row);
    }
    return rows;
}

// The notes among records as "2024-01-15 10:00 Text" (timed) or
// "2024-01-15 Text".
std::vector<std::string> notes_of(const std::vector<std::string>& records) {
    std::vector<std::string> notes;
    for (const std::string& line : records) {
        // The leading blank counts: a deleted note starts with "*N|" and is passed over together
        // with the other kinds.
        if (line.rfind(" N|", 0) != 0) continue;
        std::vector<std::string> f;
        // Cuts the row at its bars into f: kind, year, month, day, text, holiday code. The text is
        // f[4], so a summary with a bar in it would come out shortened; the calendars here have
        // none.
        std::size_t start = 0, end;
        while ((end = line.find('|', start)) != std::string::npos) f.push_back(line.substr(start, end - start)), start = end + 1;
        // The piece after the last bar, which the loop does not reach.
        f.push_back(line.substr(start));
        char day[16];
        // Pads month and day as the Python script does, since the two are compared as plain
        // strings: 2024, 5, 7 becomes "2024-05-07". A timed note carries its clock time at the
        // start of its text, so "10:00 Gut" gives "2024-05-07 10:00 Gut", the same form as the
        // script's date, time and summary.
        std::snprintf(day, sizeof day, "%04d-%02d-%02d", std::stoi(f[1]), std::stoi(f[2]), std::stoi(f[3]));
        notes.push_back(std::string(day) + " " + f[4]);
    }
    return notes;
}

// The occurrences of the file's events on the clock of Berlin, as
// python3-icalendar and dateutil read them: series expanded (an endless one
// to the day given), EXDATEs and changed or cancelled occurrences (by
// RECURRENCE-ID) taken out, the changed ones added at their new time, each
// date-time in the zone its TZID names in the system's database.
const char* const occurrences_reader = R"(import sys, datetime
from icalendar import Calendar
from dateutil.rrule import rrulestr
from dateutil import tz
local = tz.gettz('Europe/Berlin')
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
until = datetime.date.fromisoformat(sys.argv[2]) if len(sys.argv) > 2 else None

def when(raw, params):
    if len(raw) == 8:
        return datetime.date(int(raw[:4]), int(raw[4:6]), int(raw[6:8]))
    d = datetime.datetime.strptime(raw.rstrip('Z'), '%Y%m%dT%H%M%S')
    if raw.endswith('Z'):
        return d.replace(tzinfo=tz.UTC)
    name = params.get('TZID')
    return d.replace(tzinfo=(tz.gettz(name) if name else None) or local)

def values(c, name):
    v = c.get(name)
    if v is None:
        return []
    out = []
    for p in (v if isinstance(v, list) else [v]):
        for raw in p.to_ical().decode().split(','):
            out.append(when(raw, p.params))
    return out

def show(t, summary):
    if isinstance(t, datetime.datetime):
        return t.astimezone(local).strftime('%Y-%m-%d %H:%M ') + summary
    return t.isoformat() + ' ' + summary

def key(t):
    return t.astimezone(tz.UTC) if isinstance(t, datetime.datetime) else t

events = [c for c in cal.walk('VEVENT')]
changed = {}
for c in events:
    if c.get('RECURRENCE-ID') is not None:
        changed.setdefault(str(c.get('UID')), []).append(c)
for c in events:
    if c.get('RECURRENCE-ID') is not None or str(c.get('STATUS', '')).upper() == 'CANCELLED':
        continue
    summary = str(c.get('SUMMARY'))
    start = values(c, 'DTSTART')[0]
    times = [start]
    rule = c.get('RRULE')
    text = rule.to_ical().decode() if rule is not None else ''
    if text:
        plain = start if isinstance(start, datetime.datetime) else datetime.datetime.combine(start, datetime.time())
        r = rrulestr(text, dtstart=plain)
        last = until if 'COUNT' not in text and 'UNTIL' not in text else datetime.date(2199, 12, 31)
        end = datetime.datetime.combine(last, datetime.time(23, 59))
        if plain.tzinfo is not None:
            end = end.replace(tzinfo=plain.tzinfo)
        times = [t if isinstance(start, datetime.datetime) else t.date() for t in r.between(plain, end, inc=True)]
    times += values(c, 'RDATE')
    gone = set(key(t) for t in values(c, 'EXDATE'))
    for o in changed.get(str(c.get('UID')), []):
        gone.add(key(values(o, 'RECURRENCE-ID')[0]))
        if str(o.get('STATUS', '')).upper() != 'CANCELLED':
            times.append(values(o, 'DTSTART')[0])
            gone.discard(key(values(o, 'DTSTART')[0]))
    for t in sorted(set(times), key=lambda t: show(t, '')):
        if key(t) not in gone:
            print(show(t, summary))
)";

// An empty until leaves only a blank at the end of the command, so the script sees no second
// argument. A series without COUNT or UNTIL then has no last day and the script fails, so such a
// case must give a day.
std::vector<std::string> python_occurrences(const TempDir& dir, const std::string& ics, const std::string& until) {
    const std::string script = dir.file("occurrences.py");
    write_text(script, occurrences_reader);
    int status = -1;
    const std::string out = run_command("/usr/bin/python3 " + script + " " + ics + " " + until + " 2>&1", &status);
    // EXPECT and not ASSERT, because gtest's fatal checks work only in functions that return void.
    // Standard error is joined to the output, so a Python traceback appears in the failure
    // message.
    EXPECT_EQ(status, 0) << out;
    return lines_of(out);
}

const char* const berlin_from_2018 =
    "BEGIN:VTIMEZONE\r\nTZID:Europe/Berlin\r\n"
    "BEGIN:DAYLIGHT\r\nDTSTART:20180325T020000\r\nRRULE:FREQ=YEARLY;BYMONTH=3;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nTZNAME:CEST\r\nEND:DAYLIGHT\r\n"
    "BEGIN:STANDARD\r\nDTSTART:20181028T030000\r\nRRULE:FREQ=YEARLY;BYMONTH=10;BYDAY=-1SU\r\n"
    "TZOFFSETFROM:+0200\r\nTZOFFSETTO:+0100\r\nTZNAME:CET\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n";

// Each calendar lands as notes on the days and times the independent
// reading gives, and the report names what was left.
TEST(IcsImportReal, EventsLandWhereAnIndependentReaderPutsThem) {
    if (!have_readers()) GTEST_SKIP() << "python3-icalendar, dateutil or dbf is missing";
    // The until day goes both to the import and to the Python script, so the two expand an endless
    // series equally far. Each text in says has to appear somewhere in the report.
    struct Case {
        const char* what;
        std::string ics;
        std::string until;  // empty: no --until
        std::vector<std::string> says;
    };
    // Some counts traced. Team: 8, 15, 22, 29 January and 5 February; the 22nd is excluded, the
    // 15th moves to the 16th at 15:00, the 29th is cancelled, which leaves 3. Sport: Tuesdays from
    // 2 January to 27 February, the last before the 29th, make 9, each at 09:00 in Berlin. Call: 1
    // and 2 March, then 10 March 09:00 in New York, where summer time began that morning, so 13:00
    // UTC and 14:00 in Berlin.
    const Case cases[] = {
        {"empty values and a stored error note",
         calendar_of(event("UID:e1\r\nDTSTART;VALUE=DATE:20240105\r\nLOCATION:\r\nCATEGORIES:\r\nRRULE:\r\n"
                           "X-LIC-ERROR:written by another program\r\nSUMMARY:Brunch\r\n") +
                         event("UID:e2\r\nDTSTART:20240106T103000\r\nDESCRIPTION:\r\nSUMMARY:Kino\r\n"),
                     "X-WR-CALDESC:\r\n"),
         "",
         {"warning: \"Brunch\" of 5.1.2024: left out a property that cannot be read (No value for LOCATION property)",
          "warning: \"Brunch\" of 5.1.2024: left out a property that cannot be read (No value for RRULE property)",
          "warning: \"Brunch\" of 5.1.2024: left out a property that cannot be read (written by another program)",
          "warning: \"Kino\" of 6.1.2024: left out a property that cannot be read (No value for DESCRIPTION property)",
          "added 2 entries"}},
        {"a moved, a cancelled and an excluded occurrence",
         calendar_of(event("UID:team\r\nDTSTART;TZID=Europe/Berlin:20240108T090000\r\n"
                           "RRULE:FREQ=WEEKLY;COUNT=5\r\nEXDATE;TZID=Europe/Berlin:20240122T090000\r\nSUMMARY:Team\r\n") +
                     event("UID:team\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240115T090000\r\n"
                           "DTSTART;TZID=Europe/Berlin:20240116T150000\r\nSUMMARY:Team\r\n") +
                     event("UID:team\r\nRECURRENCE-ID;TZID=Europe/Berlin:20240129T090000\r\n"
                           "DTSTART;TZID=Europe/Berlin:20240129T090000\r\nSTATUS:CANCELLED\r\nSUMMARY:Team\r\n")),
         "",
         {"added 3 entries"}},
        {"an endless series up to --until, with a reminder",
         calendar_of(event("UID:w\r\nDTSTART:20240102T080000Z\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Sport\r\n"
                           "BEGIN:VALARM\r\nACTION:DISPLAY\r\nTRIGGER:-PT15M\r\nDESCRIPTION:Sport\r\nEND:VALARM\r\n")),
         "2024-02-29",
         {"warning: \"Sport\" of 2.1.2024: its reminder (VALARM) is not kept", "added 9 entries"}},
        {"an RDATE in a zone of its own",
         calendar_of(event("UID:r\r\nDTSTART;TZID=Europe/Berlin:20240301T100000\r\nRRULE:FREQ=DAILY;COUNT=2\r\n"
                           "RDATE;TZID=America/New_York:20240310T090000\r\nSUMMARY:Call\r\n")),
         "",
         {"added 3 entries"}},
        {"a zone block that begins after the event",
         calendar_of(event("UID:z\r\nDTSTART;TZID=Europe/Berlin:20170710T120000\r\nSUMMARY:Sommerfest\r\n") +
                     event("UID:z2\r\nDTSTART;TZID=Europe/Berlin:20190110T120000\r\nSUMMARY:Winterfest\r\n"),
                     berlin_from_2018),
         "",
         {"added 2 entries"}},
        {"a zone nobody knows",
         calendar_of(event("UID:u\r\nDTSTART;TZID=Mars/Olympus:20240710T120000\r\nSUMMARY:Landung\r\n")),
         "",
         {"warning: \"Landung\": the time zone \"Mars/Olympus\" is unknown; the time was taken as local "
          "time"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        // The diary already holds a note, which is expected back at the end: the import has to add
        // to the records and not replace them.
        write_dbf(dir.file("velmora.dbf"), {DbfRecord{' ', 'N', ' ', 1990, 1, 1, "Alt"}});
        write_text(dir.file("in.ics"), c.ics);
        AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("in.ics") +
                           (c.until.empty() ? "" : " --until " + c.until));
        // Warnings and left out properties do not change the exit status; it stays 0 as long as
        // the calendar as a whole is taken.
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
        for (const std::string& line : c.says)
            EXPECT_NE(r.out.find(line), std::string::npos) << c.what << ": " << line << "\n" << r.out;
        std::vector<std::string> expected = python_occurrences(dir, dir.file("in.ics"), c.until);
        expected.push_back("1990-01-01 Alt");
        // Both sides are sorted, so the order of the records in the database does not matter, but
        // a missing, doubled or shifted note does.
        EXPECT_EQ(sorted(notes_of(records_of(dir.file("velmora.dbf")))), sorted(expected)) << c.what << "\n"
                                                                                           << r.out;
    }
}

// What the diary cannot hold is left with its reason, and the rest of the
// file comes in; the kinds the file's words or --as give.
TEST(IcsImportReal, WhatCannotComeInIsSaidAndTheRestComesIn) {
    if (!have_readers()) GTEST_SKIP() << "python3-icalendar, dateutil or dbf is missing";
    // A timed event, which lands as a note whatever --as says.
    const std::string good = event("DTSTART:20240507T100000\r\nSUMMARY:Gut\r\n");
    // The text in more goes in whole lines before the SUMMARY, for example an RRULE, a CATEGORIES
    // or a DTEND.
    auto all_day = [](const std::string& date, const std::string& summary, const std::string& more = "") {
        return event("DTSTART;VALUE=DATE:" + date + "\r\n" + more + "SUMMARY:" + summary + "\r\n");
    };
    // The options are appended to the command as they stand, and empty ones leave the import to
    // its defaults. The records are compared in full, so a case with an empty list demands that
    // its odd event leaves no trace in the diary.
    struct Case {
        const char* what;
        std::string ics;
        std::string options;
        std::vector<std::string> records;  // besides " N|2024|5|7|10:00 Gut|0"
        std::vector<std::string> says;
    };
    // A holiday is expected under the year 1700 whatever year its event names. A fixed one keeps
    // its day, so 8 March 2020 becomes 1700|3|8 with code 0. Easter Monday, 6 April in 2026, is
    // expected on 12 April, its date in 1700, with code 4. A DTEND of a whole-day event is not
    // itself part of it: 22000105 makes 4 January 2200 the last day, still beyond the limit.
    const Case cases[] = {
        {"a value libical cannot read", calendar_of(good + event("DTSTART:garbage\r\nSUMMARY:Kaputt\r\n")), "", {},
         {"warning: \"Kaputt\": left out a property that cannot be read (Can't parse as DATE-TIME value in DTSTART "
          "property)",
          "skipped \"Kaputt\": has no usable start date"}},
        {"no real date", calendar_of(good + all_day("20241345", "Falsch")), "", {},
         {"skipped \"Falsch\": DTSTART 20241345 is no real date"}},
        {"a date before 1700", calendar_of(good + all_day("16991231", "Alt")), "", {},
         {"skipped \"Alt\": DTSTART 16991231 lies outside the years 1700..2199"}},
        {"a date after 2199", calendar_of(good + all_day("22000101", "Neu")), "", {},
         {"skipped \"Neu\": DTSTART 22000101 lies outside the years 1700..2199"}},
        {"a range past 2199", calendar_of(good + all_day("21991230", "Lang", "DTEND;VALUE=DATE:22000105\r\n")), "",
         {},
         {"skipped \"Lang\" of 30.12.2199: it lasts beyond the year 2199"}},
        {"a repetition past 2199", calendar_of(good + all_day("21990101", "Oft", "RDATE;VALUE=DATE:22500101\r\n")),
         "",
         {" N|2199|1|1|Oft|0"},
         {"skipped the repetitions of \"Oft\" of 1.1.2199 after 31.12.2199: VelMora shows the years 1700..2199 only"}},
        {"a birthday of 1685 and a holiday since 1600",
         calendar_of(good + all_day("16850321", "Bach", "RRULE:FREQ=YEARLY\r\n") +
                     all_day("16000101", "Neujahr", "RRULE:FREQ=YEARLY\r\nCATEGORIES:Feiertag\r\n")),
         "",
         {" F|1700|1|1|Neujahr|0"},
         {"skipped \"Bach\" of 21.3.1685: a birthday of 1685: the diary shows no age before 1700"}},
        {"an endless series without --until",
         calendar_of(good + event("DTSTART:20240102T080000Z\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Sport\r\n")), "", {},
         {"skipped \"Sport\" of 2.1.2024: repeats weekly without end; VelMora repeats only holidays and birthdays, "
          "once a year (--until YYYY-MM-DD takes its days up to that date)"}},
        {"yearly events of a holiday calendar",
         calendar_of(good + all_day("20200308", "Frauentag", "RRULE:FREQ=YEARLY\r\n"),
                     "X-WR-CALNAME:Feiertage Berlin\r\n"),
         "",
         {" F|1700|3|8|Frauentag|0"},
         {"added Feiertag 8.3.: Frauentag"}},
        {"--as holidays",
         calendar_of(good + all_day("20260308", "Frauentag") + all_day("20260406", "Ostermontag")), "--as holidays",
         {" F|1700|3|8|Frauentag|0", " F|1700|4|12|Ostermontag|4"},
         {}},
        {"--as birthdays", calendar_of(good + all_day("19900308", "Ute")), "--as birthdays", {" G|1990|3|8|Ute|0"},
         {}},
        {"an endless series that begins after --until",
         calendar_of(good + event("DTSTART:20250102T080000Z\r\nRRULE:FREQ=WEEKLY\r\nSUMMARY:Sport\r\n")),
         "--until 2024-12-31",
         {},
         {"skipped \"Sport\" of 2.1.2025: none of its days comes before the day --until gives"}},
        {"--as notes with --until",
         calendar_of(good + all_day("20200308", "Jahrestag", "RRULE:FREQ=YEARLY\r\n")),
         "--as notes --until 2022-12-31",
         {" N|2020|3|8|Jahrestag|0", " N|2021|3|8|Jahrestag|0", " N|2022|3|8|Jahrestag|0"},
         {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_dbf(dir.file("velmora.dbf"), {});
        write_text(dir.file("in.ics"), c.ics);
        AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("in.ics") + " " + c.options);
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
        // The line break ties each text to the end of its line, so a reason that goes on with
        // further words fails here. Only the start of the line is left open.
        for (const std::string& line : c.says)
            EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << c.what << ": " << line << "\n" << r.out;
        // The timed event is expected in each case, which shows that an event left out does not
        // take its neighbours with it, whether it stands before or after them.
        std::vector<std::string> expected = c.records;
        expected.push_back(" N|2024|5|7|10:00 Gut|0");
        EXPECT_EQ(sorted(records_of(dir.file("velmora.dbf"))), sorted(expected)) << c.what << "\n" << r.out;
    }
}

// An entry of any kind on the same day with the same text is already
// there, and so is a holiday on a day that has one.
TEST(IcsImportReal, AlreadyInTheDiaryWhateverItsKind) {
    if (!have_readers()) GTEST_SKIP() << "python3-icalendar, dateutil or dbf is missing";
    // Movable holidays carry a code other than 0 and their date in 1700: Easter Monday 12 April,
    // Buß- und Bettag 17 November. To find them in a calendar of 2024, the import has to work out
    // that year's dates, 1 April and 20 November.
    const std::vector<DbfRecord> diary = {
        DbfRecord{' ', 'F', ' ', 1700, 1, 1, "Neujahr"},
        DbfRecord{' ', 'F', ' ', 1700, 12, 25, "1. Weihnachtstag"},
        DbfRecord{' ', 'F', ' ', 1700, 4, 12, "Ostermontag", 4},
        DbfRecord{' ', 'F', ' ', 1700, 11, 17, "Buß- und Bettag"_cp, 9},
        DbfRecord{' ', 'G', ' ', 1980, 3, 15, "Anna"},
        DbfRecord{' ', 'N', ' ', 2024, 5, 7, "Zahnarzt"},
    };
    auto all_day = [](const std::string& date, const std::string& summary, const std::string& more = "") {
        return event("DTSTART;VALUE=DATE:" + date + "\r\n" + more + "SUMMARY:" + summary + "\r\n");
    };
    // The text in says must be empty and not null where an entry is expected to be added, because
    // the loop looks at its first character to choose its checks.
    struct Case {
        const char* what;
        std::string ics;
        const char* says;  // empty: added
    };
    // Texts match without regard to case and with ß spelt ss, and a birthday matches on day and
    // month even if the year differs. A holiday is also found by its day alone, in other words.
    // The timed Zahnarzt is new because its time becomes part of the text: "10:00 Zahnarzt" is not
    // "Zahnarzt".
    const Case cases[] = {
        {"a yearly event on a holiday's day", all_day("19900101", "NEUJAHR", "RRULE:FREQ=YEARLY\r\n"),
         "already in the diary"},
        {"a note on a birthday", all_day("20240315", "anna"), "already in the diary"},
        {"a birthday of another year", all_day("19700315", "Anna", "RRULE:FREQ=YEARLY\r\n"), "already in the diary"},
        {"a note on a movable holiday's date", all_day("20240401", "Ostermontag"), "already in the diary"},
        {"umlauts spelt out", all_day("20241120", "Buss- und Bettag"), "already in the diary"},
        {"a holiday in other words",
         all_day("20261225", "1. Weihnachtsfeiertag", "CATEGORIES:Holiday\r\n"),
         "already in the diary as the holiday \"1. Weihnachtstag\""},
        {"a timed note of the same text", event("DTSTART:20240507T100000\r\nSUMMARY:Zahnarzt\r\n"), ""},
        {"another day", all_day("20240508", "Zahnarzt"), ""},
        {"a birthday on another day", all_day("19800316", "Anna", "RRULE:FREQ=YEARLY\r\n"), ""},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_dbf(dir.file("velmora.dbf"), diary);
        write_text(dir.file("in.ics"), calendar_of(c.ics));
        const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
        AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("in.ics"));
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
        if (*c.says) {
            // The colon before and the line break after make sure that the reason is the whole end
            // of its line. Without them the plain "already in the diary" would also be found in
            // the longer message that names a holiday.
            EXPECT_NE(r.out.find(std::string(": ") + c.says + "\n"), std::string::npos) << c.what << "\n" << r.out;
            // Compared byte by byte, so an import that adds nothing may not even rewrite the file
            // with other header bytes.
            EXPECT_EQ(read_file(dir.file("velmora.dbf")), before) << c.what;
        } else {
            EXPECT_NE(r.out.find("added 1 entries"), std::string::npos) << c.what << "\n" << r.out;
        }
    }
}

// A holiday calendar of five years over the diary's own holidays adds one
// entry per holiday the diary lacks, not one a year.
TEST(IcsImportReal, AHolidayCalendarOfSeveralYearsAddsOnlyWhatTheDiaryLacks) {
    if (!have_readers()) GTEST_SKIP() << "python3-icalendar, dateutil or dbf is missing";
    TempDir dir;
    // The diary starts with the holidays that init writes. The test leans on these including New
    // Year, 25 December and Easter Monday but not 8 March.
    ASSERT_EQ(admin("init " + dir.path()).status, 0);
    // Easter Sunday 2026..2030.
    const int easter[][2] = {{5, 4}, {28, 3}, {16, 4}, {1, 4}, {21, 4}};
    std::string body;
    // Writes the eight digits that an all-day DTSTART takes, with zeros filled in: 2026, 1, 1
    // gives 20260101.
    auto day_text = [](int y, int m, int d) {
        char s[16];
        std::snprintf(s, sizeof s, "%04d%02d%02d", y, m, d);
        return std::string(s);
    };
    // The years must stay within the Easter table, whose rows are day and month, counted from
    // 2026. Four holidays in each of five years make 20 events, of which one entry is to remain.
    for (int y = 2026; y <= 2030; ++y) {
        // The UID is built from the date. The four days of a year differ, so no two events share a
        // UID and none can be taken for a change to another.
        auto add = [&](const std::string& date, const char* summary) {
            body += event("UID:" + date + "@feiertage\r\nDTSTART;VALUE=DATE:" + date + "\r\nSUMMARY:" + summary + "\r\n");
        };
        add(day_text(y, 1, 1), "Neujahr");
        add(day_text(y, 3, 8), "Internationaler Frauentag");
        // Worded differently from the "1. Weihnachtstag" that a diary may hold, so it has to be
        // recognised by its day and not by its text.
        add(day_text(y, 12, 25), "1. Weihnachtsfeiertag");
        // Easter Monday: one day after Easter Sunday.
        const int d = easter[y - 2026][0], m = easter[y - 2026][1];
        // Indexed by month, with an unused place for 0. April is enough as the end, since Easter
        // falls between 22 March and 25 April; February's leap day plays no part.
        const int days_in[] = {0, 31, 28, 31, 30};
        // Rolls over at the end of a month: an Easter Sunday on 31 March would give 1 April. In
        // these five years it stays within the month, for example 28 March 2027 gives the 29th.
        add(d + 1 > days_in[m] ? day_text(y, m + 1, 1) : day_text(y, m, d + 1), "Ostermontag");
    }
    write_text(dir.file("feiertage.ics"), calendar_of(body, "X-WR-CALNAME:Feiertage in Berlin\r\n"));
    // Read before the import, so the expected list is what init wrote plus one record, and no
    // holiday list has to be repeated here.
    const std::vector<std::string> before = records_of(dir.file("velmora.dbf"));
    AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("feiertage.ics"));
    ASSERT_EQ(r.status, 0) << r.out;
    std::vector<std::string> expected = before;
    // The five events of 8 March fold into one holiday record under 1700 that stands for each
    // year.
    expected.push_back(" F|1700|3|8|Internationaler Frauentag|0");
    EXPECT_EQ(sorted(records_of(dir.file("velmora.dbf"))), sorted(expected)) << r.out;
    EXPECT_NE(r.out.find("added 1 entries"), std::string::npos) << r.out;
}

// Hostile calendars end within seconds, each with its reason, and the
// diary stays as it was; the sanitizers watch every run.
TEST(IcsImportReal, HostileCalendarsEndQuicklyWithTheirReason) {
    // A status of 1 means the whole calendar is refused; 0 means it is read, but its events are
    // skipped with a reason. The diary must stay untouched in both.
    struct Case {
        const char* what;
        std::string ics;
        int status;
        const char* says;
    };
    // The components are opened and never closed, so the depth alone has to stop the reading, well
    // before the end of the text.
    std::string nested = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 100000; ++i) nested += "BEGIN:X\r\n";
    std::string todos;
    // One task is 46 bytes long, so the 60 MB filled with it hold about 1.37 million tasks, far
    // above the limit of 100000 components.
    const std::string todo = "BEGIN:VTODO\r\nUID:t\r\nSUMMARY:klein\r\nEND:VTODO\r\n";
    while (todos.size() < (60u << 20)) todos += todo;
    // 1 January 2024 is a Monday, and steps of seven days never leave Mondays. With 200 such
    // events the fruitless searches add up, so the time limit tests the cost of the whole import
    // and not just that of one rule.
    std::string slow_rules;
    // From a Monday every seventh day on Tuesdays: libical searches the
    // centuries for each.
    for (int i = 0; i < 200; ++i)
        slow_rules += event("DTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;INTERVAL=7;BYDAY=TU\r\nSUMMARY:Nie\r\n");
    // A bad rule in an event costs only that event, hence status 0. A bad rule in a time zone, too
    // deep nesting or too many components refuse the calendar, hence 1.
    const Case cases[] = {
        {"100000 nested components", nested, 1, "components are nested more than 10 deep"},
        {"a rule of every second on 30 February",
         calendar_of(event("DTSTART:20240101T090000\r\nRRULE:FREQ=SECONDLY;BYMONTH=2;BYMONTHDAY=30\r\nSUMMARY:Nie\r\n")),
         0, "repeats every second; VelMora keeps days, not hours"},
        {"a daily rule on 30 February",
         calendar_of(event("DTSTART:20240101T090000\r\nRRULE:FREQ=DAILY;BYMONTH=2;BYMONTHDAY=30\r\nSUMMARY:Nie\r\n")),
         0, "its repetition rule matches no day"},
        {"rules that never match", calendar_of(slow_rules), 0, "cannot be followed within the import's limits"},
        {"a time zone that changes every minute",
         calendar_of("BEGIN:VTIMEZONE\r\nTZID:Wirr\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                     "RRULE:FREQ=MINUTELY\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\nEND:STANDARD\r\nEND:VTIMEZONE\r\n" +
                     event("DTSTART;TZID=Wirr:20240101T090000\r\nSUMMARY:Wirr\r\n")),
         1, "the time zone \"Wirr\" changes its offset more often than daily; nothing was changed"},
        {"a time zone that changes on 30 February",
         calendar_of("BEGIN:VTIMEZONE\r\nTZID:Nie\r\nBEGIN:STANDARD\r\nDTSTART:19700101T000000\r\n"
                     "RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=30\r\nTZOFFSETFROM:+0100\r\nTZOFFSETTO:+0200\r\n"
                     "END:STANDARD\r\nEND:VTIMEZONE\r\n" +
                     event("DTSTART;TZID=Nie:20240101T090000\r\nSUMMARY:Nie\r\n")),
         1, "a rule of the time zone \"Nie\" matches no day; nothing was changed"},
        {"60 MB of small tasks", calendar_of(todos), 1, "holds more than 100000 events, tasks and other components"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_dbf(dir.file("velmora.dbf"), {DbfRecord{' ', 'N', ' ', 1997, 5, 7, "Zahnarzt"}});
        write_text(dir.file("in.ics"), c.ics);
        const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
        // Half the usual time. A run that is cut off exits with 124 and so fails the status check
        // below.
        AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("in.ics"), 30);
        // The report on such calendars can be very long, so a failure shows only its first 2000
        // characters.
        EXPECT_EQ(r.status, c.status) << c.what << "\n" << r.out.substr(0, 2000);
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out.substr(0, 2000);
        // The line break put in front lets the search match at the start of the first line too,
        // while "added" in the middle of a sentence does not count.
        EXPECT_EQ(("\n" + r.out).find("\nadded "), std::string::npos) << c.what;
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), before) << c.what;
        // Names the whole content of the directory, so a temporary file left behind by an import
        // that was given up is noticed.
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"in.ics", "velmora.dbf"})) << c.what;
    }
}

// Asks the shell itself, which answers with a status other than 0 if it finds no such program. The
// name goes into the command unquoted, so it must be a plain word.
bool have(const char* program) {
    int status = -1;
    run_command(std::string("command -v ") + program + " >/dev/null 2>&1", &status);
    return status == 0;
}

// calcurse, the terminal calendar in Debian, with its data under home.
std::string calcurse(const TempDir& home, const std::string& words, int* status = nullptr) {
    // HOME and the two directory options point into the temporary directory, so the calendar of
    // whoever runs the tests is neither read nor changed. The zone is the same as in admin, or
    // timed entries would shift on their way there and back.
    return run_command("cd " + home.path() + " && HOME=" + home.path() + " TZ=Europe/Berlin timeout 120 calcurse -D " +
                           home.file("data") + " -C " + home.file("conf") + " " + words + " 2>&1",
                       status);
}

// Tasks carry the day they came into a diary and their place: only their
// text is compared.
std::vector<std::string> comparable(std::vector<std::string> records) {
    // The search starts at 3, just after " A|", and steps over the bars behind year, month and
    // day: " A|100|1|5|Steuer|0" becomes " A|Steuer|0". Records of other kinds keep their dates
    // and are compared in full.
    for (std::string& line : records)
        if (line.rfind(" A|", 0) == 0) line = " A|" + line.substr(line.find('|', line.find('|', line.find('|', 3) + 1) + 1) + 1);
    return sorted(records);
}

// The diary goes to calcurse and comes back from calcurse's own export:
// into an empty diary it is the same diary, into itself it adds nothing.
TEST(IcsImportReal, ACalcurseRoundTripGivesBackTheDiaryWithoutAnAddedEntry) {
    if (!have_readers()) GTEST_SKIP() << "python3-icalendar, dateutil or dbf is missing";
    if (!have("calcurse")) GTEST_SKIP() << "calcurse is not installed (tools/ensure-packages.sh installs it)";
    // One or more of each kind: fixed and movable holidays, a birthday, a timed and an untimed
    // note, a range with its end in the text, and a task. Umlauts and ß are among them, so the
    // character set has to survive the trip as well.
    const std::vector<DbfRecord> diary = {
        DbfRecord{' ', 'F', ' ', 1700, 1, 1, "Neujahr"},
        DbfRecord{' ', 'F', ' ', 1700, 12, 25, "1. Weihnachtstag"},
        DbfRecord{' ', 'F', ' ', 1700, 4, 12, "Ostermontag", 4},
        DbfRecord{' ', 'F', ' ', 1700, 11, 17, "Buß- und Bettag"_cp, 9},
        DbfRecord{' ', 'G', ' ', 1950, 3, 12, "Oma"},
        DbfRecord{' ', 'N', ' ', 1997, 5, 7, "14:30 Zahnarzt"},
        DbfRecord{' ', 'N', ' ', 2024, 6, 1, "Grillen bei Müllers"_cp},
        DbfRecord{' ', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub"},
        DbfRecord{' ', 'A', ' ', 100, 1, 5, "Steuer"},
    };
    // Two separate places: dir holds the diary, and peer is the home calcurse runs in, which also
    // receives the files passed between the two programs.
    TempDir dir, peer;
    ASSERT_EQ(mkdir(peer.file("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(peer.file("conf").c_str(), 0755), 0);
    write_dbf(dir.file("velmora.dbf"), diary);
    AdminRun r = admin("export-ics " + dir.path() + " " + peer.file("ours.ics"));
    ASSERT_EQ(r.status, 0) << r.out;
    int status = -1;
    std::string out = calcurse(peer, "-i " + peer.file("ours.ics"), &status);
    ASSERT_EQ(status, 0) << out;
    // Option -x writes calcurse's data to standard output as iCalendar, so what comes back is the
    // peer's own wording and not the file that was exported to it.
    const std::string theirs = calcurse(peer, "-x", &status);
    ASSERT_EQ(status, 0) << theirs;
    write_text(peer.file("theirs.ics"), theirs);

    TempDir empty;
    write_dbf(empty.file("velmora.dbf"), {});
    r = admin("import-ics " + empty.path() + " " + peer.file("theirs.ics"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(comparable(records_of(empty.file("velmora.dbf"))), comparable(records_of(dir.file("velmora.dbf"))))
        << r.out.substr(0, 4000);

    // The second half imports into the diary the entries came from. The export only read it, so it
    // still holds the original records, and each returning entry has to be recognised as present.
    const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    r = admin("import-ics " + dir.path() + " " + peer.file("theirs.ics"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("nothing added"), std::string::npos) << r.out.substr(0, 4000);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
}

// What was added is said only once the diary is written: a failed write
// says so and lists nothing as added.
TEST(IcsImportReal, TheReportFollowsTheWrite) {
    if (!have("strace")) GTEST_SKIP() << "strace is not installed (tools/ensure-packages.sh installs it)";
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), {DbfRecord{' ', 'N', ' ', 1997, 5, 7, "Zahnarzt"}});
    write_text(dir.file("in.ics"), calendar_of(event("DTSTART;VALUE=DATE:20240507\r\nSUMMARY:Neu\r\n")));
    const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    // Calls run_command directly, since admin has no place for strace in front of the program.
    AdminRun r;
    // strace makes every rename call fail with EIO without carrying it out, in child processes too
    // because of -f. The test rests on the diary being replaced by a rename: if the import wrote
    // the file in another way, the fault would not strike and the status would be 0. The trace
    // itself goes to /dev/null and stays out of the report.
    r.out = run_command("TZ=Europe/Berlin timeout 60 strace -f -o /dev/null -e trace=rename,renameat,renameat2 "
                        "-e inject=rename,renameat,renameat2:error=EIO " +
                            std::string(VELMORA_ADMIN) + " import-ics " + dir.path() + " " + dir.file("in.ics") +
                            " 2>&1",
                        &r.status);
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("cannot write " + dir.file("velmora.dbf")), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("nothing was imported"), std::string::npos) << r.out;
    EXPECT_EQ(("\n" + r.out).find("\nadded "), std::string::npos) << r.out;
    // The failed replacement must leave the old diary in place, byte for byte.
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
}

// Options that make no sense are refused before anything is read; the file
// is read before the diary is locked, so a file that cannot be taken says
// so even while VelMora runs.
TEST(IcsImportReal, BadOptionsAreRefusedAndTheFileIsReadBeforeTheLock) {
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), {DbfRecord{' ', 'N', ' ', 1997, 5, 7, "Zahnarzt"}});
    write_text(dir.file("in.ics"), calendar_of(event("DTSTART;VALUE=DATE:20240507\r\nSUMMARY:Neu\r\n")));
    const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    // Each pair is the words appended to a good command and what the report must contain.
    // 2024-13-01 is no date, while 2200-01-01 is a real one just past the last day allowed. A lone
    // --until works as a missing value because it stands last in the command.
    const std::pair<const char*, const char*> cases[] = {
        {"--until 2024-13-01", "--until takes a day YYYY-MM-DD from 1700-01-01 to 2199-12-31, not '2024-13-01'"},
        {"--until 2200-01-01", "--until takes a day YYYY-MM-DD"},
        {"--until", "--until needs a value"},
        {"--as parties", "--as takes holidays, birthdays or notes, not 'parties'"},
        {"--frob", "import-ics does not know '--frob'"},
    };
    for (const auto& [words, says] : cases) {
        AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("in.ics") + " " + words);
        // Status 2 stands for a command that makes no sense, as opposed to 1 for an import that
        // was tried and refused.
        EXPECT_EQ(r.status, 2) << words << "\n" << r.out;
        EXPECT_NE(r.out.find(says), std::string::npos) << words << "\n" << r.out;
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), before) << words;
    }

    // Twenty open components are enough to pass the limit of 10. This file can be refused only by
    // reading it, which the locked run below relies on.
    std::string nested = "BEGIN:VCALENDAR\r\n";
    for (int i = 0; i < 20; ++i) nested += "BEGIN:X\r\n";
    write_text(dir.file("nested.ics"), nested);
    // The test plays the running VelMora by locking the diary's directory itself. The lock belongs
    // to this open descriptor, so it must stay open through both runs; closing it gives the lock
    // up.
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    // With the lock held, the complaint is about the file and not about VelMora running, which
    // proves that the file is read first.
    AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("nested.ics"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("components are nested more than 10 deep"), std::string::npos) << r.out;
    // A good file gets past the reading and is stopped by the lock, so the message now names the
    // directory in use.
    r = admin("import-ics " + dir.path() + " " + dir.file("in.ics"));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find("VelMora is running on " + dir.path()), std::string::npos) << r.out;
    close(fd);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
}

}  // namespace
