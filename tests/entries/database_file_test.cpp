// The database file through the whole program: read at start, written at
// exit, never lost on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <random>
#include <string>
#include <sys/file.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "entries/database.h"
#include "platform/files.h"
#include "platform/cp437.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

// The fields of the program's records as python3-dbf names them.
const std::vector<std::string> FIELD_NAMES = {"art", "jahr", "monat", "tag", "text", "code"};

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
        stored_record("*FJ17001224", "Heiligabend", 0),
        stored_record(" F 17001117", "Buß- und Bettag"_cp, 9),
        stored_record(" F 1996 411", "Ostersonntag", 3),
        stored_record(" G 1950 312", "Oma", 0),
        stored_record("*NJ1996 5 1", "gelöscht mit J"_cp, 0),
        stored_record(" N 1996 4 7", "heute", 0),
        stored_record(" N 19961224", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123", 0),
        stored_record(" NJ1997 5 7", "Zahnarzt", 0),
        stored_record(" L 1995 8 1", "bis 15.08 Urlaub", 0),
        stored_record(" A  10012 1", "Rasen", 0),
        stored_record(" A  200 1 5", "Steuer", 0),
        stored_record(" X 1996 4 7", "unbekannt", 0),  // an unknown kind, as it was read
    };
    EXPECT_EQ(stored_records(saved), expected);
    ASSERT_EQ(saved.size(), 225 + 44 * expected.size() + 1);
    EXPECT_EQ(saved.back(), 0x1A);
    EXPECT_EQ(saved[224], 0x0D);
    // Header: version kept, today's date, the count of what was written.
    EXPECT_EQ(saved[0], original[0]);
    EXPECT_EQ(saved[1], 96);
    EXPECT_EQ(saved[2], 4);
    EXPECT_EQ(saved[3], 7);
    EXPECT_EQ(stored_count(saved), 12u);
    EXPECT_TRUE(std::equal(original.begin() + 8, original.begin() + 224, saved.begin() + 8));
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"velmora.bin", "velmora.dbf"}));

    // Written back, it reads the same once more.
    SimRun again = run_sim(dir.path(), "key b\nkey enter\n");
    EXPECT_EQ(again.status, 0);
    EXPECT_EQ(stored_records(read_file(dir.file("velmora.dbf"))), expected);

    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed (tools/ensure-packages.sh installs it)";
    const DbfReading read = read_dbf(dir.file("velmora.dbf"));
    EXPECT_EQ(read.count, 12u);
    EXPECT_EQ(read.field_names, FIELD_NAMES);
    const std::vector<std::string> independent = {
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
        " X|1996|4|7|unbekannt|0",
    };
    EXPECT_EQ(read.rows(), independent);
}

// Records of another writer that a whole session leaves untouched come back
// as they were; the file is still put in canonical order.
TEST(DatabaseFile, ASessionWritesForeignRecordsBackAsTheyWere) {
    TempDir dir;
    std::vector<uint8_t> bytes = dbf_bytes({
        {' ', 'N', ' ', 1996, 4, 9, "", 0},
        {'#', 'N', 'j', 1996, 4, 8, "fremde Marken", 0},
        {' ', 'F', ' ', 1700, 1, 15, "Sonderfest", 99},
    });
    std::memcpy(bytes.data() + 225 + 11, "nach\0NUL", 8);
    write_file(dir.file("velmora.dbf"), bytes);
    make_program_dir(dir.path(), purging_exit_dialog());
    auto record = [&](int i) { return std::string(reinterpret_cast<const char*>(bytes.data()) + 225 + 44 * i, 44); };
    // A view of the year makes the holidays' dates for it; Enter confirms
    // the exit box, which saves.
    SimRun run = run_sim(dir.path(), "key j\nkey esc\nkey b\nkey enter\n");
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(stored_records(read_file(dir.file("velmora.dbf"))),
              (std::vector<std::string>{record(2), record(1), record(0)}));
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
        stored_record(" F 1700 1 1", "Neujahr", 0),
        stored_record(" F 1700 1 6", "Heilige Drei Könige"_cp, 0),
        stored_record(" F 1700 223", "Fastnacht", 1),
        stored_record(" F 1700 4 9", "Karfreitag", 2),
        stored_record(" F 1700 411", "Ostersonntag", 3),
        stored_record(" F 1700 412", "Ostermontag", 4),
        stored_record(" F 1700 5 1", "Tag der Arbeit", 0),
        stored_record(" F 1700 520", "Christi Himmelfahrt", 5),
        stored_record(" F 1700 530", "Pfingstsonntag", 6),
        stored_record(" F 1700 531", "Pfingstmontag", 7),
        stored_record(" F 1700 610", "Fronleichnam", 8),
        stored_record(" F 1700 815", "Mariä Himmelfahrt"_cp, 0),
        stored_record(" F 170010 3", "Tag der Deutschen Einheit", 0),
        stored_record(" F 17001031", "Reformationstag", 0),
        stored_record(" F 170011 1", "Allerheiligen", 0),
        stored_record(" F 17001117", "Buß- und Bettag"_cp, 9),
        stored_record(" F 17001225", "1. Weihnachtstag", 0),
        stored_record(" F 17001226", "2. Weihnachtstag", 0),
    };
    EXPECT_EQ(stored_records(first), holidays);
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
    EXPECT_EQ(stored_records(read_file(dir.file("velmora.dbf"))), holidays);

    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed (tools/ensure-packages.sh installs it)";
    for (const std::vector<uint8_t>& file : {first, read_file(dir.file("velmora.dbf"))}) {
        write_file(dir.file("copy.dbf"), file);
        const DbfReading read = read_dbf(dir.file("copy.dbf"));
        EXPECT_EQ(read.count, 18u);
        EXPECT_EQ(read.field_names, FIELD_NAMES);
        const std::vector<std::string> rows = read.rows();
        ASSERT_EQ(rows.size(), 18u);
        EXPECT_EQ(rows[0], " F|1700|1|1|Neujahr|0");
        EXPECT_EQ(rows[1], " F|1700|1|6|Heilige Drei Könige|0");
        EXPECT_EQ(rows[15], " F|1700|11|17|Buß- und Bettag|9");
    }
}

TEST(DatabaseFile, AFailedSaveIsReportedAndKeepsThePreviousFile) {
    struct Case {
        const char* what;
        void (*block)(const TempDir&);
        std::string shell_prefix;
        const char* reason;
    };
    const Case cases[] = {
        {"the file is write-protected", [](const TempDir& d) { chmod(d.file("velmora.dbf").c_str(), 0444); }, "",
         "keine Berechtigung"},
        // The settings file fits under the limit, the database does not.
        {"the file size limit", [](const TempDir&) {}, "ulimit -f 1; exec ", "Datei zu groß"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        write_rich_database(dir.file("velmora.dbf"));
        make_program_dir(dir.path(), purging_exit_dialog());
        std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
        ASSERT_GT(before.size(), 512u);
        c.block(dir);
        SimRun run = run_sim(dir.path(), "key b\nkey enter\n", {.shell_prefix = c.shell_prefix});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_NE(run.output.find("-- VelMora Version 1.1  --"), std::string::npos) << c.what;
        EXPECT_NE(run.output.find(std::string("Nicht gespeichert: velmora.dbf (") + c.reason + ")"), std::string::npos)
            << c.what << ": " << run.output;
        EXPECT_EQ(run.output.find("velmora.bin"), std::string::npos) << c.what << ": " << run.output;
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), before) << c.what;
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"velmora.bin", "velmora.dbf"})) << c.what;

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

// A database the program cannot take whole stops the start with its reason
// and a nonzero status, before anything is drawn, and stays as it is; none
// of them hangs the start.
TEST(DatabaseFile, AFileThatCannotBeTakenWholeStopsTheStart) {
    const std::vector<uint8_t> good = dbf_bytes({{' ', 'N', ' ', 1996, 4, 7, "heute", 0}});
    std::vector<uint8_t> noise(3000);
    std::mt19937 rng(3000);
    for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
    noise[0] = 0x47;
    std::vector<uint8_t> long_records = good;
    long_records[10] = 17;
    std::vector<uint8_t> past_end = good;
    past_end[9] = 0x10;  // records at 4096
    struct Case {
        const char* what;
        std::function<void(const std::string& path)> make;
        const char* reason;
    };
    auto bytes = [](const std::vector<uint8_t>& b) { return [b](const std::string& p) { write_file(p, b); }; };
    const Case cases[] = {
        {"a directory", [](const std::string& p) { mkdir(p.c_str(), 0755); }, "ein Verzeichnis"},
        {"a FIFO", [](const std::string& p) { ASSERT_EQ(mkfifo(p.c_str(), 0644), 0); }, "keine gewöhnliche Datei"},
        {"a link to /dev/zero", [](const std::string& p) { ASSERT_EQ(symlink("/dev/zero", p.c_str()), 0); },
         "keine gewöhnliche Datei"},
        {"a link to a FIFO",
         [](const std::string& p) {
             ASSERT_EQ(mkfifo((p + ".fifo").c_str(), 0644), 0);
             ASSERT_EQ(symlink("velmora.dbf.fifo", p.c_str()), 0);
         },
         "keine gewöhnliche Datei"},
        {"a socket",
         [](const std::string& p) {
             int s = socket(AF_UNIX, SOCK_STREAM, 0);
             sockaddr_un a{};
             a.sun_family = AF_UNIX;
             ASSERT_LT(p.size(), sizeof a.sun_path);
             std::memcpy(a.sun_path, p.c_str(), p.size() + 1);
             ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
             close(s);
         },
         "keine gewöhnliche Datei"},
        {"a link to the terminal", [](const std::string& p) { ASSERT_EQ(symlink("/dev/tty", p.c_str()), 0); },
         "keine gewöhnliche Datei"},
        {"a link to nothing", [](const std::string& p) { ASSERT_EQ(symlink("/nowhere/velmora.dbf", p.c_str()), 0); },
         "Verweis ins Leere"},
        {"empty", bytes({}), "leer"},
        {"random bytes", bytes(noise), "keine dBASE-III-Tabelle"},
        {"cut inside the header", bytes(std::vector<uint8_t>(good.begin(), good.begin() + 150)), "Kopf unvollständig"},
        {"an impossible record length", bytes(long_records), "Satzlänge 17 statt 44"},
        {"a header length beyond the file", bytes(past_end), "Kopf unvollständig"},
        {"cut inside a record", bytes(std::vector<uint8_t>(good.begin(), good.end() - 5)),
         "letzter Satz unvollständig"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SimRun run = start_refused(dir.path(), "velmora.dbf", c.make, c.what);
        EXPECT_EQ(run.output, std::string("\n Nicht lesbar: velmora.dbf (") + c.reason + ") \n") << c.what;
    }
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
        if (!lock_data_directory()) _exit(1);
        if (write(ready[1], "x", 1) != 1) _exit(1);
        for (;;) pause();
    }
    close(ready[1]);
    char c;
    ASSERT_EQ(read(ready[0], &c, 1), 1);
    close(ready[0]);

    std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    SimRun second = run_sim(dir.path(), "screen\nkey b\nkey enter\n");
    EXPECT_EQ(second.status, 1);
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

std::string link_text(const std::string& path) {
    char buf[4096];
    ssize_t n = readlink(path.c_str(), buf, sizeof buf);
    return n < 0 ? std::string() : std::string(buf, static_cast<std::size_t>(n));
}

// Symlinked data files keep their place: the save replaces the file each
// link leads to (through a relative link, and through a chain of two), the
// links stay links, the permissions stay, and no temp file is left.
TEST(DatabaseFile, SymlinkedFilesAreSavedWhereTheirLinksLead) {
    TempDir top;
    const std::string data = top.file("daten"), store = top.file("ablage"), deeper = top.file("ablage/tief");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(deeper);
    write_rich_database(store + "/kalender.dbf");
    write_settings_file(deeper, purging_exit_dialog());
    ASSERT_EQ(chmod((store + "/kalender.dbf").c_str(), 0640), 0);
    ASSERT_EQ(chmod((deeper + "/velmora.bin").c_str(), 0604), 0);
    ASSERT_EQ(symlink("../ablage/kalender.dbf", (data + "/velmora.dbf").c_str()), 0);
    ASSERT_EQ(symlink((deeper + "/velmora.bin").c_str(), (store + "/einstellungen").c_str()), 0);
    ASSERT_EQ(symlink("../ablage/einstellungen", (data + "/velmora.bin").c_str()), 0);
    const std::vector<uint8_t> dbf_before = read_file(store + "/kalender.dbf");
    const std::vector<uint8_t> bin_before = read_file(deeper + "/velmora.bin");

    SimRun run = run_sim(data, "key b\nkey enter\n", {.now = "2001-09-30 08:00:00"});
    ASSERT_EQ(run.status, 0) << run.output;

    EXPECT_EQ(link_text(data + "/velmora.dbf"), "../ablage/kalender.dbf");
    EXPECT_EQ(link_text(data + "/velmora.bin"), "../ablage/einstellungen");
    EXPECT_EQ(link_text(store + "/einstellungen"), deeper + "/velmora.bin");
    std::vector<uint8_t> dbf_after = read_file(store + "/kalender.dbf");
    EXPECT_NE(dbf_after, dbf_before);
    ASSERT_GT(dbf_after.size(), 4u);
    EXPECT_EQ(dbf_after[1], 101);  // written on 30.9.2001, years since 1900
    EXPECT_EQ(dbf_after[2], 9);
    EXPECT_EQ(dbf_after[3], 30);
    EXPECT_NE(read_file(deeper + "/velmora.bin"), bin_before);
    SettingsBlock after = read_settings_file(deeper);
    SettingsBlock expected = purging_exit_dialog();
    EXPECT_EQ(0, std::memcmp(after.bytes(), expected.bytes(), 71));
    struct stat st {};
    ASSERT_EQ(stat((store + "/kalender.dbf").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0640u);
    ASSERT_EQ(stat((deeper + "/velmora.bin").c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0604u);
    EXPECT_EQ(files_in(data), (std::vector<std::string>{"velmora.bin", "velmora.dbf"}));
    EXPECT_EQ(files_in(store), (std::vector<std::string>{"einstellungen", "kalender.dbf", "tief"}));
    EXPECT_EQ(files_in(deeper), std::vector<std::string>{"velmora.bin"});

    // The next start reads the saved files through the same links.
    SimRun next = run_sim(data, "screen\n");
    EXPECT_EQ(next.screens.size(), 1u) << next.output;
    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed (tools/ensure-packages.sh installs it)";
    const DbfReading read = read_dbf(data + "/velmora.dbf");
    EXPECT_EQ(read.count, stored_records(dbf_after).size());
    EXPECT_EQ(read.field_names, FIELD_NAMES);
    EXPECT_EQ(read.records.size(), stored_records(dbf_after).size());
}

// A temp file that a killed save left behind goes at the next start: only
// names of our own pattern that are regular files, beside the data files and
// beside a link's target, and only by the copy that holds the lock.
TEST(DatabaseFile, TempFilesLeftByAKillAreRemovedAtTheNextStart) {
    TempDir top;
    const std::string data = top.file("daten"), store = top.file("ablage");
    std::filesystem::create_directories(data);
    std::filesystem::create_directories(store);
    make_program_dir(data);
    ASSERT_EQ(std::rename((data + "/velmora.dbf").c_str(), (store + "/kalender.dbf").c_str()), 0);
    ASSERT_EQ(symlink((store + "/kalender.dbf").c_str(), (data + "/velmora.dbf").c_str()), 0);
    const std::vector<std::string> ours = {"velmora.bin.new-0badcafe", "velmora.dbf.new-12345678"};
    const std::vector<std::string> foreign = {"velmora.dbf.new",          "velmora.dbf.new-1234567",
                                              "velmora.dbf.new-123456789", "velmora.dbf.new-ABCDEF12",
                                              "velmora.bin.old-12345678",  "kalender.dbf.new-12345678"};
    for (const std::string& n : ours) write_file(data + "/" + n, {1, 2, 3});
    for (const std::string& n : foreign) write_file(data + "/" + n, {1, 2, 3});
    write_file(store + "/kalender.dbf.new-cafe0001", {1, 2, 3});  // beside the link's target
    write_file(store + "/velmora.dbf.new-cafe0002", {1, 2, 3});   // the link's name: not the target's
    ASSERT_EQ(mkfifo((data + "/velmora.bin.new-aaaaaaaa").c_str(), 0644), 0);  // not a file we make

    // While another copy holds the lock, nothing is touched.
    int fd = open(data.c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    const std::vector<std::string> all_before = files_in(data);
    SimRun refused = run_sim(data, "screen\n", {.shell_prefix = "timeout 20 "});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(files_in(data), all_before);
    close(fd);

    SimRun run = run_sim(data, "screen\n", {.shell_prefix = "timeout 20 "});
    EXPECT_EQ(run.screens.size(), 1u) << run.output;
    std::vector<std::string> expected = foreign;
    expected.push_back("velmora.bin");
    expected.push_back("velmora.bin.new-aaaaaaaa");
    expected.push_back("velmora.dbf");
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(files_in(data), expected);
    EXPECT_EQ(files_in(store), (std::vector<std::string>{"kalender.dbf", "velmora.dbf.new-cafe0002"}));
}

// More than the table's 2000 records, and records of unknown kinds, are
// never cut: a save writes them all back, and another reader finds them.
TEST(DatabaseFile, AFileOfMoreThan2000RecordsKeepsEveryRecord) {
    TempDir dir;
    std::vector<DbfRecord> records;
    for (int i = 0; i < 5018; ++i)
        records.push_back({' ', i % 1000 == 999 ? 'W' : 'N', ' ', 1990 + i % 20, 1 + i % 12, 1 + i % 28,
                           "Eintrag " + std::to_string(i), 0});
    write_dbf(dir.file("velmora.dbf"), records);
    SettingsBlock b = first_settings_block();
    b.opt_confirm_exit = 1;
    make_program_dir(dir.path(), b);
    SimRun run = run_sim(dir.path(), "key b\nkey enter\n");
    ASSERT_EQ(run.status, 0) << run.output;
    std::vector<uint8_t> saved = read_file(dir.file("velmora.dbf"));
    std::vector<std::string> written = stored_records(saved);
    ASSERT_EQ(written.size(), 5018u);
    EXPECT_EQ(stored_count(saved), 5018u);
    EXPECT_EQ(saved.size(), 225 + 44 * 5018u + 1);
    // The same records, in another order.
    std::vector<std::string> original = stored_records(dbf_bytes(records));
    std::sort(original.begin(), original.end());
    std::sort(written.begin(), written.end());
    EXPECT_EQ(written, original);

    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed (tools/ensure-packages.sh installs it)";
    const DbfReading read = read_dbf(dir.file("velmora.dbf"));
    EXPECT_EQ(read.count, 5018u);
    EXPECT_EQ(read.field_names, FIELD_NAMES);
    const std::vector<std::string> rows = read.rows();
    ASSERT_EQ(rows.size(), 5018u);
    auto unknown_kind = [](const std::string& l) { return l.rfind(" W|", 0) == 0; };
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), unknown_kind), 5);
}

}  // namespace
