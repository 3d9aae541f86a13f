// velmora-admin sync against a real CalDAV server (Debian's radicale, started
// by the tests), with python3-caldav as the independent client that looks at
// the server and changes it between syncs, and python3-dbf reading the
// diaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <fcntl.h>
#include <string>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "support/caldav_server.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sync_command.h"

namespace {

ino_t inode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

int mode_of(const std::string& path) {
    struct stat st {};
    return stat(path.c_str(), &st) == 0 ? static_cast<int>(st.st_mode & 0777) : -1;
}

}  // namespace

// The first sync finds the calendar from the server's address, sends the
// diary up as the export maps it (holidays stay here) and brings the
// server's events and tasks down; the next one has nothing to do.
TEST(Sync, FirstSyncGoesBothWaysAndTheNextHasNothingToDo) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    server.client(cal, client_event("konzert-1", "20270203", "Konzert") +
                           "cal.save_todo('BEGIN:VCALENDAR\\r\\nVERSION:2.0\\r\\nPRODID:-//test//EN\\r\\nBEGIN:VTODO\\r\\n"
                           "UID:rad-1\\r\\nDTSTAMP:20260101T000000Z\\r\\nSUMMARY:Fahrrad putzen\\r\\nEND:VTODO\\r\\n"
                           "END:VCALENDAR\\r\\n')\n");
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), {' ', 'G', ' ', 1980, 3, 12, "Oma"},
                   {' ', 'L', ' ', 2027, 1, 10, "bis 14.01 Urlaub"}, {' ', 'A', ' ', 100, 12, 25, "Steuer machen"},
                   {' ', 'F', ' ', 1700, 5, 1, "Tag der Arbeit"}, {'*', 'N', ' ', 2027, 1, 6, "gelöscht"}});

    SyncRun r = sync(a, first(server, server.url()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "synced with " + cal + ": 2 received, 4 sent")) << r.out;
    EXPECT_EQ(server.items(cal), (std::vector<std::string>{
                                     "VEVENT|Konzert|20270203|||",
                                     "VEVENT|Oma|19800312|19800313|FREQ=YEARLY|Geburtstag",
                                     "VEVENT|Zahnarzt|20270105|20270106||Notiz",
                                     "VEVENT|bis 14.01 Urlaub|20270110|20270115||Langzeit",
                                     "VTODO|Fahrrad putzen|",
                                     "VTODO|Steuer machen|NEEDS-ACTION",
                                 }));
    std::vector<std::string> rows = diary(a);
    EXPECT_TRUE(std::count(rows.begin(), rows.end(), "N|2027|2|3|Konzert|0") == 1) << testing::PrintToString(rows);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& s) { return contains(s, "Fahrrad putzen"); }),
              1)
        << testing::PrintToString(rows);
    EXPECT_EQ(rows.size(), 7u) << testing::PrintToString(rows);
    // Neither file holds the password, and neither is for others to read.
    EXPECT_EQ(mode_of(a.file("velmora-sync.conf")), 0600);
    EXPECT_EQ(mode_of(a.file("velmora-sync.state")), 0600);
    for (const char* name : {"velmora-sync.conf", "velmora-sync.state"}) {
        const std::vector<uint8_t> bytes = read_file(a.file(name));
        const std::string text(bytes.begin(), bytes.end());
        EXPECT_FALSE(contains(text, CALDAV_PASSWORD))
            << name << ":\n" << text;
    }

    // A sync with nothing to do writes nothing: every file keeps its inode.
    const std::vector<uint8_t> before = read_file(a.file("velmora.dbf"));
    std::vector<ino_t> inodes;
    for (const char* name : {"velmora.dbf", "velmora.bin", "velmora-sync.conf", "velmora-sync.state"})
        inodes.push_back(inode_of(a.file(name)));
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts")) << r.out;
    EXPECT_EQ(read_file(a.file("velmora.dbf")), before);
    std::vector<ino_t> after;
    for (const char* name : {"velmora.dbf", "velmora.bin", "velmora-sync.conf", "velmora-sync.state"})
        after.push_back(inode_of(a.file(name)));
    EXPECT_EQ(after, inodes);
    EXPECT_EQ(server.items(cal).size(), 6u);
}

// Two diaries through one calendar: an addition, an edit, a move, a
// deletion and a purge made in one arrive in the other, the server's items
// updated in place, never doubled.
TEST(Sync, TwoDiariesStayInStepThroughOneCalendar) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a, b;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"), note(9, 1, 2027, "Kino"),
                   note(11, 1, 2027, "Sport")});
    make_diary(b, {});
    ASSERT_EQ(sync(a, first(server, cal)).status, 0);
    SyncRun r = sync(b, first(server, cal));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(diary(b), diary(a));

    // In A: one added, one edited on its day, one moved, one deleted.
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur 10 Uhr"),
                                      note(20, 1, 2027, "Kino"), {'*', 'N', ' ', 2027, 1, 11, "Sport"},
                                      note(15, 1, 2027, "Neu")});
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 3 sent, 0 deleted here, 1 deleted on the server, 0 conflicts")) << r.out;
    r = sync(b);
    ASSERT_EQ(r.status, 0) << r.out;
    const std::vector<std::string> expected = {"N|2027|1|15|Neu|0", "N|2027|1|20|Kino|0", "N|2027|1|5|Zahnarzt|0",
                                               "N|2027|1|7|Friseur 10 Uhr|0"};
    EXPECT_EQ(diary(b), expected);
    EXPECT_EQ(summaries(server, cal),
              (std::vector<std::string>{"VE Friseur 10 Uhr", "VE Kino", "VE Neu", "VE Zahnarzt"}));

    // In B: one purged, which A then loses too.
    write_dbf(b.file("velmora.dbf"), {note(15, 1, 2027, "Neu"), note(20, 1, 2027, "Kino"),
                                      note(7, 1, 2027, "Friseur 10 Uhr")});
    ASSERT_EQ(sync(b).status, 0);
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "deleted on the server, so here too: Notiz 5.1.2027 \"Zahnarzt\"")) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|15|Neu|0", "N|2027|1|20|Kino|0", "N|2027|1|7|Friseur 10 Uhr|0"}));
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Friseur 10 Uhr", "VE Kino", "VE Neu"}));
}

// What another client does on the server (a change, a deletion, a timed
// event of its own) arrives in the diary by the import's rules; what does
// not fit the diary stays on the server untouched and is named.
TEST(Sync, ChangesOfAnotherClientArriveInTheDiary) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur")});
    ASSERT_EQ(sync(a, first(server, cal)).status, 0);
    server.client(cal, client_rename("Zahnarzt", "Zahnarzt Dr. Kühn") + client_delete("Friseur") +
                           "cal.save_event('BEGIN:VCALENDAR\\r\\nVERSION:2.0\\r\\nPRODID:-//test//EN\\r\\nBEGIN:VEVENT\\r\\n"
                           "UID:t-1\\r\\nDTSTAMP:20260101T000000Z\\r\\nDTSTART:20270301T093000\\r\\n"
                           "DTEND:20270301T103000\\r\\nSUMMARY:Termin\\r\\nEND:VEVENT\\r\\nEND:VCALENDAR\\r\\n')\n"
                           "cal.save_event('BEGIN:VCALENDAR\\r\\nVERSION:2.0\\r\\nPRODID:-//test//EN\\r\\nBEGIN:VEVENT\\r\\n"
                           "UID:w-1\\r\\nDTSTAMP:20260101T000000Z\\r\\nDTSTART;VALUE=DATE:20270104\\r\\n"
                           "RRULE:FREQ=WEEKLY\\r\\nSUMMARY:Chor\\r\\nEND:VEVENT\\r\\nEND:VCALENDAR\\r\\n')\n");
    SyncRun r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt Dr. Kühn|0", "N|2027|3|1|09:30 Termin|0"}));
    EXPECT_TRUE(contains(r.out, "left on the server, does not fit the diary: \"Chor\"")) << r.out;
    EXPECT_TRUE(contains(r.out, "repeats weekly without end")) << r.out;
    const std::vector<std::string> on_server = summaries(server, cal);
    EXPECT_EQ(on_server, (std::vector<std::string>{"VE Chor", "VE Termin", "VE Zahnarzt Dr. Kühn"}));
    // The next sync leaves it there and says so again.
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "still left on the server: \"Chor\"")) << r.out;
    EXPECT_EQ(summaries(server, cal), on_server);
}

// Both sides changed one entry since the last sync: both versions are kept
// on both sides and the report names the conflict. An entry deleted here
// and changed on the server comes back in the server's version.
TEST(Sync, AConflictKeepsBothVersions) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a, b;
    make_diary(a, {note(5, 1, 2027, "Treffen"), note(8, 1, 2027, "Essen")});
    make_diary(b, {});
    ASSERT_EQ(sync(a, first(server, cal)).status, 0);
    ASSERT_EQ(sync(b, first(server, cal)).status, 0);
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Treffen 10 Uhr"), note(8, 1, 2027, "Essen")});
    write_dbf(b.file("velmora.dbf"), {note(5, 1, 2027, "Treffen 11 Uhr"), {'*', 'N', ' ', 2027, 1, 8, "Essen"}});
    server.client(cal, client_rename("Essen", "Essen gehen"));
    ASSERT_EQ(sync(a).status, 0);
    SyncRun r = sync(b);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "conflict: changed here and on the server; both kept, here as Notiz 5.1.2027 "
                                "\"Treffen 11 Uhr\""))
        << r.out;
    EXPECT_TRUE(contains(r.out, "conflict: deleted here, changed on the server; the server's version is back")) << r.out;
    ASSERT_EQ(sync(a).status, 0);
    const std::vector<std::string> both = {"N|2027|1|5|Treffen 10 Uhr|0", "N|2027|1|5|Treffen 11 Uhr|0",
                                           "N|2027|1|8|Essen gehen|0"};
    EXPECT_EQ(diary(a), both);
    EXPECT_EQ(diary(b), both);
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Essen gehen", "VE Treffen 10 Uhr", "VE Treffen 11 Uhr"}));
}

// A sync that cannot be done says why, ends with status 1 (2 for a wrong
// command line) and changes nothing on either side.
TEST(Sync, RefusedSyncsChangeNothing) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const std::string other = server.make_calendar("arbeit");
    TempDir wrong_password;
    write_file(wrong_password.file("wrong"), {'n', 'e', 'i', 'n', '\n'});
    struct Case {
        const char* what;
        std::string words;
        int status;
        std::string message;
    };
    const int closed = free_port();
    const std::vector<Case> cases = {
        {"wrong password",
         "--url " + shell_quote(cal) + " --user anna --password-command " + shell_quote("cat " + wrong_password.file("wrong")),
         1, "refused the user name or password (401)"},
        {"failing password command", "--url " + shell_quote(cal) + " --user anna --password-command false", 1,
         "the password command failed"},
        {"no server there", "--url http://127.0.0.1:" + std::to_string(closed) + "/ " + login(server), 1,
         "the server cannot be reached"},
        {"plain http to another machine", "--url http://example.org/dav/ " + login(server), 2,
         "plain http is taken only for this machine"},
        {"no calendar named yet", "", 2, "is not set up for a sync yet"},
        {"two calendars to choose from", first(server, server.url()), 1,
         "the user has 2 calendars; name one with --url:\n  " + other},
        {"a wrong option", "--colour blue", 2, "usage: velmora-admin sync"},
    };
    for (const Case& c : cases) {
        TempDir a;
        make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
        const std::vector<uint8_t> before = read_file(a.file("velmora.dbf"));
        SyncRun r = sync(a, c.words);
        EXPECT_EQ(r.status, c.status) << c.what << ":\n" << r.out;
        EXPECT_TRUE(contains(r.out, c.message)) << c.what << ":\n" << r.out;
        EXPECT_EQ(read_file(a.file("velmora.dbf")), before) << c.what;
        EXPECT_FALSE(file_exists(a.file("velmora-sync.state"))) << c.what;
        EXPECT_FALSE(file_exists(a.file("velmora-sync.conf"))) << c.what;
    }
    EXPECT_TRUE(server.items(cal).empty());
    EXPECT_TRUE(server.items(other).empty());
}

// A calendar that takes no to-dos gets the events; the tasks stay here, and
// the sync says so.
TEST(Sync, TasksStayHereWhereTheCalendarTakesNoToDos) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("termine", false);
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), {' ', 'A', ' ', 100, 12, 25, "Steuer machen"}});
    const SyncRun r = sync(a, first(server, cal));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "stays here: Aufgabe \"Steuer machen\": the calendar on the server takes no tasks"))
        << r.out;
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Zahnarzt"}));
    EXPECT_EQ(diary(a), (std::vector<std::string>{"A|100|12|25|Steuer machen|0", "N|2027|1|5|Zahnarzt|0"}));
}

// The sync takes VelMora's lock: it refuses while VelMora runs on the
// directory, and VelMora refuses to start while a sync holds it. A
// configuration that others may read is not used.
TEST(Sync, KeepsOffADiaryInUseAndAConfigurationOthersMayRead) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    ASSERT_EQ(sync(a, first(server, cal)).status, 0);
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(6, 1, 2027, "Neu")});

    int fd = open(a.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_EQ(flock(fd, LOCK_EX | LOCK_NB), 0);
    SyncRun r = sync(a);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "VelMora is running on " + a.path() + "; end it first")) << r.out;
    close(fd);
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Zahnarzt"}));

    chmod(a.file("velmora-sync.conf").c_str(), 0644);
    r = sync(a);
    EXPECT_EQ(r.status, 1);
    EXPECT_TRUE(contains(r.out, "may be read or changed by others; 'chmod 600 " + a.file("velmora-sync.conf"))) << r.out;
    chmod(a.file("velmora-sync.conf").c_str(), 0600);

    // A sync whose request the relay holds keeps VelMora out meanwhile.
    const int port = free_port();
    TempDir b;
    make_diary(b, {});
    {
        CuttingRelay relay(server.port(), 0, CuttingRelay::hold, port);
        const std::string through = relay.through(cal, server.port());
        const std::string background = "HOME=" + shell_quote(b.path()) + " timeout 60 " + std::string(VELMORA_ADMIN) +
                                       " sync " + shell_quote(b.path()) + " " + first(server, through) +
                                       " >/dev/null 2>&1 &";
        run_command(background);
        ASSERT_TRUE(relay.holding(20));
        SimRun sim = run_sim(b.path(), "screen\n", {.shell_prefix = "timeout 20 "});
        EXPECT_EQ(sim.status, 1) << sim.output;
        EXPECT_TRUE(sim.screens.empty());
    }
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Neu", "VE Zahnarzt"}));
}

// A sync cut off after each of its requests, with the server gone at the
// next one or its answer lost on the way, and then a sync that completes:
// on both sides every change is there once, nothing lost, nothing doubled.
class SyncCutOff : public testing::TestWithParam<CuttingRelay::Cut> {};

TEST_P(SyncCutOff, AtAnyRequestIsCompletedByTheNextSyncWithoutLossOrDoubles) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const CuttingRelay::Cut cut = GetParam();
    const std::vector<std::string> expected_diary = {"N|2027|1|15|Neu|0", "N|2027|1|5|Zahnarzt 8 Uhr|0",
                                                     "N|2027|1|7|Friseur 10 Uhr|0", "N|2027|2|3|Konzert|0"};
    const std::vector<std::string> expected_server = {"VE Friseur 10 Uhr", "VE Konzert", "VE Neu", "VE Zahnarzt 8 Uhr"};
    {
        bool completed = false;
        for (int count = 0; count < 20 && !completed; ++count) {
            const std::string what = std::string(cut == CuttingRelay::before_request ? "server gone" : "answer lost") +
                                     " at request " + std::to_string(count + 1);
            const std::string id = "cut" + std::to_string(cut) + "-" + std::to_string(count);
            const std::string cal = server.make_calendar(id);
            // The sync always goes through a relay at one address, so that
            // the diary keeps one calendar URL.
            const int port = free_port();
            std::string through;
            TempDir a;
            make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"), note(9, 1, 2027, "Kino")});
            {
                CuttingRelay relay(server.port(), -1, cut, port);
                through = relay.through(cal, server.port());
                ASSERT_EQ(sync(a, first(server, through)).status, 0) << what;
            }
            write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur 10 Uhr"),
                                              {'*', 'N', ' ', 2027, 1, 9, "Kino"}, note(15, 1, 2027, "Neu")});
            server.client(cal, client_event("k-1", "20270203", "Konzert") + client_rename("Zahnarzt", "Zahnarzt 8 Uhr"));
            {
                CuttingRelay relay(server.port(), count, cut, port);
                SyncRun r = sync(a);
                completed = r.status == 0;
                EXPECT_TRUE(completed || contains(r.out, "stopped")) << what << ":\n" << r.out;
            }
            CuttingRelay relay(server.port(), -1, cut, port);
            SyncRun r = sync(a);
            ASSERT_EQ(r.status, 0) << what << ":\n" << r.out;
            EXPECT_EQ(diary(a), expected_diary) << what << ":\n" << r.out;
            EXPECT_EQ(summaries(server, cal), expected_server) << what << ":\n" << r.out;
            // And the sync after that has nothing left to do.
            r = sync(a);
            EXPECT_TRUE(contains(r.out, ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts"))
                << what << ":\n" << r.out;
        }
        EXPECT_TRUE(completed);
    }
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncCutOff, testing::Values(CuttingRelay::before_request, CuttingRelay::after_request),
                         [](const testing::TestParamInfo<CuttingRelay::Cut>& info) {
                             return info.param == CuttingRelay::before_request ? std::string("ServerGone")
                                                                               : std::string("AnswerLost");
                         });

// Behind TLS with a certificate of its own the server is taken only with
// its CA given; the password then comes from ~/.netrc for its host.
TEST(Sync, OverTlsWithTheServersOwnCertificateAndThePasswordFromNetrc) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server(true);
    const std::string cal = server.make_calendar("kalender");
    ASSERT_EQ(cal.rfind("https://", 0), 0u) << cal;
    TempDir a, b;
    for (const TempDir* d : {&a, &b}) {
        make_diary(*d, {note(5, 1, 2027, "Zahnarzt")});
        const std::string netrc = std::string("machine 127.0.0.1 login ") + CALDAV_USER + " password " + CALDAV_PASSWORD + "\n";
        write_file(d->file(".netrc"), std::vector<uint8_t>(netrc.begin(), netrc.end()));
        chmod(d->file(".netrc").c_str(), 0600);
    }
    SyncRun r = sync(b, "--url " + shell_quote(server.url()) + " --user anna");
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "the server cannot be reached")) << r.out;
    EXPECT_TRUE(contains(r.out, "certificate")) << r.out;

    r = sync(a, "--url " + shell_quote(server.url()) + " --user anna --ca " + shell_quote(server.ca_file()));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Zahnarzt"}));
    server.client(cal, client_event("k-1", "20270203", "Konzert"));
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|2|3|Konzert|0"}));
}

// The server's item changes between the sync's listing and its own write
// (the write's condition fails, 412): the sync fetches the item again and
// keeps both versions of a changed entry, and the server's version of one
// it deleted.
TEST(Sync, AnItemChangedOnTheServerDuringTheSyncIsFetchedAgainAndBothVersionsKept) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Treffen"), note(8, 1, 2027, "Essen")});
    std::string through;
    {
        CuttingRelay relay(server.port(), -1, CuttingRelay::pause, port);
        through = relay.through(cal, server.port());
        ASSERT_EQ(sync(a, first(server, through)).status, 0);
    }
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Treffen 10 Uhr"), {'*', 'N', ' ', 2027, 1, 8, "Essen"}});
    // The listing passes; the first write waits while another client
    // changes both items. The status file is given its name only once it
    // is written, so that it is never read half made; the time limits
    // leave room for a machine under load.
    CuttingRelay relay(server.port(), 1, CuttingRelay::pause, port);
    run_command("(HOME=" + shell_quote(a.path()) + " timeout 240 " + std::string(VELMORA_ADMIN) + " sync " +
                shell_quote(a.path()) + " > " + shell_quote(a.file("out")) + " 2>&1; echo $? > " +
                shell_quote(a.file("status.tmp")) + "; mv " + shell_quote(a.file("status.tmp")) + " " +
                shell_quote(a.file("status")) + ") >/dev/null 2>&1 &");
    ASSERT_TRUE(relay.holding(120));
    server.client(cal, client_rename("Treffen", "Treffen 11 Uhr") + client_rename("Essen", "Essen gehen"));
    relay.release();
    for (int i = 0; i < 15000 && !file_exists(a.file("status")); ++i) usleep(20000);
    const std::vector<uint8_t> out_bytes = read_file(a.file("out"));
    const std::string out(out_bytes.begin(), out_bytes.end());
    const std::vector<uint8_t> status = read_file(a.file("status"));
    ASSERT_EQ(std::string(status.begin(), status.end()), "0\n") << out;
    EXPECT_TRUE(contains(out, "changed on the server while this sync ran; both versions kept")) << out;
    const std::vector<std::string> expected = {"N|2027|1|5|Treffen 10 Uhr|0", "N|2027|1|5|Treffen 11 Uhr|0",
                                               "N|2027|1|8|Essen gehen|0"};
    EXPECT_EQ(diary(a), expected) << out;
    EXPECT_EQ(summaries(server, cal),
              (std::vector<std::string>{"VE Essen gehen", "VE Treffen 10 Uhr", "VE Treffen 11 Uhr"}));
    const SyncRun again = sync(a);
    EXPECT_TRUE(contains(again.out, ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts"))
        << again.out;
    EXPECT_EQ(diary(a), expected);
}

// Set up to sync by itself, VelMora syncs before it loads the diary; with a
// server that does not answer it starts anyway and says why.
TEST(Sync, VelMoraSyncsByItselfBeforeItLoadsAndStartsAnywayWhenTheServerHangs) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir a, b;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    make_diary(b, {note(6, 1, 2027, "Friseur")});
    ASSERT_EQ(sync(a, first(server, cal) + " --auto-sync on").status, 0);
    {
        CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
        ASSERT_EQ(sync(b, first(server, relay.through(cal, server.port())) + " --auto-sync on").status, 0);
    }
    server.client(cal, client_event("k-1", "20270203", "Konzert"));

    SimRun run = run_sim(a.path(), "screen\n", {.shell_prefix = "timeout 60 "});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|1|6|Friseur|0",
                                                  "N|2027|2|3|Konzert|0"}));

    CuttingRelay relay(server.port(), 0, CuttingRelay::hold, port);
    run = run_sim(b.path(), "screen\n", {.shell_prefix = "timeout 60 "});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.screens.size(), 1u);
    EXPECT_TRUE(contains(run.output, "Abgleich abgebrochen: der Kalender-Server antwortet nicht in 5 Sekunden"))
        << run.output;
    EXPECT_EQ(diary(b), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|1|6|Friseur|0"}));
}
