// export-ics for other calendars: the window of years the movable holidays
// go out for, holidays left out on request, a full diary written piece by
// piece, and what the peers calcurse and khal make of a fresh diary's file.
// Every file is read back by python3-icalendar with dateutil.
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <map>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "platform/cp437.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

struct AdminRun {
    // Stays -1 until the command's exit status is filled in, so it cannot be mistaken for 0.
    int status = -1;
    // Standard output and standard error in one string, because the tests look for messages from
    // either.
    std::string out;
};

// The words go to the shell as they are. The fixed time zone keeps the run independent of the
// machine's, and timeout ends a hanging command with status 124, which no test here expects.
AdminRun admin(const std::string& words) {
    AdminRun r;
    r.out = run_command("TZ=Europe/Berlin timeout 120 " + std::string(VELMORA_ADMIN) + " " + words + " 2>&1",
                        &r.status);
    return r;
}

// The newline that ends the text adds no empty line, while a blank line in the middle is kept as
// one.
std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// Asks the shell itself whether it can find the command, without starting it.
bool have(const std::string& command) {
    int status = -1;
    run_command("command -v " + command + " >/dev/null 2>&1", &status);
    return status == 0;
}

// Tries the import in /usr/bin/python3, the same interpreter that read_events starts, so another
// Python in the PATH does not count.
bool python_has(const char* module) {
    int status = -1;
    run_command(std::string("/usr/bin/python3 -c 'import ") + module + "' 2>/dev/null", &status);
    return status == 0;
}

// One line a VEVENT: summary|categories|start|rule|days after Easter|ISO weekday
const char* const reader = R"(import sys
from icalendar import Calendar
from dateutil.easter import easter
cal = Calendar.from_ical(open(sys.argv[1], 'rb').read())
for c in cal.walk('VEVENT'):
    start = c.decoded('DTSTART')
    rule = c.get('RRULE')
    rule = rule.to_ical().decode() if rule is not None else ''
    print('|'.join([str(c.get('SUMMARY')), str(c.get('CATEGORIES').cats[0]), start.isoformat(), rule,
                    str((start - easter(start.year)).days), str(start.isoweekday())]))
)";

struct Event {
    // As printed by the reader; start is an ISO date and rule is empty for an event that does not
    // repeat.
    std::string summary, category, start, rule;
    // Numbers taken from the same line: the date's parts, the days after Easter of that year
    // (negative before it) and the weekday from 1 for Monday.
    int year = 0, month = 0, day = 0, easter_offset = 0, weekday = 0;
};

// Has another iCalendar implementation read the file, so the export is not judged by its own code.
// The script is written to scratch, prints one line for each event, and the lines are taken apart
// here.
std::vector<Event> read_events(const TempDir& scratch, const std::string& ics) {
    const std::string script = scratch.file(".reader.py");
    // strlen leaves out the terminating zero, which has no place in a Python source.
    write_file(script, std::vector<uint8_t>(reader, reader + std::strlen(reader)));
    int status = -1;
    const std::string out = run_command("/usr/bin/python3 " + script + " " + ics + " 2>&1", &status);
    // An EXPECT, as gtest's ASSERT macros return without a value and do not compile in a function
    // that returns one. After a failure the error text then runs into the check for six fields.
    EXPECT_EQ(status, 0) << out;
    std::vector<Event> events;
    for (const std::string& line : lines_of(out)) {
        std::vector<std::string> f;
        std::istringstream fields(line);
        // An empty rule in the middle stays as an empty field, so the positions of the later ones
        // do not shift.
        for (std::string field; std::getline(fields, field, '|');) f.push_back(field);
        // A '|' in a summary, or a line of a Python error, gives another count and is reported
        // instead of being read as an event.
        if (f.size() != 6) {
            ADD_FAILURE() << line;
            continue;
        }
        Event e{f[0], f[1], f[2], f[3]};
        // Cuts the ISO date at fixed places: "2026-05-09" gives 2026, 5 and 9, as stoi takes a
        // leading zero for a decimal digit.
        e.year = std::stoi(f[2].substr(0, 4)), e.month = std::stoi(f[2].substr(5, 2)), e.day = std::stoi(f[2].substr(8, 2));
        e.easter_offset = std::stoi(f[4]), e.weekday = std::stoi(f[5]);
        events.push_back(e);
    }
    return events;
}

int this_year() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return local.tm_year + 1900;
}

void skip_without_reader() {
    if (!python_has("icalendar") || !python_has("dateutil"))
        GTEST_SKIP() << "python3-icalendar is missing (tools/ensure-packages.sh installs it)";
}

// Both ends included. With first after last the list is empty, which the test below uses for a
// birth after the window.
std::vector<int> years_from(int first, int last) {
    std::vector<int> years;
    for (int y = first; y <= last; ++y) years.push_back(y);
    return years;
}

// Exports one diary under several windows and counts by name. An entry with a rule must give one
// plain event for each year of the window; the others must appear once, whatever the window.
TEST(IcsExportYears, MovableDatesGoOutForTheYearsAskedEverythingElseOnceAYear) {
    skip_without_reader();
    TempDir dir;
    // Fastnacht, Ostermontag and Buß- und Bettag by their rules; a child
    // born on Easter Sunday 2031 has its birthday on that rule's date.
    write_dbf(dir.file("velmora.dbf"), {
                                           DbfRecord{' ', 'F', ' ', 1700, 1, 1, "Neujahr"},
                                           DbfRecord{' ', 'F', ' ', 1700, 1, 1, "Fastnacht", 1},
                                           DbfRecord{' ', 'F', ' ', 1700, 1, 1, "Ostermontag", 4},
                                           DbfRecord{' ', 'F', ' ', 1700, 1, 1, "Buß- und Bettag"_cp, 9},
                                           DbfRecord{' ', 'G', ' ', 1950, 3, 12, "Oma"},
                                           DbfRecord{' ', 'G', ' ', 2031, 4, 13, "Osterkind", 3},
                                           DbfRecord{' ', 'N', ' ', 2027, 5, 7, "Zahnarzt"},
                                       });
    const int now = this_year();
    struct Case {
        std::string options;
        int first, last;  // the window of the movable dates
        bool holidays;
    };
    // Without --years the window runs from last year to ten years ahead, twelve years in all. 1700
    // and 2199 are the outermost years the option accepts.
    const Case cases[] = {
        {"", now - 1, now + 10, true},
        {"--years 2030-2033", 2030, 2033, true},
        {"--years 1700-2199", 1700, 2199, true},
        {"--years 2199-2199", 2199, 2199, true},
        {"--years 2000-2010", 2000, 2010, true},
        {"--no-holidays", now - 1, now + 10, false},
        {"--years 2032-2040 --no-holidays", 2032, 2040, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.options);
        const std::string ics = dir.file("out.ics");
        AdminRun r = admin("export-ics " + dir.path() + " " + ics + " " + c.options);
        ASSERT_EQ(r.status, 0) << r.out;
        std::map<std::string, std::vector<Event>> by_summary;
        const std::vector<Event> events = read_events(dir, ics);
        // Grouped by name; operator[] gives an empty list for a name that is not there, so a
        // missing event shows up as a wrong count.
        for (const Event& e : events) by_summary[e.summary].push_back(e);

        // Once, with a yearly rule, whatever the window.
        std::vector<std::string> yearly = {"Oma"};
        // With --no-holidays this one is not expected; the check of the categories further down
        // makes sure that it is really gone.
        if (c.holidays) yearly.push_back("Neujahr");
        for (const std::string& name : yearly) {
            ASSERT_EQ(by_summary[name].size(), 1u) << name;
            EXPECT_EQ(by_summary[name][0].rule, "FREQ=YEARLY") << name;
        }
        // A note for a single date is not bound to the window: it goes out even for 2000 to 2010.
        ASSERT_EQ(by_summary["Zahnarzt"].size(), 1u);
        EXPECT_EQ(by_summary["Zahnarzt"][0].start, "2027-05-07");

        // One event a year in the window, on the rule's date there by the
        // reader's own Easter and weekdays.
        struct Movable {
            const char* name;
            // The first year the entry can have an event: 2031 for the child, the year of its
            // birth.
            int first;
            // Whether --no-holidays takes the entry out; a birthday stays.
            bool holiday;
        };
        for (const Movable& m : {Movable{"Fastnacht", 1700, true}, Movable{"Ostermontag", 1700, true},
                                 Movable{"Buß- und Bettag", 1700, true}, Movable{"Osterkind", 2031, false}}) {
            std::vector<int> years;
            for (const Event& e : by_summary[m.name]) {
                // Gathered in the order of the file and compared with a rising list, so a gap, a
                // double year or a wrong order all fail.
                years.push_back(e.year);
                EXPECT_EQ(e.rule, "") << m.name;
                const std::string name = m.name;
                // Has no fixed distance from Easter: it is the Wednesday (3) from 16 to 22
                // November.
                if (name == "Buß- und Bettag") {
                    EXPECT_TRUE(e.weekday == 3 && e.month == 11 && e.day >= 16 && e.day <= 22) << e.start;
                } else {
                    // Fastnacht lies 47 days before Easter Sunday and Ostermontag one after it;
                    // the child's birthday is Easter Sunday itself, so 0.
                    const int after_easter = name == "Fastnacht" ? -47 : name == "Ostermontag" ? 1 : 0;
                    EXPECT_EQ(e.easter_offset, after_easter) << name << " " << e.start;
                }
            }
            const bool out = c.holidays || !m.holiday;
            // For the window 2030 to 2033 the child has 2031, 2032 and 2033. For 2000 to 2010 the
            // later start is 2031, past the end, and the list is empty.
            EXPECT_EQ(years, out ? years_from(std::max(m.first, c.first), c.last) : std::vector<int>{}) << m.name;
        }
        // A birthday after the window has no year in it, and is named.
        EXPECT_EQ(c.last < 2031, r.out.find("left out Geburtstag 13.4.2031 \"Osterkind\": it falls in none of the "
                                            "years exported") != std::string::npos)
            << r.out;
        // Looks at the category of each event, so a holiday left in is found whatever its name.
        for (const Event& e : events) EXPECT_TRUE(c.holidays || e.category != "Feiertag") << e.summary;

        // What it says it wrote is what the reader found.
        EXPECT_NE(r.out.find(" as " + std::to_string(events.size()) + " events and 0 tasks to " + ics),
                  std::string::npos)
            << r.out;
        // The summary names the window only when holidays went out; otherwise it has to say that
        // they did not.
        EXPECT_NE(r.out.find(c.holidays ? "movable holidays went out for the years " + std::to_string(c.first) +
                                              " to " + std::to_string(c.last)
                                        : std::string("holidays were left out")),
                  std::string::npos)
            << r.out;
    }
}

TEST(IcsExportYears, AWrongCommandLineIsAUsageErrorAndWritesNothing) {
    TempDir dir;
    // A real diary has to be there, so that the wrong words are the only reason left to fail.
    ASSERT_EQ(admin("init " + dir.path()).status, 0);
    struct Case {
        const char* words;
        const char* says;
    };
    // The values for --years are, in turn: none, one year, a backward range, one year too early,
    // one too late, two digits, a sign, and a trailing letter.
    const Case cases[] = {
        {"--years", "--years takes FROM-TO"},
        {"--years 2030", "--years takes FROM-TO"},
        {"--years 2033-2030", "--years takes FROM-TO"},
        {"--years 1699-2000", "--years takes FROM-TO"},
        {"--years 2000-2200", "--years takes FROM-TO"},
        {"--years 30-40", "--years takes FROM-TO"},
        {"--years +2030-2040", "--years takes FROM-TO"},
        {"--years 2030-2040x", "--years takes FROM-TO"},
        {"--holidays", "export-ics has no option --holidays"},
        {"second.ics", "export-ics takes at most a DIR and a FILE"},
    };
    for (const Case& c : cases) {
        // DIR and FILE are already given before the words, so "second.ics" is one name too many.
        AdminRun r = admin("export-ics " + dir.path() + " " + dir.file("out.ics") + " " + c.words);
        EXPECT_EQ(r.status, 2) << c.words << ": " << r.out;
        EXPECT_NE(r.out.find(c.says), std::string::npos) << c.words << ": " << r.out;
        EXPECT_NE(r.out.find("usage: velmora-admin export-ics [DIR] [FILE] [--years FROM-TO] [--no-holidays]"),
                  std::string::npos)
            << r.out;
        // The arguments are refused before the output file is opened, so not even an empty one is
        // left.
        EXPECT_FALSE(file_exists(dir.file("out.ics"))) << c.words;
        EXPECT_FALSE(file_exists(dir.file("second.ics"))) << c.words;
    }
}

// Written as it is made: a full diary comes out whole, and a standard output
// that fills up is reported.
TEST(IcsExportStream, AFullDiaryComesOutWholeAndAFullDiskIsReported) {
    skip_without_reader();
    TempDir dir;
    std::vector<DbfRecord> records;
    for (int i = 0; i < 2000; ++i) {
        // The three remainders spread the entries over 40 years, and a day of at most 28 exists in
        // each month. For i = 1999 they are 39, 7 and 11, which makes 2029-08-12.
        const int year = 1990 + i % 40, month = 1 + i % 12, day = 1 + i % 28;
        // Each fourth entry is a birthday: 500 of them beside 1500 notes.
        if (i % 4 == 0)
            records.push_back(DbfRecord{' ', 'G', ' ', year, month, day, "Geburtstag " + std::to_string(i)});
        else
            records.push_back(DbfRecord{' ', 'N', ' ', year, month, day, "Notiz Nummer " + std::to_string(i)});
    }
    write_dbf(dir.file("velmora.dbf"), records);
    AdminRun r = admin("export-ics " + dir.path() + " " + dir.file("full.ics"));
    ASSERT_EQ(r.status, 0) << r.out;
    // No record has a rule for a movable date, so each entry gives just one event.
    EXPECT_NE(r.out.find("wrote 2000 entries as 2000 events and 0 tasks"), std::string::npos) << r.out;
    const std::vector<Event> events = read_events(dir, dir.file("full.ics"));
    ASSERT_EQ(events.size(), 2000u);
    // Each text has its own number, so no two events fall on one key.
    std::map<std::string, std::string> start_of;
    for (const Event& e : events) start_of[e.summary] = e.start;
    EXPECT_EQ(start_of["Notiz Nummer 1999"], "2029-08-12");
    EXPECT_EQ(start_of["Geburtstag 1996"], "2026-05-09");
    const std::vector<uint8_t> file = read_file(dir.file("full.ics"));
    const std::string text(file.begin(), file.end());
    // rfind with position 0 tries only the start of the text, so this asks whether the file begins
    // with the line.
    EXPECT_EQ(text.rfind("BEGIN:VCALENDAR\r\n", 0), 0u);
    // 15 is the length of the last line with its CR and LF: a file cut short anywhere would end
    // differently.
    EXPECT_EQ(text.substr(text.size() - 15), "END:VCALENDAR\r\n");

    // On Linux a write to this device fails with "no space left", which stands in for a full disk.
    if (file_exists("/dev/full")) {
        int status = -1;
        // The order of the redirections counts: standard error is joined to the captured stream
        // first, and only then does standard output go to the device. The other way round the
        // message would be lost there too. Without a FILE the calendar goes to standard output.
        const std::string out = run_command(std::string(VELMORA_ADMIN) + " export-ics " + dir.path() +
                                                " 2>&1 >/dev/full",
                                            &status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("cannot write the calendar to standard output: No space left on device"),
                  std::string::npos)
            << out;
    }
}

// A fresh diary's calendar goes into the peers as it is: calcurse and khal
// each take every event, with the holidays on their days.
TEST(IcsExportPeers, CalcurseAndKhalTakeAFreshDiarysCalendar) {
    skip_without_reader();
    TempDir dir;
    ASSERT_EQ(admin("init " + dir.path()).status, 0);
    const std::string ics = dir.file("fresh.ics");
    AdminRun r = admin("export-ics " + dir.path() + " " + ics);
    ASSERT_EQ(r.status, 0) << r.out;

    // The fixed holidays once a year, the movable ones twelve times.
    int fixed = 0, movable = 0;
    // Field 5 of a record is its code: "0" means a fixed date, and any other value is counted as
    // movable.
    for (const DbfReading::Record& record : read_dbf(dir.file("velmora.dbf")).records)
        ++(record.stripped(5) == "0" ? fixed : movable);
    const std::vector<Event> events = read_events(dir, ics);
    // The default window has twelve years, from last year to ten years ahead, hence the factor.
    EXPECT_EQ(events.size(), static_cast<std::size_t>(fixed + 12 * movable));
    EXPECT_LT(events.size(), 150u) << "a fresh diary's calendar stays small";
    const std::string count = std::to_string(events.size());
    // Lies inside the default window whatever today's date is, so its movable holidays are in the
    // file.
    const int next_year = this_year() + 1;

    if (have("calcurse")) {
        // A home of its own, so that the run neither reads nor changes the calendar of whoever
        // runs the test.
        TempDir peer;
        ASSERT_EQ(mkdir(peer.file("data").c_str(), 0755), 0);
        ASSERT_EQ(mkdir(peer.file("conf").c_str(), 0755), 0);
        const std::string calcurse = "HOME=" + peer.path() + " TZ=Europe/Berlin timeout 120 calcurse -D " +
                                     peer.file("data") + " -C " + peer.file("conf");
        int status = -1;
        std::string out = run_command(calcurse + " -i " + ics + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        // calcurse's own tally: each event has to arrive as an all-day event, none as an
        // appointment with a time, and none skipped.
        EXPECT_NE(out.find("0 apps / " + count + " events / 0 todos / 0 skipped"), std::string::npos) << out;
        // 1 January reads the same with the day or the month first, so the order calcurse expects
        // does not matter.
        out = run_command(calcurse + " -Q --from 01/01/" + std::to_string(next_year) + " --days 1 2>&1", &status);
        EXPECT_NE(out.find("* Neujahr"), std::string::npos) << out;
    } else {
        // A missing program fails the test instead of skipping it, so the check cannot drop out
        // unnoticed.
        ADD_FAILURE() << "calcurse is not installed (tools/ensure-packages.sh installs it)";
    }

    if (have("khal")) {
        TempDir peer;
        ASSERT_EQ(mkdir(peer.file("calendar").c_str(), 0755), 0);
        // The ISO formats let the dates from read_events be handed to khal as they are and be
        // found again in its listing.
        const std::string config = "[calendars]\n[[velmora]]\npath = " + peer.file("calendar") +
                                   "\ntype = calendar\n[locale]\ntimeformat = %H:%M\ndateformat = %Y-%m-%d\n"
                                   "longdateformat = %Y-%m-%d\ndatetimeformat = %Y-%m-%d %H:%M\n"
                                   "longdatetimeformat = %Y-%m-%d %H:%M\n";
        write_file(peer.file("config"), std::vector<uint8_t>(config.begin(), config.end()));
        // Besides HOME, the XDG directories are moved as well; without that, khal's database and
        // cache could land wherever the caller's environment points.
        const std::string khal = "HOME=" + peer.path() + " XDG_DATA_HOME=" + peer.file("data") +
                                 " XDG_CACHE_HOME=" + peer.file("cache") + " XDG_CONFIG_HOME=" + peer.file("conf") +
                                 " TZ=Europe/Berlin timeout 120 khal -c " + peer.file("config");
        int status = -1;
        // --batch imports without asking, as there is nobody to answer a prompt.
        std::string out = run_command(khal + " import --batch " + ics + " 2>&1", &status);
        ASSERT_EQ(status, 0) << out;
        // khal keeps each event as a file of its own.
        EXPECT_EQ(files_in(peer.file("calendar")).size(), events.size()) << out;
        // The date comes from the exported file, so khal is asked about the very event it was
        // given.
        std::string easter_monday;
        for (const Event& e : events)
            if (e.summary == "Ostermontag" && e.year == next_year) easter_monday = e.start;
        // An empty date would drop out of the command line below, and khal would then list
        // something else.
        ASSERT_FALSE(easter_monday.empty());
        // Lists that one day, and the format puts the date before the title so that both can be
        // checked as one string.
        out = run_command(khal + " list --format '{start-date} {title}' " + easter_monday + " 1d 2>&1", &status);
        EXPECT_EQ(status, 0) << out;
        EXPECT_NE(out.find(easter_monday + " Ostermontag"), std::string::npos) << out;
        out = run_command(khal + " list --format '{start-date} {title}' " + std::to_string(next_year) + "-01-01 1d 2>&1",
                          &status);
        EXPECT_NE(out.find(std::to_string(next_year) + "-01-01 Neujahr"), std::string::npos) << out;
    } else {
        ADD_FAILURE() << "khal is not installed (tools/ensure-packages.sh installs it)";
    }
}

}  // namespace
