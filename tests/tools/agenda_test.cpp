// velmora-admin agenda against fixture diaries written by the independent
// dBASE writer; the dates it should give are worked out here with the
// standard library's calendar and another Easter algorithm.
#include <gtest/gtest.h>

#include <chrono>
#include <ctime>
#include <fcntl.h>
#include <map>
#include <sstream>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include "support/calendar_facts.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

using namespace std::chrono;

// ISO weekdays run from 1 for Monday to 7 for Sunday, so slot 0 stays empty and iso_encoding()
// indexes the table without an offset.
const char* const weekday_de[8] = {"", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag"};
// Months count from 1 as well: the value 3 of a year_month_day reads März, and slot 0 is never
// asked for.
const char* const month_de[13] = {"",     "Januar", "Februar", "März",      "April",   "Mai",      "Juni",
                                  "Juli", "August", "September", "Oktober", "November", "Dezember"};

// A sys_days is a plain count of days, which is what lets the tests add days{i} across month and
// year ends and compare or subtract dates.
sys_days date(int y, int m, int d) { return sys_days{year{y} / m / d}; }

// The title line of a day's block. The day has no leading zero and is followed by a full stop:
// 1996-04-10 becomes "Mittwoch, 10. April 1996".
std::string header(sys_days day) {
    year_month_day ymd{day};
    return std::string(weekday_de[weekday{day}.iso_encoding()]) + ", " + std::to_string(unsigned(ymd.day())) + ". " +
           month_de[unsigned(ymd.month())] + " " + std::to_string(int(ymd.year()));
}

// The form used after "seit", without leading zeros: 1996-04-08 becomes "8.4.1996".
std::string short_date(sys_days day) {
    year_month_day ymd{day};
    return std::to_string(unsigned(ymd.day())) + "." + std::to_string(unsigned(ymd.month())) + "." +
           std::to_string(int(ymd.year()));
}

struct Agenda {
    // Not a valid exit status, so a run that never set it cannot pass for a success.
    int status = -1;
    std::string out;  // standard output alone
    std::string err;
};

// Runs the command through a shell, with standard error sent to a file so that the two streams can
// be checked apart. The arguments are pasted in as they are, so a caller quotes what needs
// quoting. The error file lives in scratch and has to be read before the function returns.
Agenda agenda(const std::string& args) {
    TempDir scratch;
    Agenda a;
    a.out = run_command(std::string(VELMORA_ADMIN) + " agenda " + args + " 2>" + scratch.file("err"), &a.status);
    std::vector<uint8_t> err = read_file(scratch.file("err"));
    a.err.assign(err.begin(), err.end());
    return a;
}

struct Block {
    // The first line after a blank one, here a day's header.
    std::string title;
    // The entry lines below the title, with their indent; empty for a day without entries.
    std::vector<std::string> lines;
};

// The output's blocks, split at the blank lines between them.
std::vector<Block> blocks_of(const std::string& out) {
    std::vector<Block> blocks;
    std::istringstream in(out);
    std::string line;
    // True at the start, so the very first line opens a block although no blank line precedes it.
    bool fresh = true;
    while (std::getline(in, line)) {
        if (line.empty()) {
            // Only a mark is set here, so several blank lines in a row, or one at the end, add no
            // empty block.
            fresh = true;
        } else if (fresh) {
            blocks.push_back({line, {}});
            fresh = false;
        } else {
            // A block exists by now: the first line that is not blank went through the branch
            // above.
            blocks.back().lines.push_back(line);
        }
    }
    return blocks;
}

// Pads the label to 12 columns, so the texts line up: "Notiz" gets seven blanks, "Geburtstag" two.
// A label longer than 12 would be cut by resize().
std::string line(const char* kind, const std::string& text) {
    std::string label = kind;
    label.resize(12, ' ');
    return "  " + label + text;
}

// Asks for whole years, one block a day, and compares the days without a holiday too, so an entry
// on a wrong day fails twice: where it is missing and where it turns up.
TEST(Agenda, HolidaysFallOnTheirDaysOfEveryYear) {
    struct Holiday {
        const char* text;
        // The code picks the rule: 1 to 8 count from Easter Sunday, 9 is the day of repentance,
        // and 0 or an unknown code uses day and month as stored.
        int day, month, code;
        int offset;  // from Easter Sunday, for codes 1..8
    };
    // The holidays with a rule are all stored under 1 January, so only their code can bring them
    // to the right day. In 1996, with Easter on 7 April, the offset -47 puts Fastnacht on 20
    // February.
    const Holiday holidays[] = {
        {"Neujahr", 1, 1, 0, 0},       {"Weihnachten", 25, 12, 0, 0},  {"Fastnacht", 1, 1, 1, -47},
        {"Karfreitag", 1, 1, 2, -2},   {"Ostersonntag", 1, 1, 3, 0},   {"Ostermontag", 1, 1, 4, 1},
        {"Himmelfahrt", 1, 1, 5, 39},  {"Pfingstsonntag", 1, 1, 6, 49}, {"Pfingstmontag", 1, 1, 7, 50},
        {"Fronleichnam", 1, 1, 8, 60}, {"Bettag", 1, 1, 9, 0},
        // A code without a rule keeps its date, which it shares with another.
        {"Code zwoelf", 3, 10, 12, 0}, {"Einheit", 3, 10, 0, 0},
    };
    std::vector<DbfRecord> records;
    for (const Holiday& h : holidays) records.push_back({' ', 'F', ' ', 1700, h.month, h.day, h.text, h.code});
    // The '*' marks a deleted record. It is not among the expected lines, so showing it would fail
    // on 1 May of each year tried.
    records.push_back({'*', 'F', ' ', 1700, 5, 1, "Geloescht", 0});
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), records);

    // The first and last years, the earliest and the latest Easter, leap years.
    for (int y : {1700, 1818, 1996, 2000, 2038, 2199}) {
        // Keyed by the day, with a list for each, since two holidays can share one, as the two of
        // 3 October do.
        std::map<sys_days, std::vector<std::string>> expected;
        for (const Holiday& h : holidays) {
            // The same choice as the command has to make, but on the test's own calendar
            // functions.
            sys_days on = h.code >= 1 && h.code <= 8 ? easter_sunday(y) + days{h.offset}
                          : h.code == 9              ? repentance_day(y)
                                                     : date(y, h.month, h.day);
            expected[on].push_back(line("Feiertag", h.text));
        }
        // Entries of one kind on one day are expected in the order of their texts, not of their
        // records: "Code zwoelf" before "Einheit".
        for (auto& [day, lines] : expected) std::sort(lines.begin(), lines.end());

        // Taken from the calendar, so it is 365 for 1700, which is no leap year, and 366 for 1996
        // and 2000.
        const int length = (date(y + 1, 1, 1) - date(y, 1, 1)).count();
        Agenda a = agenda(dir.path() + " --from " + std::to_string(y) + "-01-01 --days " + std::to_string(length));
        ASSERT_EQ(a.status, 0) << a.err;
        std::vector<Block> blocks = blocks_of(a.out);
        // Has to stop the test when it fails, as the loop below indexes a block for each day.
        ASSERT_EQ(blocks.size(), static_cast<std::size_t>(length)) << y;
        for (int i = 0; i < length; ++i) {
            sys_days day = date(y, 1, 1) + days{i};
            EXPECT_EQ(blocks[i].title, header(day));
            // A day that is not in the map must have a block with no lines at all.
            auto want = expected.find(day);
            EXPECT_EQ(blocks[i].lines, want == expected.end() ? std::vector<std::string>{} : want->second)
                << header(day);
        }
    }
}

// The week a new user would look at, with every kind of entry.
TEST(Agenda, AWeekOfBirthdaysNotesRangesAndTheTodoList) {
    TempDir dir;
    // The 'A' records carry their rank in the year field: 100, 200 and 1996 come out as Steuer,
    // Garten, Neu, though Garten is stored first. The deleted records, the note of 1995 and the
    // unknown kind 'X' must not show up anywhere.
    write_dbf(dir.file("velmora.dbf"),
              {
                  {' ', 'A', ' ', 200, 3, 1, "Garten", 0},
                  {' ', 'G', ' ', 1956, 4, 10, "Anna", 0},
                  {' ', 'G', ' ', 1995, 4, 11, "Ben", 0},
                  {' ', 'G', ' ', 1996, 4, 12, "Clara", 0},
                  {' ', 'G', ' ', 2001, 4, 13, "Dora", 0},
                  {' ', 'G', ' ', 1950, 4, 13, "Emil", 0},
                  {' ', 'N', ' ', 1996, 4, 12, "Zahnarzt 10 Uhr", 0},
                  {' ', 'N', ' ', 1995, 4, 12, "Letztes Jahr", 0},
                  {'*', 'N', ' ', 1996, 4, 12, "Abgesagt", 0},
                  {' ', 'N', ' ', 1996, 4, 12, "Arzt", 0},
                  {' ', 'L', ' ', 1996, 4, 8, "bis 14.04 Urlaub", 0},
                  {' ', 'L', ' ', 1996, 4, 15, "bis 20.04 Kur", 0},
                  {' ', 'L', ' ', 1996, 4, 16, "Ohne Ende", 0},
                  {'*', 'L', ' ', 1996, 4, 10, "bis 12.04 Weg", 0},
                  {' ', 'F', ' ', 1700, 4, 14, "Tag der Probe", 0},
                  {' ', 'X', ' ', 1996, 4, 12, "Fremde Art", 0},
                  {' ', 'A', ' ', 100, 4, 1, "Steuer", 0},
                  {'*', 'A', ' ', 150, 4, 1, "Erledigt", 0},
                  {' ', 'A', ' ', 1996, 4, 9, "Neu", 0},
              });
    std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    Agenda a = agenda(dir.path() + " --from 1996-04-10 --days 7 --todo");
    ASSERT_EQ(a.status, 0) << a.err;
    // The record of the unknown kind is passed over without a word.
    EXPECT_EQ(a.err, "");

    // Follows a range on each day but its first. The holiday began on the 8th, before the window
    // opens, so here all of its lines carry it.
    const std::string since_8th = " (seit " + short_date(date(1996, 4, 8)) + ")";
    // One list for each day from 10 to 16 April. Ages are the year shown less the year of birth:
    // 1996 - 1956 gives Anna 40, Ben's 1 takes the singular, and Clara's 0 reads "geboren".
    // Langzeit comes last in a day, and Arzt stands before Zahnarzt though it was stored after it.
    const std::vector<std::vector<std::string>> days_lines = {
        {line("Geburtstag", "Anna (40 Jahre)"), line("Langzeit", "bis 14.04 Urlaub" + since_8th)},
        {line("Geburtstag", "Ben (1 Jahr)"), line("Langzeit", "bis 14.04 Urlaub" + since_8th)},
        {line("Geburtstag", "Clara (geboren)"), line("Notiz", "Arzt"), line("Notiz", "Zahnarzt 10 Uhr"),
         line("Langzeit", "bis 14.04 Urlaub" + since_8th)},
        // Born after the year shown: no age. Older first.
        {line("Geburtstag", "Emil (46 Jahre)"), line("Geburtstag", "Dora"),
         line("Langzeit", "bis 14.04 Urlaub" + since_8th)},
        {line("Feiertag", "Tag der Probe"), line("Langzeit", "bis 14.04 Urlaub" + since_8th)},
        {line("Langzeit", "bis 20.04 Kur")},
        // Long-term entries by their first day.
        {line("Langzeit", "bis 20.04 Kur (seit " + short_date(date(1996, 4, 15)) + ")"), line("Langzeit", "Ohne Ende")},
    };
    std::string expected;
    for (int i = 0; i < 7; ++i) {
        expected += header(date(1996, 4, 10) + days{i}) + "\n";
        for (const std::string& l : days_lines[i]) expected += l + "\n";
        expected += "\n";
    }
    expected += "Todo\n  Steuer\n  Garten\n  Neu\n";
    EXPECT_EQ(a.out, expected);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
}

// A range stores only its first day; its last stands in the text without a year. The command has
// to find the year itself: "bis 10.01" on an entry of 20 December 1995 ends on 10 January 1996.
TEST(Agenda, LongTermRangesCoverTheirDaysOverTheTurnOfTheYear) {
    struct Range {
        int y, m, d;
        const char* text;
        int end_y, end_m, end_d;  // the last day, as the user means it
    };
    // Listed by first day, because the loop below collects the expected lines in this order. The
    // row with "vom" expects its date to be taken as the end as well.
    const Range ranges[] = {
        {1995, 12, 20, "bis 10.01 Winter", 1996, 1, 10},
        {1996, 2, 20, "bis 5.3 Ski", 1996, 3, 5},  // over 29 February
        {1996, 3, 25, "bis 3.4 Ostern", 1996, 4, 3},
        {1996, 6, 1, "vom 30.06 Anders", 1996, 6, 30},
        {1996, 11, 1, "bis 28.02 Lang", 1997, 2, 28},
        {1996, 12, 28, "bis 2.01 Silvester", 1997, 1, 2},
    };
    std::vector<DbfRecord> records;
    for (const Range& r : ranges) records.push_back({' ', 'L', ' ', r.y, r.m, r.d, r.text, 0});
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), records);

    const sys_days first = date(1995, 12, 1), last = date(1997, 1, 31);
    // Both ends count, hence the 1: 31 days of December, 366 of 1996 and 31 of January make 428.
    const int count = (last - first).count() + 1;
    Agenda a = agenda(dir.path() + " --from 1995-12-01 --days " + std::to_string(count));
    ASSERT_EQ(a.status, 0) << a.err;
    std::vector<Block> blocks = blocks_of(a.out);
    ASSERT_EQ(blocks.size(), static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        sys_days day = first + days{i};
        std::vector<std::string> want;
        for (const Range& r : ranges) {
            sys_days start = date(r.y, r.m, r.d), end = date(r.end_y, r.end_m, r.end_d);
            // The first and the last day both belong to the range.
            if (day < start || day > end) continue;
            // On 28 December 1996 two ranges overlap: "bis 28.02 Lang" shows its start of
            // 1.11.1996, while "bis 2.01 Silvester" begins that day and stands alone.
            want.push_back(line("Langzeit", std::string(r.text) + (day == start ? "" : " (seit " + short_date(start) + ")")));
        }
        EXPECT_EQ(blocks[i].title, header(day));
        EXPECT_EQ(blocks[i].lines, want) << header(day);
    }
}

TEST(Agenda, OneDayFromTodayUnlessToldOtherwise) {
    TempDir dir;
    // A valid diary without records, so the day's block is its header and nothing else.
    write_dbf(dir.file("velmora.dbf"), {});
    // The local date, not the one in UTC, which can be a day off around midnight.
    auto today = [] {
        std::time_t now = std::time(nullptr);
        std::tm local{};
        localtime_r(&now, &local);
        return header(date(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday));
    };
    // Taken before and after the run, since midnight may pass in between; either day is then a
    // right answer.
    std::string before = today();
    Agenda a = agenda(dir.path());
    std::string after = today();
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_TRUE(a.out == before + "\n" || a.out == after + "\n") << a.out;
    // The last day of the calendar still has its block.
    a = agenda(dir.path() + " --from 2199-12-31");
    EXPECT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, header(date(2199, 12, 31)) + "\n");
}

TEST(Agenda, WrongCommandLinesAndUnusableFilesAreErrorsWithAMessage) {
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), {{' ', 'N', ' ', 1996, 4, 10, "Notiz", 0}});
    TempDir damaged;
    // Three bytes end long before a dBASE header would.
    write_file(damaged.file("velmora.dbf"), {0x03, 0x60, 0x04});
    TempDir empty;
    const std::string d = dir.path();
    struct Case {
        // Goes through the shell, which is why the date with a leading blank has quotes of its
        // own.
        std::string args;
        // 2 stands for a wrong command line, 1 for a directory or file that cannot be used.
        int status;
        // A part of the message is enough; the rest of standard error is free.
        std::string message;
    } cases[] = {
        {d + " --from 1996-02-30", 2, "'1996-02-30' is not a date"},
        {d + " --from 1900-02-29", 2, "is not a date"},
        {d + " --from 1699-12-31", 2, "is not a date"},
        {d + " --from 2200-01-01", 2, "is not a date"},
        {d + " --from 1996-4-10", 2, "is not a date"},
        {d + " --from 10.04.1996", 2, "is not a date"},
        {d + " --from ' 996-04-10'", 2, "is not a date"},
        {d + " --from", 2, "--from wants a date"},
        {d + " --days 0", 2, "'0' is not a number of days"},
        {d + " --days -1", 2, "is not a number of days"},
        {d + " --days 1.5", 2, "is not a number of days"},
        {d + " --days 9999999", 2, "is not a number of days"},
        {d + " --days", 2, "--days wants"},
        {d + " --from 2199-12-31 --days 2", 2, "31.12.2199"},
        {d + " --weeks 2", 2, "does not know '--weeks'"},
        {empty.path() + " --from 1996-04-10", 1, "velmora-admin init " + empty.path()},
        {damaged.path() + " --from 1996-04-10", 1, "damaged"},
    };
    for (const Case& c : cases) {
        Agenda a = agenda(c.args);
        EXPECT_EQ(a.status, c.status) << c.args;
        // Nothing may reach standard output before the failure, so a script reading it never gets
        // half an agenda.
        EXPECT_EQ(a.out, "") << c.args;
        EXPECT_NE(a.err.find(c.message), std::string::npos) << c.args << ": " << a.err;
        // The usage text is expected for wrong command lines only; with status 1 the words typed
        // were right.
        if (c.status == 2) {
            EXPECT_NE(a.err.find("usage: velmora-admin agenda [DIR]"), std::string::npos) << c.args;
        }
    }
    // The message names the init command, but agenda itself must not create a diary.
    EXPECT_EQ(files_in(empty.path()), std::vector<std::string>{});
}

// It only reads: the file stays as it is, also while VelMora holds the
// directory's lock.
TEST(Agenda, ReadsWhileVelMoraRunsAndChangesNothing) {
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), {{' ', 'F', ' ', 1700, 1, 1, "Ostern", 3}, {' ', 'A', ' ', 300, 1, 1, "Eins", 0}});
    struct stat before_st{};
    ASSERT_EQ(stat(dir.file("velmora.dbf").c_str(), &before_st), 0);
    std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    // flock() needs an open descriptor, and a directory can only be opened for reading.
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    // LOCK_NB makes a lock that is already taken fail at once instead of hanging the test. A
    // failed open() ends here too, since flock() refuses -1.
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Agenda a = agenda(dir.path() + " --from 1996-04-07 --todo");
    // Closing gives the lock up, so it has to wait until the command has ended.
    close(fd);
    EXPECT_EQ(a.status, 0) << a.err;
    // 7 April 1996 was Easter Sunday: the record stored under 1 January appears there by its code
    // 3.
    EXPECT_EQ(a.out, header(date(1996, 4, 7)) + "\n" + line("Feiertag", "Ostern") + "\n\nTodo\n  Eins\n");
    struct stat after_st{};
    ASSERT_EQ(stat(dir.file("velmora.dbf").c_str(), &after_st), 0);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
    // Equal bytes alone would not show a file rewritten with the same content; its time of change
    // does.
    EXPECT_EQ(after_st.st_mtim.tv_sec, before_st.st_mtim.tv_sec);
    EXPECT_EQ(after_st.st_mtim.tv_nsec, before_st.st_mtim.tv_nsec);
    // No lock file or temporary file may stay behind either.
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"velmora.dbf"});
}

// Texts leave as UTF-8, and a byte that would be a control character on a
// terminal leaves as the glyph the screen shows for it.
TEST(Agenda, TextsLeaveAsUtf8WithoutControlCharacters) {
    TempDir dir;
    // The literal is split after \xE1 because a hex escape takes in as many hex digits as follow,
    // and the "e" would become part of it.
    write_dbf(dir.file("velmora.dbf"), {{' ', 'N', ' ', 1996, 4, 10, "Gr\x81\xE1" "e \x1B[2J\x07 M\x84rz", 0}});
    Agenda a = agenda(dir.path() + " --from 1996-04-10");
    ASSERT_EQ(a.status, 0) << a.err;
    EXPECT_EQ(a.out, header(date(1996, 4, 10)) + "\n" + line("Notiz", "Grüße ←[2J• März") + "\n");
    // The cast matters where char is signed: the bytes of a UTF-8 sequence would be negative there
    // and fail the comparison.
    for (char c : a.out) EXPECT_TRUE(c == '\n' || static_cast<unsigned char>(c) >= 0x20) << int(c);
}

}  // namespace
