// velmora-admin export-ics and import-ics: the files they write read in
// independent readers (python3-icalendar with dateutil for iCalendar,
// python3-dbf for the database), and the peer calendar calcurse reads ours
// and gives us its own.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

// The status starts at -1, a value none of the tests accepts, so a run that never reports an exit
// code cannot pass for a good one.
struct AdminRun {
    int status = -1;
    std::string out;
};

// velmora-admin with the words given, standard error joined to standard
// output, in the time zone of Berlin unless told otherwise.
AdminRun admin(const std::string& words, const std::string& tz = "Europe/Berlin", const std::string& before = "") {
    AdminRun r;
    // The prefix goes ahead of the TZ assignment in the same shell line, so a "ulimit -f 8; "
    // given there limits the shell that then starts velmora-admin. The timeout turns a hang into
    // an exit status of 124, which fails the checks for 0 and for 1 alike. Joining the two streams
    // lets a test look for reports and error messages in one string.
    r.out = run_command(before + "TZ=" + tz + " timeout 60 " + std::string(VELMORA_ADMIN) + " " + words + " 2>&1",
                        &r.status);
    return r;
}

// A final newline gives no empty last line, and a last line without one is still returned. Only
// "\n" is cut off, so a "\r" stays at the end of its line.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Empty fields are kept, so n bars give n+1 fields: "a||b" becomes "a", "" and "b". The callers
// rely on fixed positions, and a bar inside a summary would shift everything behind it, so texts
// in the fixtures must not hold one.
std::vector<std::string> fields_of(const std::string& line) {
    std::vector<std::string> fields;
    std::size_t start = 0, end;
    while ((end = line.find('|', start)) != std::string::npos) {
        fields.push_back(line.substr(start, end - start));
        start = end + 1;
    }
    fields.push_back(line.substr(start));
    return fields;
}

// The exit status of a bare import is the answer; the traceback of a missing module is thrown
// away.
bool python_has(const char* module) {
    int status = -1;
    run_command(std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null", &status);
    return status == 0;
}

// The script goes through a file because its quotes and newlines would not survive the shell's
// command line. A failing script is recorded as a test failure with its traceback, yet the output
// is still returned and the caller goes on.
std::string run_python(const TempDir& dir, const char* script, const std::string& args) {
    const std::string path = dir.file(".reader.py");
    write_file(path, std::vector<uint8_t>(script, script + std::strlen(script)));
    int status = -1;
    std::string out = run_command("/usr/bin/python3 " + path + " " + args + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    return out;
}

// python3-icalendar reads the file; dateutil expands the yearly rules over
// 1996..2000 and knows Easter. One line a component:
// VEVENT|uid|summary|categories|start|end|rule|dates 1996..2000|days after Easter|ISO weekday
// VTODO|uid|summary|categories|X-VELMORA-TASK-DAY
const char* const ics_reader = R"(import sys, datetime
from icalendar import Calendar
from dateutil.rrule import rrulestr
from dateutil.easter import easter
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
for c in cal.walk():
    if c.name not in ('VEVENT', 'VTODO'):
        continue
    cats = c.get('CATEGORIES')
    cats = ','.join(str(x) for x in cats.cats) if cats is not None else ''
    head = [c.name, str(c.get('UID')), str(c.get('SUMMARY')), cats]
    if c.name == 'VTODO':
        print('|'.join(head + [str(c.get('X-VELMORA-TASK-DAY', ''))]))
        continue
    start, end = c.decoded('DTSTART'), c.decoded('DTEND')
    rule = c.get('RRULE')
    rule = rule.to_ical().decode() if rule is not None else ''
    dates = ''
    if rule:
        r = rrulestr(rule, dtstart=datetime.datetime.combine(start, datetime.time()))
        dates = ' '.join(d.date().isoformat() for d in
                         r.between(datetime.datetime(1996, 1, 1), datetime.datetime(2000, 12, 31), inc=True))
    print('|'.join(head + [start.isoformat(), end.isoformat(), rule, dates,
                           str((start - easter(start.year)).days), str(start.isoweekday())]))
)";

// python3-dbf reads a database: per record its deletion mark and kind
// letter, then year, month, day, text and holiday code.
std::vector<std::string> records_of(const std::string& dbf_file) {
    // A row looks like " N|1997|5|7|14:30 Zahnarzt|0": deletion mark and kind letter first, then
    // the other fields with bars between them. The expected lists of the tests are written in this
    // shape, with numbers as they stand stripped of their padding.
    std::vector<std::string> rows;
    for (const DbfReading::Record& r : read_dbf(dbf_file).records) {
        const std::string art = r.stripped(0);
        // Only the first character of the field is kept. The loop steps over UTF-8 continuation
        // bytes (10xxxxxx), so a letter such as "ä", the two bytes C3 A4, is not cut in half. An
        // empty field gives an empty letter.
        std::size_t letter = art.empty() ? 0 : 1;  // one character, in however many bytes
        while (letter < art.size() && (static_cast<unsigned char>(art[letter]) & 0xC0) == 0x80) ++letter;
        std::string row = (r.deleted ? "*" : " ") + art.substr(0, letter) + "|";
        // Field 0 is already in the row as the kind letter, so the loop starts at 1, and the bar
        // is put in front of the second and later fields only.
        for (std::size_t f = 1; f < r.fields.size(); ++f) row += (f > 1 ? "|" : "") + r.stripped(f);
        rows.push_back(row);
    }
    return rows;
}

// A diary as a user keeps it: every kind of entry, the awkward dates, texts
// that need escaping or fold, deleted entries and a record of a kind
// VelMora does not know.
std::vector<DbfRecord> fixture_diary() {
    // The counts the tests assert come from this list. Of its 17 records three are deleted and one
    // is of kind X, which leaves 13: four holidays, two birthdays, three notes, two long-term
    // entries and two tasks. The two holidays with a code at the end, 3 and 9, are the movable
    // ones. Adding a record here changes the numbers in the export, round trip and calcurse tests.
    return {
        DbfRecord{' ', 'F', ' ', 1700, 12, 24, "Heiligabend"},
        DbfRecord{' ', 'F', ' ', 1700, 4, 11, "Ostersonntag", 3},
        DbfRecord{' ', 'F', ' ', 1700, 11, 17, "Buß- und Bettag"_cp, 9},
        DbfRecord{' ', 'F', ' ', 1700, 2, 29, "Schalttag"},
        DbfRecord{' ', 'G', ' ', 1950, 3, 12, "Oma"},
        DbfRecord{' ', 'G', ' ', 1996, 2, 29, "Schaltkind"},
        DbfRecord{' ', 'N', ' ', 1997, 5, 7, "14:30 Zahnarzt"},
        DbfRecord{' ', 'N', ' ', 1996, 4, 7, "Ostereier; Kakao, \"heiß\" \\o/"_cp},
        DbfRecord{' ', 'N', ' ', 1996, 12, 24, "ÄÖÜäöüß ÄÖÜäöüß ÄÖÜäöüß ÄÖÜäö"_cp},
        DbfRecord{' ', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub"},
        DbfRecord{' ', 'L', ' ', 1996, 12, 20, "bis 10.01 Ski"},
        DbfRecord{' ', 'A', ' ', 200, 1, 5, "Steuer"},
        DbfRecord{' ', 'A', ' ', 100, 12, 1, "Rasen mähen"_cp},
        DbfRecord{'*', 'N', ' ', 1997, 5, 8, "gelöscht"_cp},
        DbfRecord{'*', 'G', 'J', 1960, 2, 2, "gelöscht mit J"_cp},
        DbfRecord{'*', 'A', ' ', 300, 1, 1, "erledigt"},
        DbfRecord{' ', 'X', ' ', 1996, 4, 7, "unbekannt"},
    };
}

// One line of ics_reader, taken apart. Dates are ISO strings, so the year is the first four
// characters, and end is the day after the last one, as iCalendar counts. For a VTODO, start holds
// the X-VELMORA-TASK-DAY text instead of a date, and the fields behind it stay empty or 0.
struct Event {
    std::string kind, uid, summary, categories, start, end, rule, dates;
    int easter_offset = 0, weekday = 0;
};

std::vector<Event> read_calendar(const TempDir& scratch, const std::string& ics) {
    std::vector<Event> events;
    for (const std::string& line : lines_of(run_python(scratch, ics_reader, ics))) {
        std::vector<std::string> f = fields_of(line);
        Event e;
        e.kind = f[0], e.uid = f[1], e.summary = f[2], e.categories = f[3];
        // A VTODO line has five fields and a VEVENT line ten, so the kind must be known before
        // anything behind the categories is touched. Using at() makes a line that is too short
        // throw instead of reading past the end.
        if (e.kind == "VTODO") {
            e.start = f.at(4);
        } else {
            e.start = f.at(4), e.end = f.at(5), e.rule = f.at(6), e.dates = f.at(7);
            e.easter_offset = std::stoi(f.at(8)), e.weekday = std::stoi(f.at(9));
        }
        events.push_back(e);
    }
    return events;
}

// DTSTAMP carries the time of writing, so two exports of the same diary may differ in it. With
// those lines dropped, what remains can be compared as text.
std::string without_stamps(const std::string& ics) {
    std::string out;
    for (const std::string& line : lines_of(ics))
        if (line.rfind("DTSTAMP:", 0) != 0) out += line + "\n";
    return out;
}

void skip_without_readers() {
    if (!python_has("icalendar") || !python_has("dateutil") || !python_has("dbf"))
        GTEST_SKIP() << "python3-icalendar or python3-dbf is missing (tools/ensure-packages.sh installs them)";
}

// One export over all 500 years is checked from several sides: the counts it reports, each entry
// as an independent reader sees it, the UIDs, and a second export to standard output. The later
// parts use the same diary to try refused targets, "-" as target and a file size limit, so the
// table must still be unchanged when they start.
TEST(IcsExport, EveryKeptEntryAtItsDatesAndNoneOfTheDeleted) {
    skip_without_readers();
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), fixture_diary());
    const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));

    AdminRun r = admin("export-ics " + dir.path() + " " + dir.file("diary.ics") + " --years 1700-2199");
    ASSERT_EQ(r.status, 0) << r.out;
    // The number of events follows from the fixture: of the 11 kept entries that are not tasks,
    // nine become one event each and the two movable holidays one for each of the 500 years, 9 + 2
    // * 500 = 1009.
    EXPECT_NE(r.out.find("wrote 13 entries as 1009 events and 2 tasks to " + dir.file("diary.ics")), std::string::npos)
        << r.out;
    // The one record counted here is that of kind X. The three deleted ones are not part of this
    // number.
    EXPECT_NE(r.out.find("left out 1 record that VelMora keeps in the file but does not show"), std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before) << "the export only reads";

    const std::vector<Event> events = read_calendar(dir, dir.file("diary.ics"));
    std::map<std::string, std::vector<Event>> by_summary;
    // Grouping by text is needed because a movable holiday comes as 500 events with the same
    // summary. Note that operator[] adds an empty list for a name it does not find, so a missing
    // entry shows up below as a size of 0.
    for (const Event& e : events) by_summary[e.summary].push_back(e);

    // Single events: kind, categories, first day, day after the last, the
    // yearly rule and its dates in 1996..2000.
    struct Expect {
        const char* summary;
        const char* categories;
        const char* start;
        const char* end;
        const char* rule;
        const char* dates;
    };
    // Ends are exclusive: "bis 15.08 Urlaub" ends on 1995-08-16, and "bis 10.01 Ski", begun in
    // December 1996, on 1997-01-11. 1700 was no leap year, so the holiday of 29 February starts in
    // 1704, and a plain yearly rule gives it in leap years only. The birthday of 29 February uses
    // the last day of February instead, which is the 28th in 1997 to 1999.
    const Expect singles[] = {
        {"Heiligabend", "Feiertag", "1700-12-24", "1700-12-25", "FREQ=YEARLY",
         "1996-12-24 1997-12-24 1998-12-24 1999-12-24 2000-12-24"},
        {"Schalttag", "Feiertag", "1704-02-29", "1704-03-01", "FREQ=YEARLY", "1996-02-29 2000-02-29"},
        {"Oma", "Geburtstag", "1950-03-12", "1950-03-13", "FREQ=YEARLY",
         "1996-03-12 1997-03-12 1998-03-12 1999-03-12 2000-03-12"},
        {"Schaltkind", "Geburtstag", "1996-02-29", "1996-03-01", "FREQ=YEARLY;BYMONTHDAY=-1;BYMONTH=2",
         "1996-02-29 1997-02-28 1998-02-28 1999-02-28 2000-02-29"},
        {"14:30 Zahnarzt", "Notiz", "1997-05-07", "1997-05-08", "", ""},
        {"Ostereier; Kakao, \"heiß\" \\o/", "Notiz", "1996-04-07", "1996-04-08", "", ""},
        {"ÄÖÜäöüß ÄÖÜäöüß ÄÖÜäöüß ÄÖÜäö", "Notiz", "1996-12-24", "1996-12-25", "", ""},
        {"bis 15.08 Urlaub", "Langzeit", "1995-08-01", "1995-08-16", "", ""},
        {"bis 10.01 Ski", "Langzeit", "1996-12-20", "1997-01-11", "", ""},
    };
    for (const Expect& x : singles) {
        // This must be an ASSERT, since the next line takes the first element.
        ASSERT_EQ(by_summary[x.summary].size(), 1u) << x.summary;
        const Event& e = by_summary[x.summary][0];
        EXPECT_EQ(e.kind, "VEVENT") << x.summary;
        EXPECT_EQ(e.categories, x.categories) << x.summary;
        EXPECT_EQ(e.start, x.start) << x.summary;
        EXPECT_EQ(e.end, x.end) << x.summary;
        EXPECT_EQ(e.rule, x.rule) << x.summary;
        EXPECT_EQ(e.dates, x.dates) << x.summary;
    }

    // Movable holidays: one event a year, 1700..2199, on the day its rule
    // gives there, by the reader's own Easter and weekdays.
    for (const char* name : {"Ostersonntag", "Buß- und Bettag"}) {
        // The years are gathered in a set so that two events in one year cannot make up for a year
        // left out.
        std::set<int> years;
        for (const Event& e : by_summary[name]) {
            years.insert(std::stoi(e.start.substr(0, 4)));
            EXPECT_EQ(e.rule, "") << name;
            EXPECT_EQ(e.categories, "Feiertag") << name;
            if (std::string(name) == "Ostersonntag") {
                // The reader reports the distance in days from its own Easter Sunday, so 0 says
                // both programs agree on the date in that year.
                EXPECT_EQ(e.easter_offset, 0) << e.start;
            } else {
                // The day of prayer is the Wednesday from 16 to 22 November. Seven days in a row
                // hold exactly one Wednesday, so weekday and range together fix the date without a
                // table of years.
                const int day = std::stoi(e.start.substr(8, 2));
                EXPECT_EQ(e.weekday, 3) << e.start;
                EXPECT_TRUE(e.start.substr(5, 2) == "11" && day >= 16 && day <= 22) << e.start;
            }
        }
        // 500 events, 500 different years, the first 1700 and the last 2199: together these leave
        // room for neither a gap nor a double.
        EXPECT_EQ(by_summary[name].size(), 500u) << name;
        EXPECT_EQ(years.size(), 500u) << name;
        EXPECT_EQ(*years.begin(), 1700) << name;
        EXPECT_EQ(*years.rbegin(), 2199) << name;
    }

    // Tasks in the order of the todo list, with the day they were entered.
    std::vector<std::string> tasks;
    for (const Event& e : events)
        if (e.kind == "VTODO") tasks.push_back(e.summary + " " + e.start + " " + e.categories);
    EXPECT_EQ(tasks, (std::vector<std::string>{"Rasen mähen 1.12 Aufgabe", "Steuer 5.1 Aufgabe"}));

    // count() is used here because operator[] would create the very key whose absence is being
    // checked.
    for (const char* gone : {"gelöscht", "gelöscht mit J", "erledigt", "unbekannt"})
        EXPECT_EQ(by_summary.count(gone), 0u) << gone;
    // The total catches events with a summary that none of the checks above asks for.
    EXPECT_EQ(events.size(), 1009u + 2u);

    // Every UID is its own, and the same entry keeps its UID in the next
    // export; standard output carries the same calendar.
    std::set<std::string> uids;
    // Summary and start together make the key, since the 500 events of a movable holiday share
    // their summary.
    std::map<std::string, std::string> uid_of;
    for (const Event& e : events) {
        uids.insert(e.uid);
        uid_of[e.summary + e.start] = e.uid;
    }
    EXPECT_EQ(uids.size(), events.size());
    int status = -1;
    // Without a file name the calendar goes to standard output. Standard error is dropped here,
    // not joined as in admin(), because the reports would otherwise end up between the lines of
    // the calendar.
    const std::string out =
        run_command(std::string(VELMORA_ADMIN) + " export-ics --years 1700-2199 " + dir.path() + " 2>/dev/null", &status);
    ASSERT_EQ(status, 0);
    const std::vector<uint8_t> file = read_file(dir.file("diary.ics"));
    // Both texts pass through the same splitting and joining, so only the stamps are taken out of
    // the comparison.
    EXPECT_EQ(without_stamps(out), without_stamps(std::string(file.begin(), file.end())));
    write_file(dir.file("again.ics"), std::vector<uint8_t>(out.begin(), out.end()));
    for (const Event& e : read_calendar(dir, dir.file("again.ics")))
        EXPECT_EQ(uid_of[e.summary + e.start], e.uid) << e.summary << " " << e.start;

    // Entries without a day VelMora shows are named, and the rest goes out.
    TempDir odd;
    // 31 April does not exist, and 1650 lies before the first year shown. The valid third record
    // proves that the bad ones are left out singly and do not end the export.
    write_dbf(odd.file("velmora.dbf"), {DbfRecord{' ', 'N', ' ', 1997, 4, 31, "kein Tag"},
                                        DbfRecord{' ', 'G', ' ', 1650, 1, 1, "Alt"},
                                        DbfRecord{' ', 'N', ' ', 1997, 4, 30, "Walpurgis"}});
    r = admin("export-ics " + odd.path() + " " + odd.file("odd.ics"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("left out Notiz 31.4.1997 \"kein Tag\": no such day"), std::string::npos) << r.out;
    EXPECT_NE(r.out.find("left out Geburtstag 1.1.1650 \"Alt\": its year lies outside 1700..2199"), std::string::npos)
        << r.out;
    const std::vector<Event> rest = read_calendar(dir, odd.file("odd.ics"));
    ASSERT_EQ(rest.size(), 1u);
    EXPECT_EQ(rest[0].summary + " " + rest[0].start, "Walpurgis 1997-04-30");

    // Never over the diary's own files, nor over those of another diary.
    TempDir other;
    write_dbf(other.file("velmora.dbf"), fixture_diary());
    const std::vector<uint8_t> other_before = read_file(other.file("velmora.dbf"));
    // The link has a harmless name but leads to the other diary's table, so a check of the file
    // name alone would let the export write over it.
    ASSERT_EQ(symlink(other.file("velmora.dbf").c_str(), other.file("calendar.ics").c_str()), 0);
    // The four targets are this diary's own table, the table of another diary, a data file that
    // does not exist yet, and the link. As velmora.bin is missing, its refusal must come from the
    // name, and the check further down makes sure that it was not created on the way.
    for (const std::string& target : {dir.file("velmora.dbf"), other.file("velmora.dbf"), other.file("velmora.bin"),
                                      other.file("calendar.ics")}) {
        r = admin("export-ics " + dir.path() + " " + target);
        EXPECT_EQ(r.status, 1) << target;
        EXPECT_NE(r.out.find("is a data file of VelMora"), std::string::npos) << r.out;
    }
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
    EXPECT_EQ(read_file(other.file("velmora.dbf")), other_before);
    EXPECT_FALSE(file_exists(other.file("velmora.bin")));

    // "-" is standard output.
    int dash_status = -1;
    const std::string dash =
        run_command(std::string(VELMORA_ADMIN) + " export-ics " + dir.path() + " - 2>/dev/null", &dash_status);
    EXPECT_EQ(dash_status, 0);
    // rfind with position 0 tests for a beginning without searching the rest. Nothing may stand
    // ahead of the calendar's first line.
    EXPECT_EQ(dash.rfind("BEGIN:VCALENDAR", 0), 0u);
    // The name is relative, so this looks in the directory the test runs in, where a "-" taken for
    // a file name would have landed.
    EXPECT_FALSE(file_exists("-"));

    // A file that does not fit under the size limit is reported, and no part
    // of it stays behind.
    TempDir limited;
    // ulimit -f counts in blocks, so 8 allows no more than a few KiB. The calendar has to be
    // larger than that for this step to test anything, which matters if the fixture is ever
    // shortened.
    r = admin("export-ics " + dir.path() + " " + limited.file("diary.ics"), "Europe/Berlin", "ulimit -f 8; ");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_NE(r.out.find(limited.file("diary.ics")), std::string::npos) << r.out;
    // The directory was empty before, so an empty listing rules out a half-written calendar as
    // well as a leftover temporary file.
    EXPECT_EQ(files_in(limited.path()), std::vector<std::string>{});
}

// The rows of the simulated screen are counted from 1 to 25. Joining them lets a test search the
// whole screen and print it when it fails.
std::string screen_text(const SimScreen& screen) {
    std::string all;
    for (int row = 1; row <= 25; ++row) all += screen.text(row) + "\n";
    return all;
}

// The entries go out as a calendar and come back into a second diary, where they must equal the
// source in kind, date, text and holiday code. A second import of the same file then has to change
// nothing. Finally the program itself is run on the imported table.
TEST(IcsRoundTrip, ExportThenImportIntoAnEmptyDiaryGivesBackTheSameEntries) {
    skip_without_readers();
    TempDir from, into;
    write_dbf(from.file("velmora.dbf"), fixture_diary());
    ASSERT_EQ(admin("export-ics " + from.path() + " " + from.file("diary.ics")).status, 0);
    // The empty diary holds one record of a kind VelMora does not know.
    write_dbf(into.file("velmora.dbf"), {DbfRecord{' ', 'X', ' ', 2001, 1, 1, "fremd"}});

    AdminRun r = admin("import-ics " + into.path() + " " + from.file("diary.ics"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("added 13 entries to " + into.file("velmora.dbf") + ", skipped 0"), std::string::npos)
        << r.out;
    std::vector<std::string> expected;
    // What should arrive is computed from the source table: the rows without a deletion mark and
    // not of kind X. This includes the tasks with their place and day of entry, and the two
    // movable holidays as one record each with their code, not one per year.
    for (const std::string& line : records_of(from.file("velmora.dbf")))
        if (line[0] == ' ' && line[1] != 'X') expected.push_back(line);
    // The record of the unknown kind was there before the import and must come through it
    // unharmed.
    expected.push_back(" X|2001|1|1|fremd|0");
    // Both sides are sorted, so the order of the records in the table is not part of what is
    // tested.
    EXPECT_EQ(sorted(records_of(into.file("velmora.dbf"))), sorted(expected));

    // A second import finds every entry in the diary and writes nothing.
    const std::vector<uint8_t> imported = read_file(into.file("velmora.dbf"));
    r = admin("import-ics " + into.path() + " " + from.file("diary.ics"));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("skipped \"14:30 Zahnarzt\" of 7.5.1997: already in the diary"), std::string::npos) << r.out;
    // All 13 entries are skipped this time. The table is compared byte by byte and the directory
    // listed as well, so a rewrite with the same records or a leftover helper file would also be
    // noticed.
    EXPECT_NE(r.out.find("nothing added; " + into.file("velmora.dbf") + " was left as it was (13 skipped)"),
              std::string::npos)
        << r.out;
    EXPECT_EQ(read_file(into.file("velmora.dbf")), imported);
    EXPECT_EQ(files_in(into.path()), std::vector<std::string>{"velmora.dbf"});

    // The program shows them: the note on its sheet, the tasks in order.
    make_program_dir(into.path());
    SimRun run = run_sim(into.path(), "screen\nkey t\nscreen\n", {.now = "1997-05-07 12:00:00"});
    ASSERT_EQ(run.screens.size(), 2u) << run.output;
    EXPECT_NE(screen_text(run.screens[0]).find("▌ 14:30 Zahnarzt"), std::string::npos) << screen_text(run.screens[0]);
    const std::string todo = screen_text(run.screens[1]);
    ASSERT_NE(todo.find("Rasen mähen"), std::string::npos) << todo;
    EXPECT_LT(todo.find("Rasen mähen"), todo.find("Steuer")) << todo;
}

// A text may begin with blanks: such an entry goes out, and an import of
// the file finds it again as the same entry.
TEST(IcsRoundTrip, AnEntryWhoseTextBeginsWithBlanksIsNotAddedTwice) {
    skip_without_readers();
    TempDir from;
    write_dbf(from.file("velmora.dbf"), {DbfRecord{' ', 'N', ' ', 1996, 4, 10, "  Eingerückt"_cp},
                                         DbfRecord{' ', 'A', ' ', 100, 4, 10, " Aufgabe"}});
    ASSERT_EQ(admin("export-ics " + from.path() + " " + from.file("diary.ics")).status, 0);
    const std::vector<uint8_t> before = read_file(from.file("velmora.dbf"));
    // The diary's own export is read back into the same diary. The note begins with two blanks and
    // the task with one, and both must still be recognised as present.
    AdminRun r = admin("import-ics " + from.path() + " " + from.file("diary.ics"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("nothing added"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(from.file("velmora.dbf")), before);
}

// A calendar of another program, one event or task for every way such a
// thing comes, and what the diary makes of each. ("Café" is written with a
// combining accent, as some programs write it.)
const char* const foreign_calendar = R"(BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Another calendar//EN
BEGIN:VTIMEZONE
TZID:Eastern Standard Time
BEGIN:STANDARD
DTSTART:16011104T020000
RRULE:FREQ=YEARLY;BYDAY=1SU;BYMONTH=11
TZOFFSETFROM:-0400
TZOFFSETTO:-0500
END:STANDARD
BEGIN:DAYLIGHT
DTSTART:16010311T020000
RRULE:FREQ=YEARLY;BYDAY=2SU;BYMONTH=3
TZOFFSETFROM:-0500
TZOFFSETTO:-0400
END:DAYLIGHT
END:VTIMEZONE
BEGIN:VEVENT
UID:timed-in-a-zone-of-the-file
DTSTART;TZID=Eastern Standard Time:20240511T083000
SUMMARY:Telefonat New York
END:VEVENT
BEGIN:VEVENT
UID:timed-in-a-zone
DTSTART;TZID=Europe/Berlin:20240507T143000
DTEND;TZID=Europe/Berlin:20240507T153000
SUMMARY:Zahnarzt Dr. Müller
END:VEVENT
BEGIN:VEVENT
UID:timed-in-utc
DTSTART:20240508T123000Z
SUMMARY:Anruf UTC
END:VEVENT
BEGIN:VEVENT
UID:floating
DTSTART:20240509T080000
SUMMARY:Frühstück
END:VEVENT
BEGIN:VEVENT
UID:all-day
DTSTART;VALUE=DATE:20240510
SUMMARY:Muttertag vorbereiten
END:VEVENT
BEGIN:VEVENT
UID:several-days
DTSTART;VALUE=DATE:20240801
DTEND;VALUE=DATE:20240816
SUMMARY:Urlaub Ostsee
END:VEVENT
BEGIN:VEVENT
UID:across-the-new-year
DTSTART;VALUE=DATE:20241228
DTEND;VALUE=DATE:20250103
SUMMARY:Skiurlaub in Südtirol
END:VEVENT
BEGIN:VEVENT
UID:timed-over-days
DTSTART:20240916T090000
DTEND:20240918T170000
SUMMARY:Messe
END:VEVENT
BEGIN:VEVENT
UID:timed-past-midnight
DTSTART:20240920T220000
DTEND:20240921T020000
SUMMARY:Party
END:VEVENT
BEGIN:VEVENT
UID:by-duration
DTSTART;VALUE=DATE:20240610
DURATION:P3D
SUMMARY:Konferenz
END:VEVENT
BEGIN:VEVENT
UID:longer-than-a-year
DTSTART;VALUE=DATE:20240101
DTEND;VALUE=DATE:20250301
SUMMARY:Sabbatjahr
END:VEVENT
BEGIN:VEVENT
UID:a-whole-leap-year
DTSTART;VALUE=DATE:20280101
DTEND;VALUE=DATE:20290101
SUMMARY:Jahresprojekt
END:VEVENT
BEGIN:VEVENT
UID:a-year-and-a-day
DTSTART;VALUE=DATE:20230901
DTEND;VALUE=DATE:20240902
SUMMARY:Auslandsjahr
END:VEVENT
BEGIN:VEVENT
UID:ends-on-29-february
DTSTART;VALUE=DATE:20231201
DTEND;VALUE=DATE:20240301
SUMMARY:Winterkur
END:VEVENT
BEGIN:VEVENT
UID:overlapping
DTSTART;VALUE=DATE:20240705
DTEND;VALUE=DATE:20240713
SUMMARY:Wandern
END:VEVENT
BEGIN:VEVENT
UID:yearly
DTSTART;VALUE=DATE:19800315
RRULE:FREQ=YEARLY
SUMMARY:Anna
END:VEVENT
BEGIN:VEVENT
UID:yearly-holiday
DTSTART;VALUE=DATE:20000101
RRULE:FREQ=YEARLY
CATEGORIES:Holidays,Public
SUMMARY:Neujahr
END:VEVENT
BEGIN:VEVENT
UID:yearly-last-of-february
DTSTART;VALUE=DATE:20000229
RRULE:FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1
SUMMARY:Leo
END:VEVENT
BEGIN:VEVENT
UID:weekly
DTSTART:20240108T090000
RRULE:FREQ=WEEKLY;BYDAY=MO
SUMMARY:Team
END:VEVENT
BEGIN:VEVENT
UID:second-sunday-of-may
DTSTART;VALUE=DATE:20240512
RRULE:FREQ=YEARLY;BYMONTH=5;BYDAY=2SU
SUMMARY:Muttertag
END:VEVENT
BEGIN:VEVENT
UID:weekly
RECURRENCE-ID:20240115T090000
DTSTART:20240115T100000
SUMMARY:Team später
END:VEVENT
BEGIN:VEVENT
UID:three-times
DTSTART:20240108T090000
RRULE:FREQ=DAILY;COUNT=3
SUMMARY:Kur
END:VEVENT
BEGIN:VEVENT
UID:daily-whole-days
DTSTART;VALUE=DATE:20241014
RRULE:FREQ=DAILY;UNTIL=20241018
SUMMARY:Herbstferien
END:VEVENT
BEGIN:VEVENT
UID:easter-mondays
DTSTART;VALUE=DATE:20240401
RDATE;VALUE=DATE:20250421,20260406
SUMMARY:Ostermontag
END:VEVENT
BEGIN:VEVENT
UID:day-of-prayer
DTSTART;VALUE=DATE:20241120
RRULE:FREQ=YEARLY;BYMONTH=11;BYDAY=WE;BYMONTHDAY=16,17,18,19,20,21,22
SUMMARY:Buß- und Bettag
END:VEVENT
BEGIN:VEVENT
UID:whit-monday-2024
DTSTART;VALUE=DATE:20240520
CATEGORIES:Feiertag
SUMMARY:Pfingstmontag
END:VEVENT
BEGIN:VEVENT
UID:whit-monday-2025
DTSTART;VALUE=DATE:20250609
CATEGORIES:Feiertag
SUMMARY:Pfingstmontag
END:VEVENT
BEGIN:VEVENT
UID:may-day-2024
DTSTART;VALUE=DATE:20240501
CATEGORIES:FEIERTAG
SUMMARY:Tag der Arbeit
END:VEVENT
BEGIN:VEVENT
UID:may-day-2025
DTSTART;VALUE=DATE:20250501
CATEGORIES:FEIERTAG
SUMMARY:Tag der Arbeit
END:VEVENT
BEGIN:VEVENT
UID:closing-2023
DTSTART;VALUE=DATE:20231229
SUMMARY:Jahresabschluss
END:VEVENT
BEGIN:VEVENT
UID:closing-2024
DTSTART;VALUE=DATE:20241230
SUMMARY:Jahresabschluss
END:VEVENT
BEGIN:VEVENT
UID:cancelled
DTSTART;VALUE=DATE:20240611
STATUS:CANCELLED
SUMMARY:Abgesagt
END:VEVENT
BEGIN:VEVENT
UID:long-text
DTSTART;VALUE=DATE:20240601
SUMMARY:Ein sehr langer Titel für eine Notiz mit viel Text
END:VEVENT
BEGIN:VEVENT
UID:long-birthday
DTSTART;VALUE=DATE:19700704
RRULE:FREQ=YEARLY
SUMMARY:Großtante Hildegard von Bingen
END:VEVENT
BEGIN:VEVENT
UID:long-range
DTSTART;VALUE=DATE:20240902
DTEND;VALUE=DATE:20240906
SUMMARY:Fortbildung Tabellenkalkulation für Fortgeschrittene
END:VEVENT
BEGIN:VEVENT
UID:odd-characters
DTSTART;VALUE=DATE:20240602
SUMMARY:Geburtstag 🎂 – Café „Zur Linde“
END:VEVENT
BEGIN:VEVENT
UID:two-lines
DTSTART;VALUE=DATE:20240607
SUMMARY:Zeile eins\nZeile zwei
END:VEVENT
BEGIN:VEVENT
UID:in-the-diary
DTSTART;VALUE=DATE:20240603
SUMMARY:Schon da
END:VEVENT
BEGIN:VEVENT
UID:deleted-in-the-diary
DTSTART;VALUE=DATE:20240604
SUMMARY:Gelöscht
END:VEVENT
BEGIN:VEVENT
UID:twice-1
DTSTART;VALUE=DATE:20240605
SUMMARY:Doppelt
END:VEVENT
BEGIN:VEVENT
UID:twice-2
DTSTART;VALUE=DATE:20240605
SUMMARY:Doppelt
END:VEVENT
BEGIN:VEVENT
UID:no-text
DTSTART;VALUE=DATE:20240606
END:VEVENT
BEGIN:VTODO
UID:task
SUMMARY:Steuererklärung
PRIORITY:1
END:VTODO
BEGIN:VTODO
UID:task-done
SUMMARY:Fenster putzen
STATUS:COMPLETED
COMPLETED:20240101T100000Z
END:VTODO
BEGIN:VTODO
UID:task-cancelled
SUMMARY:Keller
STATUS:CANCELLED
END:VTODO
BEGIN:VJOURNAL
UID:journal
DTSTART;VALUE=DATE:20240101
SUMMARY:Tagebuch
END:VJOURNAL
END:VCALENDAR
BEGIN:VCALENDAR
VERSION:2.0
PRODID:-//Another calendar//EN
BEGIN:VEVENT
UID:second-calendar
DTSTART;VALUE=DATE:20240615
SUMMARY:Zweiter Kalender
END:VEVENT
END:VCALENDAR
)";

// Month and day come without leading zeros and with a bar between them, such as "5|7", the same
// shape they have in a row of records_of. The bar is escaped because the shell would otherwise
// take it for a pipe. The zone is the one admin() sets, so both mean the same day.
std::string berlin_month_and_day() { return lines_of(run_command("TZ=Europe/Berlin date +%-m\\|%-d")).at(0); }

// A task of another calendar carries the day it came into the diary: today,
// read before and after the import, which may have crossed midnight. Tasks
// of the day before are given the day after.
std::vector<std::string> tasks_of_one_day(std::vector<std::string> records, const std::string& before,
                                          const std::string& after) {
    // If the import ran before midnight and the second reading after it, a row "
    // A|200|5|7|Steuererklärung|0" becomes " A|200|5|8|Steuererklärung|0" and matches the expected
    // one. The bars on both sides keep "1|2" from matching inside "11|2" or "1|23"; they are the 2
    // added to the length. With equal days nothing changes.
    for (std::string& line : records)
        if (line.rfind(" A|", 0) == 0 && line.find("|" + before + "|") != std::string::npos)
            line.replace(line.find("|" + before + "|"), before.size() + 2, "|" + after + "|");
    return records;
}

// The whole foreign calendar is imported at once into a diary prepared for it. The test then
// compares the complete table, the reason given for each skipped component and the totals.
TEST(IcsImport, EventsAndTasksOfAnotherCalendarBecomeEntries) {
    skip_without_readers();
    TempDir dir;
    // Each record provokes something: the long-term entry overlaps "Wandern", the note and the
    // deleted note match events of the calendar, and the task takes place 100, so that the
    // imported one has to go to 200.
    write_dbf(dir.file("velmora.dbf"), {
                                           DbfRecord{' ', 'L', ' ', 2024, 7, 1, "bis 10.07 Kur"},
                                           DbfRecord{' ', 'N', ' ', 2024, 6, 3, "Schon da"},
                                           DbfRecord{'*', 'N', ' ', 2024, 6, 4, "Gelöscht"_cp},
                                           DbfRecord{' ', 'A', ' ', 100, 1, 1, "Alte Aufgabe"},
                                       });
    write_file(dir.file("other.ics"),
               std::vector<uint8_t>(foreign_calendar, foreign_calendar + std::strlen(foreign_calendar)));
    const std::string day_before = berlin_month_and_day();
    AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("other.ics"));
    const std::string day_after = berlin_month_and_day();
    ASSERT_EQ(r.status, 0) << r.out;

    // 12:30 UTC is 14:30 in a Berlin summer, and so is 08:30 in New York at four hours behind UTC.
    // "Party" lasts four hours and stays a note, while "Messe" lasts 56 and becomes a range. Whit
    // Monday is 50 days after Easter, in 1700 from 11 April to 31 May. Notes and ranges keep 29
    // characters, the "bis 05.09 " in front included; a birthday keeps fewer.
    std::vector<std::string> expected = {
        " L|2024|7|1|bis 10.07 Kur|0",
        " N|2024|6|3|Schon da|0",
        "*N|2024|6|4|Gelöscht|0",
        " A|100|1|1|Alte Aufgabe|0",
        // Timed events at their start time on this machine's clock.
        " N|2024|5|7|14:30 Zahnarzt Dr. Müller|0",
        " N|2024|5|8|14:30 Anruf UTC|0",
        " N|2024|5|9|08:00 Frühstück|0",
        " N|2024|5|11|14:30 Telefonat New York|0",
        " N|2024|5|10|Muttertag vorbereiten|0",
        // Several days: the last day in front; a timed event from 24 hours.
        " L|2024|8|1|bis 15.08 Urlaub Ostsee|0",
        " L|2024|12|28|bis 02.01 Skiurlaub in Südtir|0",
        " L|2024|9|16|bis 18.09 Messe|0",
        " N|2024|9|20|22:00 Party|0",
        " L|2024|6|10|bis 12.06 Konferenz|0",
        " L|2028|1|1|bis 31.12 Jahresprojekt|0",
        // Every year: a birthday from its year, a holiday from 1700.
        " G|1980|3|15|Anna|0",
        " F|1700|1|1|Neujahr|0",
        " G|2000|2|29|Leo|0",
        // A limited repetition: an entry each; whole days in a row: one range.
        " N|2024|1|8|09:00 Kur|0",
        " N|2024|1|9|09:00 Kur|0",
        " N|2024|1|10|09:00 Kur|0",
        " L|2024|10|14|bis 18.10 Herbstferien|0",
        // The days of a movable holiday: the holiday, at its 1700 date.
        " F|1700|4|12|Ostermontag|4",
        " F|1700|11|17|Buß- und Bettag|9",
        " F|1700|5|31|Pfingstmontag|7",
        " F|1700|5|1|Tag der Arbeit|0",
        " N|2023|12|29|Jahresabschluss|0",
        " N|2024|12|30|Jahresabschluss|0",
        // Texts cut to their fields and to the code page.
        " N|2024|6|1|Ein sehr langer Titel für ein|0",
        " G|1970|7|4|Großtante Hildegard von|0",
        " L|2024|9|2|bis 05.09 Fortbildung Tabelle|0",
        " N|2024|6|2|Geburtstag ? - Café \"Zur Lind|0",
        " N|2024|6|7|Zeile eins Zeile zwei|0",
        " N|2024|6|5|Doppelt|0",
        // A second calendar in the same file.
        " N|2024|6|15|Zweiter Kalender|0",
    };
    // A task of another calendar was entered into the diary today; it goes
    // to the end of the todo list.
    expected.push_back(" A|200|" + day_after + "|Steuererklärung|0");
    EXPECT_EQ(sorted(tasks_of_one_day(records_of(dir.file("velmora.dbf")), day_before, day_after)),
              sorted(expected))
        << r.out;

    // The lengths count whole days: 1 January 2024 to 28 February 2025 is 366 + 59 = 425, and 1
    // September 2023 to 1 September 2024 is 367. "Jahresprojekt" has 366 days and is still
    // accepted, because it ends on 31 December, before the same day of the next year. The last day
    // of "Winterkur" is 29 February, as its DTEND of 1 March is exclusive.
    const std::pair<const char*, const char*> skipped[] = {
        {"\"Sabbatjahr\" of 1.1.2024", "lasts 425 days; a long-term entry ends before the same day of the next year"},
        {"\"Winterkur\" of 1.12.2023", "ends on 29 February"},
        {"\"Auslandsjahr\" of 1.9.2023", "lasts 367 days; a long-term entry ends before the same day of the next year"},
        {"\"Wandern\" of 5.7.2024", "shares days with the long-term entry \"bis 10.07 Kur\" of 1.7.2024"},
        {"\"Team\" of 8.1.2024", "repeats weekly without end"},
        {"\"Team später\" of 15.1.2024", "a changed occurrence of \"Team\" of 8.1.2024, which is skipped"},
        {"\"Muttertag\" of 12.5.2024", "repeats yearly, but on neither one day and month nor a movable holiday"},
        {"\"Abgesagt\" of 11.6.2024", "cancelled"},
        {"\"Schon da\" of 3.6.2024", "already in the diary"},
        {"\"Gelöscht\" of 4.6.2024", "already in the diary, deleted (Suchen/undo brings it back)"},
        {"\"Doppelt\" of 5.6.2024", "already in the diary"},
        {"\"\" of 6.6.2024", "has no text"},
        {"task \"Fenster putzen\"", "done"},
        {"task \"Keller\"", "cancelled"},
        {"a VJOURNAL", "neither an event nor a task"},
    };
    for (const auto& [what, why] : skipped)
        EXPECT_NE(r.out.find("skipped " + std::string(what) + ": " + why), std::string::npos) << what << "\n" << r.out;
    EXPECT_NE(r.out.find("added Langzeit 1.8.2024: bis 15.08 Urlaub Ostsee\n"), std::string::npos) << r.out;
    // The text is checked only up to "in ", so the test does not pin down what the report says
    // after it.
    EXPECT_NE(r.out.find("added Feiertag (movable; in "), std::string::npos) << r.out;
    // The 32 are entries, not events: "Kur" gives three, and the two events of "Pfingstmontag"
    // give a single one. The 15 are the components listed above, so a component skipped without
    // being listed there would break the count.
    EXPECT_NE(r.out.find("added 32 entries to " + dir.file("velmora.dbf") + ", skipped 15"), std::string::npos)
        << r.out;
}

std::string calendar_of(const std::string& body) {
    return "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\n" + body + "END:VCALENDAR\r\n";
}

// The date is written as YYYYMMDD. Without a DTEND in the additional lines the event covers that
// one day. Those lines must bring their own line ends, and they stand before the summary, which
// moves it down.
std::string all_day(const std::string& date, const std::string& summary, const std::string& more = "") {
    return "BEGIN:VEVENT\r\nDTSTART;VALUE=DATE:" + date + "\r\n" + more + "SUMMARY:" + summary + "\r\nEND:VEVENT\r\n";
}

std::string task(const std::string& summary) { return "BEGIN:VTODO\r\nSUMMARY:" + summary + "\r\nEND:VTODO\r\n"; }

// The bytes are copied by length, so a text with zero bytes in it, such as a dBASE table, is
// written whole.
void write_text(const std::string& path, const std::string& text) {
    write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
}

// An import fills the diary up to its limits and no further: the table's
// 2000 entries, the 15 lines of a day's sheet (in every year a birthday
// shows in), the 15 tasks of the todo list.
TEST(IcsImport, NeverPassesTheLimitsOfTheDiary) {
    skip_without_readers();
    std::vector<DbfRecord> many;
    // Days run from 1 to 28, the month moves on after 28 records and the year after 336, so the
    // dates exist in every month and no two records share one. Record 1998, the last, falls on 11
    // December 2005. That leaves the table one entry short of its 2000 without filling a single
    // sheet.
    for (int i = 0; i < 1999; ++i)
        many.push_back(
            DbfRecord{' ', 'N', ' ', 2000 + i / 336, 1 + i / 28 % 12, 1 + i % 28, "Notiz " + std::to_string(i)});
    std::vector<DbfRecord> busy_day;
    for (int i = 0; i < 13; ++i)
        busy_day.push_back(DbfRecord{' ', 'N', ' ', 2024, 3, 3, "Termin " + std::to_string(i)});
    // The birthday shows on 3 March of each year from 1990 on, so with the 13 notes the sheet of
    // 2024 holds 14 lines and has room for one more.
    busy_day.push_back(DbfRecord{' ', 'G', ' ', 1990, 3, 3, "Tim"});
    std::vector<DbfRecord> busy_list;
    // The places run from 100 to 1400, which makes 14 tasks, one short of a full list.
    for (int i = 0; i < 14; ++i)
        busy_list.push_back(DbfRecord{' ', 'A', ' ', 100 * (i + 1), 1, 1, "Aufgabe " + std::to_string(i)});

    struct Case {
        // added is the number of records by which the table must grow, and says holds whole ends
        // of lines of the report.
        const char* what;
        std::vector<DbfRecord> diary;
        std::string body;
        int added;
        std::vector<std::string> says;
    };
    // "Zwilling" is born in 1985, but the birthday would also show on the full sheet of 2024, so
    // it is refused; the sheet of 2025 has only the birthday of 1990 and takes a note. "Monatlich"
    // keeps 1 November and 1 December 2199 and loses the dates in 2200. "Lang" asks for 5000 days
    // and is skipped as a whole, not cut off at the limit.
    const Case cases[] = {
        {"a full table",
         many,
         all_day("20300101", "Eins") + all_day("20300102", "Zwei") + all_day("20300103", "Drei"),
         1,
         {"added Notiz 1.1.2030: Eins", "skipped \"Zwei\" of 2.1.2030: the diary is full (2000 entries)",
          "skipped \"Drei\" of 3.1.2030: the diary is full (2000 entries)"}},
        {"a full sheet",
         busy_day,
         all_day("20240303", "Noch eine") + all_day("20240303", "Zu viel") +
             all_day("19850303", "Zwilling", "RRULE:FREQ=YEARLY\r\n") + all_day("20250303", "Anderes Jahr"),
         2,
         {"added Notiz 3.3.2024: Noch eine",
          "skipped \"Zu viel\" of 3.3.2024: the sheet of 3.3.2024 is full (15 entries)",
          "skipped \"Zwilling\" of 3.3.1985: the sheet of 3.3.2024 is full (15 entries)",
          "added Notiz 3.3.2025: Anderes Jahr"}},
        {"a full todo list",
         busy_list,
         task("Letzte") + task("Eine zu viel"),
         1,
         {"added Aufgabe: Letzte", "skipped task \"Eine zu viel\": the todo list is full (15 tasks)"}},
        {"the years VelMora shows",
         {},
         all_day("21991101", "Monatlich", "RRULE:FREQ=MONTHLY;UNTIL=22000301\r\n") +
             all_day("20240101", "Lang", "RRULE:FREQ=DAILY;COUNT=5000\r\n"),
         2,
         {"skipped the repetitions of \"Monatlich\" of 1.11.2199 after 31.12.2199: VelMora shows the years "
          "1700..2199 only",
          "added Notiz 1.11.2199: Monatlich", "added Notiz 1.12.2199: Monatlich",
          "skipped \"Lang\" of 1.1.2024: repeats more often than the diary has room for"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_dbf(dir.file("velmora.dbf"), c.diary);
        write_text(dir.file("in.ics"), calendar_of(c.body));
        AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("in.ics"));
        EXPECT_EQ(r.status, 0) << c.what << "\n" << r.out;
        // The newline is part of the search, so a message with something more behind it does not
        // match.
        for (const std::string& line : c.says)
            EXPECT_NE(r.out.find(line + "\n"), std::string::npos) << c.what << ": " << line << "\n" << r.out;
        // The record count is compared as well, so an entry that was added without a report would
        // be found.
        EXPECT_EQ(records_of(dir.file("velmora.dbf")).size(), c.diary.size() + c.added) << c.what;
    }
}

// A file that is not iCalendar, or a broken one, is refused with the
// reason, and the diary stays byte for byte as it was, even when the file
// began with events that were sound.
TEST(IcsImport, BadInputIsRefusedAndChangesNothing) {
    // This event is sound and stands ahead of the broken part in most of the cases below. An
    // import that wrote as it read would already have added it when it meets the error.
    const std::string good = all_day("20240507", "Gut");
    auto in_calendar = [&](const std::string& body) { return calendar_of(good + body); };
    const std::vector<uint8_t> table = dbf_bytes({DbfRecord{' ', 'N', ' ', 1997, 5, 7, "Zahnarzt"}});
    struct Case {
        const char* what;
        std::string content;
        const char* says;
    };
    const Case cases[] = {
        {"empty", "", "is not an iCalendar file: it is empty"},
        {"plain text", "Einkaufsliste\nBrot\n", "is not an iCalendar file: it does not begin with BEGIN:VCALENDAR"},
        {"a dBASE table", std::string(table.begin(), table.end()), "is not an iCalendar file"},
        {"cut off", "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nBEGIN:VEVENT\r\nDTSTART:20240101\r\n",
         "is broken: it ends inside VEVENT (the file is cut off)"},
        {"the END of another component", "BEGIN:VCALENDAR\r\nBEGIN:VEVENT\r\nDTSTART:20240101\r\nEND:VTODO\r\n",
         "is broken: line 4: END:VTODO where END:VEVENT belongs"},
        {"a line of no property", in_calendar("BEGIN:VEVENT\r\nHallo\r\nEND:VEVENT\r\n"),
         "is broken: line 9: not a property or a BEGIN or END line"},
        {"not UTF-8", in_calendar(all_day("20240508", "Caf\xE9")), "is broken: line 10 is not UTF-8"},
        {"a control character",
         in_calendar(all_day("20240508",
                             "A\x01"
                             "B")),
         "is broken: line 10 holds a control character"},
        {"something after the calendar", calendar_of(good) + good, "is broken: line 9: outside every VCALENDAR"},
    };
    for (const Case& c : cases) {
        // The input lies in a directory of its own, so the listing of the diary's directory must
        // show the table and nothing else.
        TempDir dir, files;
        write_file(dir.file("velmora.dbf"), table);
        write_text(files.file("in.ics"), c.content);
        AdminRun r = admin("import-ics " + dir.path() + " " + files.file("in.ics"));
        EXPECT_EQ(r.status, 1) << c.what << "\n" << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.what << "\n" << r.out;
        // No entry may be reported as added either, not even the good one read before the error.
        EXPECT_EQ(r.out.find("added"), std::string::npos) << c.what << "\n" << r.out;
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), table) << c.what;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"velmora.dbf"}) << c.what;
    }

    // What is no file to read, and a diary that cannot be read, say so and
    // never hang.
    struct Place {
        const char* what;
        // A plain function pointer is enough, because the lambdas capture nothing and get the
        // diary's directory and the path of the input as arguments.
        void (*make)(const TempDir& dir, const std::string& file);
        const char* says;
    };
    // Opening a FIFO that nobody writes to would normally block, and the timeout would then end
    // the run with a status other than 1. The last two cases give a sound calendar, so the refusal
    // has to come from the diary: once it is removed, once it is three bytes long, far less than a
    // dBASE header.
    const Place places[] = {
        {"a FIFO", [](const TempDir&, const std::string& f) { ASSERT_EQ(mkfifo(f.c_str(), 0644), 0); },
         "not a regular file"},
        {"a directory", [](const TempDir&, const std::string& f) { ASSERT_EQ(mkdir(f.c_str(), 0755), 0); },
         "Is a directory"},
        {"no file", [](const TempDir&, const std::string&) {}, "No such file or directory"},
        {"no diary",
         [](const TempDir& d, const std::string& f) {
             std::remove(d.file("velmora.dbf").c_str());
             write_text(f, calendar_of(all_day("20240507", "Gut")));
         },
         "velmora.dbf does not exist; 'velmora-admin init"},
        {"a damaged diary",
         [](const TempDir& d, const std::string& f) {
             write_file(d.file("velmora.dbf"), {3, 0, 0});
             write_text(f, calendar_of(all_day("20240507", "Gut")));
         },
         "velmora.dbf is damaged (Kopf unvollständig)"},
    };
    for (const Place& p : places) {
        TempDir dir, files;
        write_file(dir.file("velmora.dbf"), table);
        // A sound table is written first because some of these functions remove or replace it. The
        // state to compare with is recorded only after this call.
        p.make(dir, files.file("in.ics"));
        const std::vector<std::string> before = files_in(dir.path());
        const std::vector<uint8_t> diary =
            file_exists(dir.file("velmora.dbf")) ? read_file(dir.file("velmora.dbf")) : std::vector<uint8_t>{};
        AdminRun r = admin("import-ics " + dir.path() + " " + files.file("in.ics"));
        EXPECT_EQ(r.status, 1) << p.what << "\n" << r.out;
        EXPECT_NE(r.out.find(p.says), std::string::npos) << p.what << "\n" << r.out;
        // In the case without a diary the listing was taken after the removal, so this also checks
        // that the import does not create a new table.
        EXPECT_EQ(files_in(dir.path()), before) << p.what;
        // An empty vector stands for a diary that was not there. The damaged one has three bytes
        // and is compared, so it must not be repaired or replaced either.
        if (!diary.empty()) {
            EXPECT_EQ(read_file(dir.file("velmora.dbf")), diary) << p.what;
        }
    }
}

// The import takes the lock VelMora holds on its directory; the export only
// reads and works beside a running VelMora.
TEST(IcsImport, RefusedWhileVelMoraRunsOnTheDirectory) {
    // The test itself plays the running VelMora by locking the directory. An import is refused, an
    // export goes through, and the same import succeeds once the lock is gone.
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), {DbfRecord{' ', 'N', ' ', 1997, 5, 7, "Zahnarzt"}});
    write_text(dir.file("in.ics"), calendar_of(all_day("20240507", "Neu")));
    const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    // flock belongs to the open file description, so a process that opens the directory for itself
    // and asks for the lock is turned away while this descriptor is open. LOCK_NB makes the test
    // fail at once, where a directory locked by somebody else would otherwise make it wait.
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    AdminRun r = admin("import-ics " + dir.path() + " " + dir.file("in.ics"));
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("VelMora is running on " + dir.path() + "; end it first"), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
    r = admin("export-ics " + dir.path() + " " + dir.file("out.ics"));
    EXPECT_EQ(r.status, 0) << r.out;
    // Closing the descriptor gives up the lock. The import that follows uses the same words and
    // files as the refused one, which shows that the lock was the only obstacle.
    close(fd);
    r = admin("import-ics " + dir.path() + " " + dir.file("in.ics"));
    EXPECT_EQ(r.status, 0) << r.out;
    EXPECT_NE(r.out.find("added Notiz 7.5.2024: Neu"), std::string::npos) << r.out;
}

// calcurse, the terminal calendar in Debian, as the peer a user would
// move entries to and from.
std::string calcurse(const TempDir& home, const std::string& words, int* status = nullptr) {
    // HOME, the working directory and the data and configuration directories all point into the
    // temporary home, so a calendar of the user who runs the tests is not touched. The zone is
    // that of admin(), which keeps the times on both sides equal.
    return run_command("cd " + home.path() + " && HOME=" + home.path() + " TZ=Europe/Berlin timeout 60 calcurse -D " +
                           home.file("data") + " -C " + home.file("conf") + " " + words + " 2>&1",
                       status);
}

bool have_calcurse() {
    int status = -1;
    run_command("command -v calcurse >/dev/null 2>&1", &status);
    return status == 0;
}

// First our export goes into calcurse and is looked up there day by day. Then calcurse reads a
// small calendar, writes it out in its own manner, and that file is imported into an empty diary
// and shown by the program. Each direction uses its own temporary home.
TEST(IcsPeer, CalcurseListsOurEntriesAndItsCalendarShowsOnOurSheets) {
    if (!have_calcurse()) GTEST_SKIP() << "calcurse is not installed (tools/ensure-packages.sh installs it)";
    skip_without_readers();
    TempDir dir, peer;
    // Both directories are made before the first call that names them.
    ASSERT_EQ(mkdir(peer.file("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(peer.file("conf").c_str(), 0755), 0);
    write_dbf(dir.file("velmora.dbf"), fixture_diary());
    ASSERT_EQ(admin("export-ics " + dir.path() + " " + dir.file("diary.ics") + " --years 1700-2199").status, 0);

    int status = -1;
    std::string out = calcurse(peer, "-i " + dir.file("diary.ics"), &status);
    ASSERT_EQ(status, 0) << out;
    // These are the counts of our own export report. The note "14:30 Zahnarzt" is among the events
    // too, as its time is only part of the text and the export gives it as a whole day.
    EXPECT_NE(out.find("0 apps / 1009 events / 2 todos / 0 skipped"), std::string::npos) << out;
    // A day of each kind, as calcurse lists it (its dates are mm/dd/yyyy).
    const std::pair<const char*, const char*> days[] = {
        {"05/07/1997", " * 14:30 Zahnarzt"}, {"04/07/1996", " * Ostereier; Kakao, \"heiß\" \\o/"},
        {"12/31/1996", " * bis 10.01 Ski"},  {"02/28/1997", " * Schaltkind"},
        {"03/31/2024", " * Ostersonntag"},   {"11/20/2024", " * Buß- und Bettag"},
    };
    // The days are chosen for more than the first date of an entry: 31 December lies inside the
    // range from 20 December to 10 January, 28 February 1997 is where the birthday of 29 February
    // falls in a common year, and the two days in 2024 are those of the movable holidays.
    for (const auto& [day, listed] : days) {
        out = calcurse(peer, std::string("-Q --from ") + day + " --days 1");
        EXPECT_NE(out.find(listed), std::string::npos) << day << "\n" << out;
    }
    // 8 May 1997 is the day of a deleted note, so its text must not have reached calcurse.
    out = calcurse(peer, "-Q --from 05/08/1997 --days 1");
    EXPECT_EQ(out.find("gelöscht"), std::string::npos) << out;
    out = calcurse(peer, "-t");
    EXPECT_NE(out.find("Rasen mähen"), std::string::npos) << out;

    // What calcurse has of another calendar, exported by calcurse, comes
    // into an empty diary and shows on the sheets.
    TempDir other;
    ASSERT_EQ(mkdir(other.file("data").c_str(), 0755), 0);
    ASSERT_EQ(mkdir(other.file("conf").c_str(), 0755), 0);
    const std::string appointment =
        "BEGIN:VEVENT\r\nDTSTART:20240507T143000\r\nDTEND:20240507T153000\r\n"
        "SUMMARY:Zahnarzt Dr. Müller\r\nEND:VEVENT\r\n";
    // One component for each way into the diary: a timed event, a range of days, a yearly event
    // and a task.
    write_text(other.file("mine.ics"),
               calendar_of(appointment + all_day("20240801", "Urlaub Ostsee", "DTEND;VALUE=DATE:20240816\r\n") +
                           all_day("19800315", "Anna", "RRULE:FREQ=YEARLY\r\n") + task("Steuererklärung")));
    out = calcurse(other, "-i " + other.file("mine.ics"), &status);
    ASSERT_EQ(status, 0) << out;
    const std::string exported = calcurse(other, "-x", &status);
    ASSERT_EQ(status, 0) << exported;
    write_text(other.file("from-calcurse.ics"), exported);

    TempDir empty;
    write_dbf(empty.file("velmora.dbf"), {});
    // The day is read on both sides of the import, as the task is entered under today's date and
    // midnight may pass in between.
    const std::string day_before = berlin_month_and_day();
    AdminRun r = admin("import-ics " + empty.path() + " " + other.file("from-calcurse.ics"));
    const std::string day_after = berlin_month_and_day();
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(sorted(tasks_of_one_day(records_of(empty.file("velmora.dbf")), day_before, day_after)),
              sorted({" N|2024|5|7|14:30 Zahnarzt Dr. Müller|0", " L|2024|8|1|bis 15.08 Urlaub Ostsee|0",
                      " G|1980|3|15|Anna|0", " A|100|" + day_after + "|Steuererklärung|0"}))
        << exported << r.out;
    make_program_dir(empty.path());
    // The clock is set to the day of the appointment, so its sheet is the one that comes up first.
    SimRun run = run_sim(empty.path(), "screen\n", {.now = "2024-05-07 12:00:00"});
    ASSERT_EQ(run.screens.size(), 1u) << run.output;
    EXPECT_NE(screen_text(run.screens[0]).find("▌ 14:30 Zahnarzt Dr. Müller"), std::string::npos)
        << screen_text(run.screens[0]);
}

}  // namespace
