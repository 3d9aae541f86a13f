// The database file through the whole program: read at start, written at
// exit, never lost on the way.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "entries/database.h"
#include "platform/cp437.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

std::string rec(const std::string& head, const std::string& text, int code) {
    char tail[8];
    std::snprintf(tail, sizeof tail, " %2d", code);
    return head + text + std::string(30 - text.size(), ' ') + tail;
}

std::vector<std::string> records_of(const std::vector<uint8_t>& file) {
    std::size_t start = file[8] | (file[9] << 8);
    std::vector<std::string> out;
    for (std::size_t p = start; p + 44 <= file.size(); p += 44)
        out.emplace_back(reinterpret_cast<const char*>(file.data() + p), 44);
    return out;
}

// Debian's python3-dbf reads the file: one line with the record count and
// the field names, then per record the deletion mark and the fields.
const char* const dbf_reader = R"(import sys, warnings
warnings.simplefilter("ignore")
import dbf
t = dbf.Table(sys.argv[1], codepage="cp437")
t.open(dbf.READ_ONLY)
print(len(t), ",".join(t.field_names))
for r in t:
    print(("*" if dbf.is_deleted(r) else " ") + "|".join(str(v).strip() for v in r))
t.close()
)";

bool have_dbf_reader() {
    int status = -1;
    run_command("/usr/bin/python3 -c 'import dbf' 2>/dev/null", &status);
    return status == 0;
}

std::vector<std::string> read_independently(const TempDir& dir, const std::string& file) {
    std::string script = dir.file(".reader.py");
    write_file(script, std::vector<uint8_t>(dbf_reader, dbf_reader + std::strlen(dbf_reader)));
    int status = -1;
    std::string out = run_command("/usr/bin/python3 " + script + " " + file + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    std::vector<std::string> lines;
    std::size_t start = 0, end;
    while ((end = out.find('\n', start)) != std::string::npos) {
        lines.push_back(out.substr(start, end - start));
        start = end + 1;
    }
    return lines;
}

SettingsBlock purging_exit_dialog() {
    SettingsBlock b = first_settings_block();
    b.opt_confirm_exit = 1;
    b.opt_purge_deleted = 1;
    b.opt_purge_old_notes = 1;
    return b;
}

// A database as another program would have written it, without end mark.
void write_rich_database(const std::string& path) {
    DbfOptions other;
    other.end_mark = false;
    other.year = 95;
    write_dbf(path,
              {
                  {' ', 'N', 'J', 1997, 5, 7, "Zahnarzt", 0},
                  {' ', 'N', ' ', 1996, 4, 6, "gestern", 0},
                  {' ', 'N', ' ', 1996, 4, 7, "heute", 0},
                  {'*', 'N', 'J', 1996, 4, 1, "alt und gelöscht"_cp, 0},
                  {'*', 'N', 'J', 1996, 5, 1, "gelöscht mit J"_cp, 0},
                  {'*', 'G', ' ', 1960, 2, 2, "gelöscht ohne J"_cp, 0},
                  {' ', 'G', ' ', 1950, 3, 12, "Oma", 0},
                  {' ', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub", 0},
                  {' ', 'A', ' ', 200, 1, 5, "Steuer", 0},
                  {' ', 'A', ' ', 100, 12, 1, "Rasen", 0},
                  {' ', 'X', ' ', 1996, 4, 7, "unbekannt", 0},
                  {' ', 'F', ' ', 1996, 4, 7, "Ostersonntag", 3},
                  {'*', 'F', 'J', 1700, 12, 24, "Heiligabend", 0},
                  {' ', 'F', ' ', 1700, 11, 20, "Buß- und Bettag"_cp, 9},
                  {' ', 'N', ' ', 1996, 12, 24, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 0},
              },
              other);
}

TEST(DatabaseFile, AForeignFileIsReadAndTheExitWritesExactlyTheKeptEntries) {
    TempDir dir;
    write_rich_database(dir.file("velmora.dbf"));
    std::vector<uint8_t> original = read_file(dir.file("velmora.dbf"));
    make_program_dir(dir.path(), purging_exit_dialog());
    SimRun run = run_sim(dir.path(), "key b\nscreen\nkey enter\n");
    ASSERT_EQ(run.status, 0) << run.output;
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].text(18, 8, 5), "  [X]");

    std::vector<uint8_t> saved = read_file(dir.file("velmora.dbf"));
    const std::vector<std::string> expected = {
        rec("*FJ17001224", "Heiligabend", 0),
        rec(" F 17001117", "Buß- und Bettag"_cp, 9),
        rec(" F 1996 411", "Ostersonntag", 3),
        rec(" G 1950 312", "Oma", 0),
        rec("*NJ1996 5 1", "gelöscht mit J"_cp, 0),
        rec(" N 1996 4 7", "heute", 0),
        rec(" N 19961224", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123", 0),
        rec(" NJ1997 5 7", "Zahnarzt", 0),
        rec(" L 1995 8 1", "bis 15.08 Urlaub", 0),
        rec(" A  10012 1", "Rasen", 0),
        rec(" A  200 1 5", "Steuer", 0),
    };
    EXPECT_EQ(records_of(saved), expected);
    ASSERT_EQ(saved.size(), 225 + 44 * expected.size() + 1);
    EXPECT_EQ(saved.back(), 0x1A);
    EXPECT_EQ(saved[224], 0x0D);
    // Header: version kept, today's date, the count of what was written.
    EXPECT_EQ(saved[0], original[0]);
    EXPECT_EQ(saved[1], 96);
    EXPECT_EQ(saved[2], 4);
    EXPECT_EQ(saved[3], 7);
    EXPECT_EQ(saved[4] | (saved[5] << 8) | (saved[6] << 16) | (saved[7] << 24), 11);
    EXPECT_TRUE(std::equal(original.begin() + 8, original.begin() + 224, saved.begin() + 8));
    EXPECT_FALSE(file_exists(dir.file("velmora.dbf.new")));

    // Written back, it reads the same once more.
    SimRun again = run_sim(dir.path(), "key b\nkey enter\n");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(records_of(read_file(dir.file("velmora.dbf"))), expected);

    if (!have_dbf_reader()) GTEST_SKIP() << "python3-dbf is not installed (tools/ensure-packages.sh installs it)";
    std::vector<std::string> lines = read_independently(dir, dir.file("velmora.dbf"));
    const std::vector<std::string> independent = {
        "11 art,jahr,monat,tag,text,code",
        "*FJ|1700|12|24|Heiligabend|0",
        " F|1700|11|17|Buß- und Bettag|9",
        " F|1996|4|11|Ostersonntag|3",
        " G|1950|3|12|Oma|0",
        "*NJ|1996|5|1|gelöscht mit J|0",
        " N|1996|4|7|heute|0",
        " N|1996|12|24|ABCDEFGHIJKLMNOPQRSTUVWXYZ123|0",
        " NJ|1997|5|7|Zahnarzt|0",
        " L|1995|8|1|bis 15.08 Urlaub|0",
        " A|100|12|1|Rasen|0",
        " A|200|1|5|Steuer|0",
    };
    EXPECT_EQ(lines, independent);
}

TEST(DatabaseFile, AFirstDirectoryFromTheAdminToolStartsAndEnds) {
    TempDir dir;
    int status = -1;
    std::string out = run_command(std::string(VELMORA_ADMIN) + " init " + dir.path() + " 2>&1", &status);
    ASSERT_EQ(status, 0) << out;
    std::vector<uint8_t> first = read_file(dir.file("velmora.dbf"));
    ASSERT_GE(first.size(), 226u);
    EXPECT_EQ(first[8] | (first[9] << 8), 225);
    EXPECT_EQ(first[10] | (first[11] << 8), 44);
    int lengths = 0;
    for (int f = 0; f < 6; ++f) lengths += first[32 + 32 * f + 16];
    EXPECT_EQ(lengths, 43);
    EXPECT_EQ(first[224], 0x0D);
    EXPECT_EQ(first.back(), 0x1A);
    const std::vector<std::string> holidays = {
        rec(" F 1700 1 1", "Neujahr", 0),
        rec(" F 1700 1 6", "Heilige Drei Könige"_cp, 0),
        rec(" F 1700 223", "Fastnacht", 1),
        rec(" F 1700 4 9", "Karfreitag", 2),
        rec(" F 1700 411", "Ostersonntag", 3),
        rec(" F 1700 412", "Ostermontag", 4),
        rec(" F 1700 5 1", "Tag der Arbeit", 0),
        rec(" F 1700 520", "Christi Himmelfahrt", 5),
        rec(" F 1700 530", "Pfingstsonntag", 6),
        rec(" F 1700 531", "Pfingstmontag", 7),
        rec(" F 1700 610", "Fronleichnam", 8),
        rec(" F 1700 815", "Mariä Himmelfahrt"_cp, 0),
        rec(" F 170010 3", "Tag der Deutschen Einheit", 0),
        rec(" F 17001031", "Reformationstag", 0),
        rec(" F 170011 1", "Allerheiligen", 0),
        rec(" F 17001117", "Buß- und Bettag"_cp, 9),
        rec(" F 17001225", "1. Weihnachtstag", 0),
        rec(" F 17001226", "2. Weihnachtstag", 0),
    };
    EXPECT_EQ(records_of(first), holidays);
    EXPECT_EQ(first[4], holidays.size());
    EXPECT_EQ(first.size(), 225 + 44 * holidays.size() + 1);

    // Never overwritten by a second init.
    write_file(dir.file("velmora.dbf"), dbf_bytes({{' ', 'N', ' ', 1996, 4, 7, "eigene Notiz", 0}}));
    std::vector<uint8_t> own = read_file(dir.file("velmora.dbf"));
    run_command(std::string(VELMORA_ADMIN) + " init " + dir.path() + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), own);

    // The first file starts the program, and a written one is the same.
    write_file(dir.file("velmora.dbf"), first);
    SimRun plain = run_sim(dir.path(), "screen\nkey b\n");
    EXPECT_EQ(plain.status, 0) << plain.output;
    EXPECT_EQ(plain.screens.size(), 1u);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), first);
    SettingsBlock b = read_settings_file(dir.path());
    b.opt_confirm_exit = 1;
    write_settings_file(dir.path(), b);
    SimRun saved = run_sim(dir.path(), "key b\nkey enter\n");
    EXPECT_EQ(saved.status, 0) << saved.output;
    EXPECT_EQ(records_of(read_file(dir.file("velmora.dbf"))), holidays);

    if (!have_dbf_reader()) GTEST_SKIP() << "python3-dbf is not installed (tools/ensure-packages.sh installs it)";
    for (const std::vector<uint8_t>& file : {first, read_file(dir.file("velmora.dbf"))}) {
        write_file(dir.file("copy.dbf"), file);
        std::vector<std::string> lines = read_independently(dir, dir.file("copy.dbf"));
        ASSERT_EQ(lines.size(), 19u);
        EXPECT_EQ(lines[0], "18 art,jahr,monat,tag,text,code");
        EXPECT_EQ(lines[1], " F|1700|1|1|Neujahr|0");
        EXPECT_EQ(lines[2], " F|1700|1|6|Heilige Drei Könige|0");
        EXPECT_EQ(lines[16], " F|1700|11|17|Buß- und Bettag|9");
    }
}

TEST(DatabaseFile, AFailedSaveIsReportedAndKeepsThePreviousFile) {
    struct Case {
        const char* what;
        void (*block)(const TempDir&);
        const char* reason;
    };
    const Case cases[] = {
        {"no new file can be made", [](const TempDir& d) { mkdir(d.file("velmora.dbf.new").c_str(), 0755); },
         "Is a directory"},
        {"the disk is full",
         [](const TempDir& d) { ASSERT_EQ(symlink("/dev/full", d.file("velmora.dbf.new").c_str()), 0); },
         "No space left on device"},
        {"the file is write-protected", [](const TempDir& d) { chmod(d.file("velmora.dbf").c_str(), 0444); },
         "Permission denied"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_rich_database(dir.file("velmora.dbf"));
        make_program_dir(dir.path(), purging_exit_dialog());
        std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
        c.block(dir);
        SimRun run = run_sim(dir.path(), "key b\nkey enter\n");
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.output.find("-- VelMora Version 1.1  --"), std::string::npos) << c.what;
        EXPECT_NE(run.output.find(std::string("Nicht gespeichert: velmora.dbf (") + c.reason + ")"), std::string::npos)
            << c.what << ": " << run.output;
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), before) << c.what;

        // The previous file still loads.
        SimRun next = run_sim(dir.path(), "screen\nkey b\nkey esc\nkey b\n");
        EXPECT_EQ(next.screens.size(), 1u) << c.what;
        EXPECT_EQ(next.output, "") << c.what;
    }
}

TEST(DatabaseFile, AProgramSwitchedOffLeavesTheFileAlone) {
    TempDir dir;
    write_rich_database(dir.file("velmora.dbf"));
    make_program_dir(dir.path(), purging_exit_dialog());
    std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    // The script ends while the dialog waits.
    SimRun run = run_sim(dir.path(), "key b\n");
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
}

TEST(DatabaseFile, AnUnreadableFileStopsTheStart) {
    TempDir dir;
    make_program_dir(dir.path());
    std::remove(dir.file("velmora.dbf").c_str());
    mkdir(dir.file("velmora.dbf").c_str(), 0755);
    SimRun run = run_sim(dir.path(), "screen\nkey b\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.output, "\n Nicht lesbar: velmora.dbf (Is a directory) \n");
    EXPECT_TRUE(run.screens.empty());
}

TEST(DatabaseFile, ASecondCopyOnTheSameDirectoryIsRefused) {
    TempDir dir;
    make_program_dir(dir.path(), purging_exit_dialog());
    // The first copy: a process that holds the directory and never ends by
    // itself.
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    pid_t first = fork();
    ASSERT_GE(first, 0);
    if (first == 0) {
        close(ready[0]);
        if (chdir(dir.path().c_str()) != 0) _exit(1);
        lock_data_directory();
        if (write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    SimRun second = run_sim(dir.path(), "screen\nkey b\nkey enter\n");
    EXPECT_EQ(second.status, 0);
    EXPECT_EQ(second.output, "\n VelMora läuft bereits mit diesen Daten. \n");
    EXPECT_TRUE(second.screens.empty());
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);

    // The first copy dies without cleaning up: the directory is free again.
    kill(first, SIGKILL);
    waitpid(first, nullptr, 0);
    SimRun third = run_sim(dir.path(), "screen\nkey b\nkey enter\n");
    EXPECT_EQ(third.status, 0) << third.output;
    EXPECT_EQ(third.screens.size(), 1u);
}

}  // namespace
