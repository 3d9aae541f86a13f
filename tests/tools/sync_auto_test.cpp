// VelMora syncing by itself (velmora-admin sync --auto-sync on) against a
// real CalDAV server (Debian's radicale), with python3-caldav reading the
// server and python3-dbf the diary: the sync after the save at the exit, a
// sync that fails there, a termination or hang-up while VelMora waits for
// its sync, the lock between VelMora and a sync, and the installed layout.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/pty_run.h"
#include "support/caldav_server.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sync_command.h"
#include "support/process.h"

namespace {

// The first sync's words: the calendar at url, the test user, and VelMora
// syncing by itself from then on.
std::string set_up(const CalDavServer& server, const std::string& url) {
    return "--url " + shell_quote(url) + " --user " + CALDAV_USER + " --password-command " +
           shell_quote("cat " + server.password_file()) + " --auto-sync on";
}

// The summaries on the server, sorted.
std::vector<std::string> texts(const CalDavServer& server, const std::string& calendar) {
    std::vector<std::string> out;
    for (const std::string& line : server.items(calendar)) {
        const std::size_t bar = line.find('|');
        out.push_back(line.substr(bar + 1, line.find('|', bar + 1) - bar - 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

// No process holds the data directory's lock (a sync cut off is gone).
bool lock_free(const TempDir& dir) {
    const int fd = open(dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    const bool free = fd >= 0 && flock(fd, LOCK_EX | LOCK_NB) == 0;
    if (fd >= 0) close(fd);
    return free;
}

// A note typed on today's sheet, then the end.
std::string type_a_note_and_end(const std::string& text) { return "key n\ntype " + text + "\nkey enter\nkey b\n"; }
constexpr const char* TODAY = "2027-02-03 12:00:00";

}  // namespace

// An entry typed in VelMora is on the server once it has ended; a sync that
// fails at the exit leaves the diary saved, says why and ends with status 3,
// and the next sync sends what it could not.
TEST(AutoSync, AnEntryTypedInVelMoraGoesUpAfterTheSaveAtItsExit) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir a, b;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    make_diary(b, {});
    ASSERT_EQ(sync(a, set_up(server, cal)).status, 0);
    {
        CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
        ASSERT_EQ(sync(b, set_up(server, relay.through(cal, server.port()))).status, 0);
    }

    // b's start-up sync passes (nothing to do is one request); its exit
    // sync finds the server gone.
    SimRun run;
    {
        CuttingRelay relay(server.port(), 1, CuttingRelay::before_request, port);
        run = run_sim(b.path(), type_a_note_and_end("Theater"), {.now = TODAY, .shell_prefix = "timeout 60 "});
    }
    EXPECT_EQ(run.status, 3) << run.output;
    EXPECT_TRUE(contains(run.output, "-- VelMora Version 1.1  --")) << run.output;
    EXPECT_TRUE(contains(run.output, "Abgleich nicht möglich: sync with http://127.0.0.1:" + std::to_string(port)))
        << run.output;
    EXPECT_FALSE(contains(run.output, "Nicht gespeichert")) << run.output;
    EXPECT_EQ(diary(b), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|2|3|Theater|0"}));
    EXPECT_EQ(texts(server, cal), (std::vector<std::string>{"Zahnarzt"}));

    run = run_sim(a.path(), type_a_note_and_end("Konzert"), {.now = TODAY, .shell_prefix = "timeout 60 "});
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_FALSE(contains(run.output, "Abgleich")) << run.output;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|2|3|Konzert|0"}));
    EXPECT_EQ(texts(server, cal), (std::vector<std::string>{"Konzert", "Zahnarzt"}));

    // The next sync of b goes on from there.
    CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
    SyncRun next = sync(b);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(texts(server, cal), (std::vector<std::string>{"Konzert", "Theater", "Zahnarzt"}));
    EXPECT_EQ(diary(b), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|2|3|Konzert|0",
                                                  "N|2027|2|3|Theater|0"}));
}

// A termination or a hang-up while VelMora waits for its sync cuts the sync
// off: before the load nothing is written and VelMora ends by the signal;
// after the save at the exit the diary holds what was typed. Either way no
// sync is left running, and the next sync completes without loss or double.
TEST(AutoSync, ATerminationWhileItWaitsForTheSyncCutsTheSyncOffAndKeepsTheDiaryWhole) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    {
        CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
        ASSERT_EQ(sync(a, set_up(server, relay.through(cal, server.port()))).status, 0);
    }
    struct Case {
        const char* what;
        bool at_exit;
        bool hang_up;  // else kill -TERM
    };
    const Case cases[] = {
        {"a termination before the load", false, false},
        {"a hang-up before the load", false, true},
        {"a termination after the save", true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<uint8_t> before = read_file(a.file("velmora.dbf"));
        const std::vector<std::string> rows = diary(a);
        // At the exit the start-up sync's one request passes first.
        CuttingRelay relay(server.port(), c.at_exit ? 1 : 0, CuttingRelay::hold, port);
        PtyRun run(a.path());
        ASSERT_TRUE(run.started());
        if (c.at_exit) {
            ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << run.output();
            run.send("n");
            run.send("Abendessen\r");
            run.send("b");
        }
        ASSERT_TRUE(relay.holding(20)) << run.output();
        int status;
        if (c.hang_up) {
            run.close_master();
            status = run.wait_exit_unread();
        } else {
            kill(run.pid(), SIGTERM);
            status = run.wait_exit();
        }
        const int sig = c.hang_up ? SIGHUP : SIGTERM;
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == sig) << status << "\n" << run.output();
        if (!c.hang_up) {
            EXPECT_TRUE(contains(run.output(), "Abgleich abgebrochen (SIGTERM)")) << run.output();
            EXPECT_EQ(contains(run.output(), "VelMora beendet (SIGTERM): noch nichts geladen, nichts gespeichert."),
                      !c.at_exit)
                << run.output();
        }
        EXPECT_TRUE(lock_free(a));
        if (c.at_exit) {
            const std::vector<std::string> got = diary(a);
            // Today is the machine's: only the text and the kind are sure.
            ASSERT_EQ(got.size(), rows.size() + 1);
            EXPECT_EQ(std::count_if(got.begin(), got.end(),
                                    [](const std::string& r) { return contains(r, "|Abendessen|"); }),
                      1);
        } else {
            EXPECT_EQ(read_file(a.file("velmora.dbf")), before);
        }
    }
    CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
    SyncRun next = sync(a);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(texts(server, cal), (std::vector<std::string>{"Abendessen", "Zahnarzt"}));
    EXPECT_EQ(diary(a).size(), 2u);
}

// VelMora refuses to start while a sync holds the data directory's lock and
// says so, also before a sync of its own; a sync refuses while VelMora runs.
TEST(AutoSync, VelMoraAndASyncKeepOffEachOthersData) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir plain, syncing;
    make_diary(plain, {});
    make_diary(syncing, {});
    {
        CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
        ASSERT_EQ(sync(syncing, set_up(server, relay.through(cal, server.port()))).status, 0);
    }
    for (const TempDir* dir : {&plain, &syncing}) {
        SCOPED_TRACE(dir->path());
        // The set-up diary's calendar lies behind port; the other names its
        // own on this first sync.
        CuttingRelay relay(server.port(), 0, CuttingRelay::hold, dir == &syncing ? port : 0);
        const std::string words = dir == &plain ? set_up(server, relay.through(cal, server.port())) : std::string();
        run_command("HOME=" + shell_quote(dir->path()) + " timeout 60 " + std::string(VELMORA_ADMIN) + " sync " +
                    shell_quote(dir->path()) + " " + words + " >/dev/null 2>&1 &");
        // The sync has the lock once its request is out.
        ASSERT_TRUE(relay.holding(20));
        SimRun sim = run_sim(dir->path(), "screen\n", {.shell_prefix = "timeout 20 "});
        EXPECT_EQ(sim.status, 1) << sim.output;
        EXPECT_TRUE(sim.screens.empty());
        EXPECT_EQ(sim.output, "\n Ein Abgleich (velmora-admin sync) läuft gerade mit diesen Daten. \n");
        // A second sync names the first, not a VelMora.
        SyncRun second = sync(*dir, words);
        EXPECT_EQ(second.status, 1) << second.out;
        EXPECT_TRUE(contains(second.out, "a sync (velmora-admin sync) is running on " + dir->path() +
                                             "; let it end first"))
            << second.out;
    }

    // The relays gone, the held syncs end; then VelMora runs.
    for (int i = 0; i < 200 && !lock_free(syncing); ++i) usleep(100000);
    ASSERT_TRUE(lock_free(syncing));
    CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
    PtyRun run(syncing.path());
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << run.output();
    SyncRun refused = sync(syncing);
    EXPECT_EQ(refused.status, 1) << refused.out;
    EXPECT_TRUE(contains(refused.out, "VelMora is running on " + syncing.path() + "; end it first")) << refused.out;
    run.send("b");
    const int status = run.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.output();
}

// Installed, VelMora finds velmora-admin beside itself and velmora-admin
// its sync helper below libexec.
TEST(AutoSync, TheInstalledProgramFindsTheSyncHelper) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir home, a;
    const std::string prefix = home.path() + "/usr";
    ProcessResult installed = run_process({"cmake", "--install", VELMORA_BUILD_DIR, "--prefix", prefix});
    ASSERT_EQ(installed.exit_status(), 0) << installed.output;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    ASSERT_EQ(sync(a, set_up(server, cal)).status, 0);

    const std::string script = home.file("script");
    std::ofstream(script) << type_a_note_and_end("Konzert");
    int status = -1;
    const std::string out = run_command("timeout 60 " + prefix + "/bin/velmora-sim " + shell_quote(a.path()) +
                                            " --now " + shell_quote(TODAY) + " " + shell_quote(script) + " 2>&1",
                                        &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_FALSE(contains(out, "Abgleich")) << out;
    EXPECT_EQ(texts(server, cal), (std::vector<std::string>{"Konzert", "Zahnarzt"}));
}

// A sync asked to end (the cut-off VelMora gives it, Ctrl+C, a hang-up)
// stops at its request under way, says so, ends by that signal, and leaves
// diary and state for the next sync to complete. A first sync asked to end
// while it looks for the calendar stops there, saying the same.
TEST(AutoSync, ASyncAskedToEndStopsAtItsRequestAndEndsByTheSignal) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir a, fresh;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    make_diary(fresh, {note(7, 1, 2027, "Kino")});
    {
        CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
        ASSERT_EQ(sync(a, set_up(server, relay.through(cal, server.port()))).status, 0);
    }
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(6, 1, 2027, "Friseur")});
    struct Case {
        int sig;
        bool first;  // the first sync of fresh, held at its first PROPFIND
    };
    for (const Case& c : {Case{SIGTERM, false}, Case{SIGINT, false}, Case{SIGHUP, false}, Case{SIGTERM, true}}) {
        SCOPED_TRACE(std::to_string(c.sig) + (c.first ? " first sync" : ""));
        const TempDir& dir = c.first ? fresh : a;
        TempDir run;
        const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
        CuttingRelay relay(server.port(), 0, CuttingRelay::hold, port);
        const std::string words = c.first ? " " + set_up(server, relay.through(cal, server.port())) : "";
        // The sync in the background, its pid and in the end its status
        // left in files (the status whole once it has its name).
        run_command("sh -c " +
                    shell_quote("(HOME=" + shell_quote(dir.path()) + " exec " + std::string(VELMORA_ADMIN) + " sync " +
                                shell_quote(dir.path()) + words + " 2>" + shell_quote(run.file("err")) +
                                ") & echo $! >" +
                                shell_quote(run.file("pid.new")) + "; mv " + shell_quote(run.file("pid.new")) + " " +
                                shell_quote(run.file("pid")) + "; wait $!; echo $? >" +
                                shell_quote(run.file("status.new")) + "; mv " + shell_quote(run.file("status.new")) +
                                " " + shell_quote(run.file("status"))) +
                    " >/dev/null 2>&1 &");
        ASSERT_TRUE(relay.holding(20));
        for (int i = 0; i < 200 && !file_exists(run.file("pid")); ++i) usleep(100000);
        ASSERT_TRUE(file_exists(run.file("pid")));
        const pid_t pid = std::stoi(run_command("cat " + shell_quote(run.file("pid"))));
        kill(pid, c.sig);
        for (int i = 0; i < 200 && !file_exists(run.file("status")); ++i) usleep(100000);
        ASSERT_TRUE(file_exists(run.file("status")));
        EXPECT_EQ(std::stoi(run_command("cat " + shell_quote(run.file("status")))), 128 + c.sig);
        const std::string err = run_command("cat " + shell_quote(run.file("err")));
        // Why it stopped, and nothing about the server: it was there.
        EXPECT_TRUE(contains(err, (c.first ? "/kalender/: " : "/kalender/ stopped: ") +
                                      std::string("the sync was asked to end\n")))
            << err;
        EXPECT_FALSE(contains(err, "server")) << err;
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
    }
    CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
    SyncRun next = sync(a);
    EXPECT_EQ(next.status, 0) << next.out;
    EXPECT_EQ(texts(server, cal), (std::vector<std::string>{"Friseur", "Zahnarzt"}));
}
