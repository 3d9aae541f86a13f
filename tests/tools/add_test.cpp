// velmora-admin add: one entry from the shell, by the rules of the day
// sheet's new-entry field, read back with python3-dbf and the scripted
// driver.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <functional>
#include <sys/file.h>
#include <unistd.h>

#include "settings/settings.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

struct Result {
    int status;
    std::string out;
};

Result add(const std::string& dir, const std::string& words) {
    int status = -1;
    std::string out = run_command(std::string(VELMORA_ADMIN) + " add " + shell_quote(dir) + " " + words + " 2>&1", &status);
    return {status, out};
}

// A diary with the standard settings and the records given.
void make_diary(const TempDir& dir, const std::vector<DbfRecord>& records, bool fixed_editable = true) {
    SettingsBlock block = first_settings_block();
    block.opt_fixed_editable = fixed_editable ? 1 : 0;
    write_settings_file(dir.path(), block);
    write_dbf(dir.file("velmora.dbf"), records);
}

std::vector<std::string> rows(const TempDir& dir) { return sorted(dbf_rows(dir.file("velmora.dbf"))); }

const DbfRecord existing = {' ', 'N', ' ', 2027, 1, 4, "Schon da", 0};

TEST(AdminAdd, EachKindIsAddedAsTheSheetAddsIt) {
    ASSERT_TRUE(dbf_reader_available());
    struct Case {
        std::string words;
        std::string row;  // as python3-dbf reads it back
    } cases[] = {
        {"--date 2027-01-05 --note 'Zahnarzt 10 Uhr'", " N|2027|1|5|Zahnarzt 10 Uhr|0"},
        // A long-term entry's text begins with its last day, as the field's "bis ".
        {"--date 2027-08-01 --longterm 15.08 Urlaub", " L|2027|8|1|bis 15.08 Urlaub|0"},
        {"--date 2027-12-20 --longterm 6.1 'Über Neujahr'", " L|2027|12|20|bis 6.1 Über Neujahr|0"},
        // A birthday's year is the year of birth; a holiday recurs from 1700.
        {"--date 1986-03-02 --birthday 'Jörg'", " G|1986|3|2|Jörg|0"},
        {"--date 2027-06-24 --holiday 'Johannistag'", " F|1700|6|24|Johannistag|0"},
        {"--date 2027-01-05 --task 'Steuer machen'", " A|2027|1|5|Steuer machen|0"},
        // Field widths: 29 characters, 23 for a birthday; trailing blanks go.
        {"--date 2027-01-05 --note '" + std::string(29, 'x') + "'", " N|2027|1|5|" + std::string(29, 'x') + "|0"},
        {"--date 2027-01-05 --birthday '" + std::string(23, 'y') + "  '", " G|2027|1|5|" + std::string(23, 'y') + "|0"},
        {"--note Vorne --date 2027-01-05", " N|2027|1|5|Vorne|0"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_diary(dir, {existing});
        std::vector<std::string> before = rows(dir);
        Result r = add(dir.path(), c.words);
        EXPECT_EQ(r.status, 0) << c.words << ": " << r.out;
        EXPECT_NE(r.out.find("added "), std::string::npos) << r.out;
        std::vector<std::string> expected = before;
        expected.push_back(c.row);
        EXPECT_EQ(rows(dir), sorted(expected)) << c.words;
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"velmora.bin", "velmora.dbf"})) << c.words;
    }
}

// Every refusal says why, gives a nonzero status and leaves the diary as it
// was, byte for byte.
TEST(AdminAdd, EveryRefusalSaysWhyAndChangesNothing) {
    std::vector<DbfRecord> full_sheet, full_todo, full_table, easter_sheet;
    for (int i = 0; i < 15; ++i) full_sheet.push_back({' ', 'N', ' ', 2027, 1, 5, "Notiz " + std::to_string(i), 0});
    for (int i = 0; i < 15; ++i) full_todo.push_back({' ', 'A', ' ', 2027, 1, 1, "Aufgabe " + std::to_string(i), 0});
    for (int i = 0; i < 2000; ++i) full_table.push_back({' ', 'N', ' ', 1990 + i % 20, 1 + i % 12, 1 + i % 28, "E" + std::to_string(i), 0});
    // Easter Monday 2027 is 29 March: the coded holiday takes a line of
    // that day's sheet, next to 14 notes.
    easter_sheet.push_back({' ', 'F', ' ', 1700, 1, 1, "Ostermontag", 4});
    for (int i = 0; i < 14; ++i) easter_sheet.push_back({' ', 'N', ' ', 2027, 3, 29, "Notiz " + std::to_string(i), 0});
    const std::vector<DbfRecord> a_range = {{' ', 'L', ' ', 2027, 8, 1, "bis 15.08 Urlaub", 0}};
    const std::vector<DbfRecord> last_years_range = {{' ', 'L', ' ', 2026, 12, 20, "bis 10.01 Winter", 0}};

    struct Case {
        const char* what;
        std::vector<DbfRecord> records;
        std::string words;
        int status;
        std::string message;
        bool fixed_editable = true;
    } cases[] = {
        {"a note one character too long", {existing}, "--date 2027-01-05 --note '" + std::string(30, 'x') + "'", 2,
         "longer than the 29 characters"},
        {"a birthday over 23 characters", {existing}, "--date 2027-01-05 --birthday '" + std::string(24, 'y') + "'", 2,
         "longer than the 23 characters"},
        {"a long-term text over 29 with its end date", {existing},
         "--date 2027-01-05 --longterm 15.01 '" + std::string(20, 'z') + "'", 2, "longer than the 29 characters"},
        {"only blanks", {existing}, "--date 2027-01-05 --note '   '", 2, "the text is empty"},
        {"a character code page 437 lacks", {existing}, "--date 2027-01-05 --note '5 €'", 2, "code page 437"},
        {"a day the calendar lacks", {existing}, "--date 2027-02-29 --note x", 2, "is not a date"},
        {"a year before 1700", {existing}, "--date 1699-12-31 --note x", 2, "is not a date"},
        {"no date", {existing}, "--note x", 2, "--date YYYY-MM-DD"},
        {"no kind", {existing}, "--date 2027-01-05", 2, "--note, --longterm"},
        {"two kinds", {existing}, "--date 2027-01-05 --note x --task y", 2, "one entry"},
        {"an unknown option", {existing}, "--date 2027-01-05 --notiz x", 2, "does not know '--notiz'"},
        {"an end date that is no TT.MM", {existing}, "--date 2027-01-05 --longterm 15-01 x", 2, "not a last day TT.MM"},
        {"an end date the year lacks", {existing}, "--date 2027-01-05 --longterm 29.02 x", 2, "no last day"},
        {"a month 13", {existing}, "--date 2027-01-05 --longterm 15.13 x", 2, "no last day"},
        {"a range ending on its first day", {existing}, "--date 2027-01-15 --longterm 15.01 x", 2, "no last day"},
        {"a range sharing its last day", a_range, "--date 2027-08-15 --longterm 20.08 x", 1, "shares a day"},
        {"a range inside another", a_range, "--date 2027-07-20 --longterm 2.08 x", 1, "shares a day"},
        {"last year's range crossing into this one", last_years_range, "--date 2027-01-05 --longterm 8.01 x", 1,
         "shares a day"},
        {"a holiday while holidays are not editable", {existing}, "--date 2027-06-24 --holiday x", 1,
         "opt_fixed_editable=1", false},
        {"a birthday while birthdays are not editable", {existing}, "--date 2027-06-24 --birthday x", 1,
         "opt_fixed_editable=1", false},
        {"a full sheet", full_sheet, "--date 2027-01-05 --note x", 1, "is full: it lists 15 entries"},
        {"a sheet full with a movable holiday", easter_sheet, "--date 2027-03-29 --note x", 1,
         "is full: it lists 15 entries"},
        {"a full todo list", full_todo, "--date 2027-06-01 --task x", 1, "todo list is full"},
        {"a full table", full_table, "--date 2027-01-05 --note x", 1, "holds 2000 entries"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_diary(dir, c.records, c.fixed_editable);
        std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
        Result r = add(dir.path(), c.words);
        EXPECT_EQ(r.status, c.status) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), before) << c.what;
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"velmora.bin", "velmora.dbf"})) << c.what;
    }
}

// What passes the limits: a sheet with 14 entries, a range next to
// another, a nearly full table (with a warning), a task although the day's
// sheet is full.
TEST(AdminAdd, TheLimitsLetThroughWhatTheSheetLetsThrough) {
    std::vector<DbfRecord> fourteen, nearly_full, full_sheet;
    for (int i = 0; i < 14; ++i) fourteen.push_back({' ', 'N', ' ', 2027, 1, 5, "Notiz " + std::to_string(i), 0});
    for (int i = 0; i < 1995; ++i) nearly_full.push_back({' ', 'N', ' ', 1990, 1 + i % 12, 1 + i % 28, "E" + std::to_string(i), 0});
    for (int i = 0; i < 15; ++i) full_sheet.push_back({' ', 'N', ' ', 2027, 1, 5, "Notiz " + std::to_string(i), 0});
    struct Case {
        const char* what;
        std::vector<DbfRecord> records;
        std::string words;
        std::string message;
    } cases[] = {
        {"the 15th entry of a sheet", fourteen, "--date 2027-01-05 --note x", "added "},
        {"a note of another year on that day", full_sheet, "--date 2028-01-05 --note x", "added "},
        {"a task beside a full sheet", full_sheet, "--date 2027-01-05 --task x", "added "},
        {"a range from the day after another's end", {{' ', 'L', ' ', 2027, 8, 1, "bis 15.08 Urlaub", 0}},
         "--date 2027-08-16 --longterm 20.08 x", "added "},
        {"a deleted range blocks nothing", {{'*', 'L', ' ', 2027, 8, 1, "bis 15.08 Urlaub", 0}},
         "--date 2027-08-10 --longterm 20.08 x", "added "},
        {"the 1996th entry", nearly_full, "--date 2027-01-05 --note x", "nearly full: 1995 of 2000"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_diary(dir, c.records);
        std::size_t count = c.records.size();
        Result r = add(dir.path(), c.words);
        EXPECT_EQ(r.status, 0) << c.what << ": " << r.out;
        EXPECT_NE(r.out.find(c.message), std::string::npos) << c.what << ": " << r.out;
        EXPECT_EQ(read_dbf(dir.file("velmora.dbf")).count, count + 1) << c.what;
    }
}

TEST(AdminAdd, RefusesWhileVelMoraRunsAndWithoutADiary) {
    TempDir dir;
    make_diary(dir, {existing});
    std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    Result r = add(dir.path(), "--date 2027-01-05 --note x");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("VelMora is running on " + dir.path()), std::string::npos) << r.out;
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
    close(fd);

    TempDir empty;
    r = add(empty.path(), "--date 2027-01-05 --note x");
    EXPECT_EQ(r.status, 1);
    EXPECT_NE(r.out.find("velmora-admin init " + empty.path()), std::string::npos) << r.out;
    EXPECT_EQ(files_in(empty.path()), std::vector<std::string>{});
}

// Without DIR, the note goes into the diary velmora itself takes, and there
// it stands on that day's sheet.
TEST(AdminAdd, TheNoteStandsOnThatDaysSheet) {
    TempDir home;
    const std::string data = home.file(".local/share/velmora");
    const std::string env = "env -u VELMORA_DIR -u XDG_DATA_HOME HOME=" + shell_quote(home.path()) + " ";
    int status = -1;
    std::string out = run_command(env + VELMORA_ADMIN + " init 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    out = run_command(env + VELMORA_ADMIN + " add --date 2027-01-05 --note 'Zahnarzt 10 Uhr' 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.rfind("data directory " + data + " (the user's data directory)\n", 0), 0u) << out;

    SimRun run = run_sim(data, "screen\n", {.now = "2027-01-05 12:00:00"});
    ASSERT_EQ(run.screens.size(), 1u) << run.output;
    const SimScreen& s = run.screens[0];
    bool shown = false;
    for (int row = 1; row <= 25; ++row)
        if (s.text(row, 47, 33).find("Zahnarzt 10 Uhr") != std::string::npos) shown = true;
    EXPECT_TRUE(shown) << s.text(8) << "\n" << s.text(9);
    EXPECT_NE(s.text(7).find("Dienstag 5. Januar 2027"), std::string::npos) << s.text(7);
}

}  // namespace
