// Signals that end a session with changes in it: however many arrive, from
// whom and when, the changes are written whole, once, and the process ends
// by the first one. The session: OK in the options dialog has marked it
// changed, the exit dialog is open, and the purge of old notes is on;
// nobody confirmed it, so the database written at the end keeps the old
// note and is told from the old one by its date.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <ctime>
#include <fstream>
#include <string>
#include <sys/ptrace.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/pty_run.h"
#include "platform/terminal/signals.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

const char* const EXIT_DIALOG = "Speichern";

// The last-update date as a dBASE header holds it.
std::vector<uint8_t> header_date_now() {
    time_t t = time(nullptr);
    tm now{};
    localtime_r(&t, &now);
    return {static_cast<uint8_t>(now.tm_year), static_cast<uint8_t>(now.tm_mon + 1),  // years since 1900
            static_cast<uint8_t>(now.tm_mday)};
}

class Session {
public:
    Session() {
        SettingsBlock block = first_settings_block();
        block.opt_confirm_exit = 1;
        block.opt_purge_old_notes = 1;
        write_dbf(dir.file("velmora.dbf"), {DbfRecord{.type = 'N', .year = 1990, .month = 3, .day = 4, .text = "Alte Notiz"},
                                            DbfRecord{.type = 'G', .year = 1960, .month = 5, .day = 6, .text = "Tante Erna"}});
        make_program_dir(dir.path(), block);
        database_before_ = read_file(dir.file("velmora.dbf"));
        settings_before_ = read_file(dir.file("velmora.bin"));
        settings_inode_ = inode(dir.file("velmora.bin"));
        date_at_start_ = header_date_now();
    }

    // Starts the program on run, marks the session changed (OK in the
    // options, which changes no entry) and opens the exit dialog.
    void open_exit_dialog(PtyRun& run, std::size_t from = 0) {
        ASSERT_TRUE(run.wait_for(MAIN_SCREEN, from));
        std::size_t mark = run.output().size();
        run.send("o");
        ASSERT_TRUE(run.wait_for("Optionen", mark));
        run.send("\r");
        mark = run.output().size();
        run.send("b");
        ASSERT_TRUE(run.wait_for(EXIT_DIALOG, mark));
    }

    // The changes were written: the database with today's date, and still
    // with the old note unless the user confirmed the exit (and its purge);
    // the settings anew; nothing else is left in the folder.
    void expect_saved(const std::string& what, bool purge_confirmed = false) const {
        std::vector<uint8_t> db = read_file(dir.file("velmora.dbf"));
        ASSERT_GE(db.size(), 8u) << what;
        std::vector<uint8_t> date(db.begin() + 1, db.begin() + 4);
        EXPECT_TRUE(date == date_at_start_ || date == header_date_now()) << what << ": the date of the last update";
        EXPECT_NE(date, std::vector<uint8_t>(database_before_.begin() + 1, database_before_.begin() + 4)) << what;
        EXPECT_EQ(db[4] | db[5] << 8 | db[6] << 16 | db[7] << 24, purge_confirmed ? 1 : 2)
            << what << (purge_confirmed ? ": the old note is purged" : ": the old note is kept");
        EXPECT_NE(inode(dir.file("velmora.bin")), settings_inode_) << what << ": the settings were written";
        expect_only_the_data_files(what);
    }
    // Nothing was written: both files as they were.
    void expect_unchanged(const std::string& what) const {
        EXPECT_EQ(read_file(dir.file("velmora.dbf")), database_before_) << what;
        EXPECT_EQ(read_file(dir.file("velmora.bin")), settings_before_) << what;
        expect_only_the_data_files(what);
    }
    void expect_only_the_data_files(const std::string& what) const {
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"velmora.bin", "velmora.dbf"})) << what;
    }

    TempDir dir;

private:
    std::vector<uint8_t> database_before_, settings_before_, date_at_start_;
    ino_t settings_inode_ = 0;
};

// The terminal was given back after offset from: the leave sequence, and
// the settings as they were (unless a shell has the terminal now).
void expect_terminal_back(const PtyRun& run, std::size_t from, const std::string& what, bool settings = true) {
    std::string tail = run.output().substr(from);
    std::size_t mouse_off = tail.find(MOUSE_OFF);
    EXPECT_NE(mouse_off, std::string::npos) << what;
    EXPECT_NE(tail.find(LEAVE_SCREEN, mouse_off), std::string::npos) << what;
    if (settings) {
        EXPECT_TRUE(run.settings_as_before()) << what;
    }
}

// Whether sig still waits to be delivered to pid (for the process or its
// thread), as /proc shows it. Once delivered, the handler has it: its mask
// holds back every other request until the program has noted this one.
bool still_pending(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const unsigned long long bit = 1ULL << (sig - 1);
    while (std::getline(status, line)) {
        if (line.rfind("SigPnd:", 0) == 0 || line.rfind("ShdPnd:", 0) == 0) {
            if (std::stoull(line.substr(7), nullptr, 16) & bit) return true;
        }
    }
    return false;
}

// Waits, reading what the program sends, until it has taken sig. Two
// requests pending together are delivered lowest number first, whatever
// order they were sent in: a request sent before the program took the
// first one could be the one it notes.
bool wait_until_taken(PtyRun& run, int sig) {
    const auto start = std::chrono::steady_clock::now();
    for (int looks = 1; !run.exited() && still_pending(run.pid(), sig); ++looks) {
        if (std::chrono::steady_clock::now() - start > std::chrono::milliseconds(PATIENCE_MS)) return false;
        // Looked at often, so that the requests after it still come while
        // the program saves; what it sends is read now and then.
        if (looks % 100 == 0) {
            run.settle(1);
        } else {
            usleep(100);
        }
    }
    return true;
}

// Keeps sending termination requests, as a desperate user or a busy system
// would, until the program has ended.
void stream_of_requests(PtyRun& run) {
    const int kinds[] = {SIGTERM, SIGHUP, SIGINT, SIGUSR1, SIGALRM, SIGQUIT};
    for (int i = 0; i < PATIENCE_MS && !run.exited(); ++i) {
        kill(run.pid(), kinds[i % 6]);
        run.settle(1);
    }
}

TEST(TerminalSignals, LaterRequestsNeitherCutTheSaveShortNorChangeTheEnding) {
    struct Case {
        const char* what;
        bool confirm;           // Enter in the dialog first: the exit sequence runs
        std::vector<int> first; // sent back to back
        bool stream;            // then a request every few milliseconds
        const char* said;       // once the terminal is back
    };
    const char* const by_hangup = "VelMora beendet (Anzeige getrennt, SIGHUP): alles gespeichert.";
    const char* const by_term = "VelMora beendet (SIGTERM): alles gespeichert.";
    for (const Case& c : {Case{"HUP then TERM (a logout)", false, {SIGHUP, SIGTERM}, false, by_hangup},
                          Case{"TERM twice", false, {SIGTERM, SIGTERM}, false, by_term},
                          Case{"TERM, then a stream of requests", false, {SIGTERM}, true, by_term},
                          Case{"a stream of requests during the exit sequence", true, {SIGTERM}, true, BANNER}}) {
        Session s;
        PtyRun run(s.dir.path());
        s.open_exit_dialog(run);
        std::size_t mark = run.output().size();
        if (c.confirm) {
            run.send("\r");
            run.settle(30);  // the wipe runs for a quarter of a second and more
        }
        for (int sig : c.first) kill(run.pid(), sig);
        if (c.stream) {
            ASSERT_TRUE(wait_until_taken(run, c.first[0])) << c.what;
            stream_of_requests(run);
        }
        int status = run.wait_exit();
        ASSERT_TRUE(run.exited()) << c.what;
        ASSERT_TRUE(WIFSIGNALED(status)) << c.what << ": " << status;
        EXPECT_EQ(WTERMSIG(status), c.first[0]) << c.what;
        s.expect_saved(c.what, c.confirm);
        expect_terminal_back(run, mark, c.what);
        const std::size_t back = run.output().rfind(LEAVE_SCREEN);
        ASSERT_NE(back, std::string::npos) << c.what;
        EXPECT_NE(run.output().find(c.said, back), std::string::npos) << c.what << ": " << run.output().substr(back);
    }
}

// As a terminal window runs it: an interactive shell, and the program a job
// started from it. Closing the window hangs the terminal up: the shell
// passes a HUP on to its jobs, and the kernel sends the job another one when
// the shell has ended. A logout sends HUP, then TERM.
TEST(TerminalSignals, UnderAnInteractiveShellClosingTheWindowAndLoggingOutSave) {
    for (bool close_window : {true, false}) {
        const char* what = close_window ? "window closed" : "HUP then TERM";
        Session s;
        TempDir scratch;
        std::string ended = scratch.file("ended");
        // The subshell only waits for the program and notes how it ended;
        // the program starts with the signals at their defaults.
        std::string job = "( trap '' HUP TERM; env --default-signal " + std::string(VELMORA_BIN) + "; echo \"ended $?\" > " +
                          ended + ".part; mv " + ended + ".part " + ended + " )\r";
        PtyRun shell(s.dir.path(), {.command = {"/bin/bash", "--norc", "--noprofile", "+o", "history", "-i"},
                                    .env = {{"PS1", "velmora-test$ "}}});
        ASSERT_TRUE(shell.wait_for("velmora-test$ ")) << what;
        std::size_t mark = shell.output().size();
        shell.send(job);
        s.open_exit_dialog(shell, mark);
        mark = shell.output().size();
        if (close_window) {
            shell.close_master();
        } else {
            pid_t job_group = shell.foreground_group();
            ASSERT_GT(job_group, 0) << what;
            ASSERT_NE(job_group, shell.pid()) << what << ": the program runs as a job of its own";
            kill(-job_group, SIGHUP);
            kill(-job_group, SIGTERM);
        }
        std::vector<uint8_t> note;
        for (int waited = 0; waited < PATIENCE_MS && note.empty(); waited += 10) {
            shell.settle(10);
            note = read_file(ended);
        }
        EXPECT_EQ(std::string(note.begin(), note.end()), "ended " + std::to_string(128 + SIGHUP) + "\n") << what;
        s.expect_saved(what);
        if (!close_window) {
            expect_terminal_back(shell, mark, what, false);
            EXPECT_FALSE(shell.exited()) << what << ": the shell goes on";
        }
    }
}

// A stop asked for after a termination (kill -TERM, then kill -TSTP, to a
// job of an interactive shell, where a stop takes effect) would hold the
// program before its save: the termination goes first and the stop is
// dropped, also when stops keep coming while the program saves and ends.
TEST(TerminalSignals, ATerminationIsServedBeforeAStop) {
    struct Case {
        const char* what;
        std::vector<int> signals;  // back to back
        bool stream_of_stops;      // then a stop every millisecond until the end
    };
    for (const Case& c : {Case{"TERM then TSTP", {SIGTERM, SIGTSTP}, false},
                          Case{"HUP, TSTP, TERM", {SIGHUP, SIGTSTP, SIGTERM}, false},
                          Case{"TERM, then stops until the end", {SIGTERM}, true}}) {
        Session s;
        TempDir scratch;
        std::string ended = scratch.file("ended");
        // The subshell ignores all of them and notes how the program ended.
        std::string job = "( trap '' HUP TERM TSTP; env --default-signal " + std::string(VELMORA_BIN) +
                          "; echo \"ended $?\" > " + ended + ".part; mv " + ended + ".part " + ended + " )\r";
        PtyRun shell(s.dir.path(), {.command = {"/bin/bash", "--norc", "--noprofile", "+o", "history", "-i"},
                                    .env = {{"PS1", "velmora-test$ "}}});
        ASSERT_TRUE(shell.wait_for("velmora-test$ ")) << c.what;
        std::size_t mark = shell.output().size();
        shell.send(job);
        s.open_exit_dialog(shell, mark);
        pid_t job_group = shell.foreground_group();
        ASSERT_GT(job_group, 0) << c.what;
        ASSERT_NE(job_group, shell.pid()) << c.what;
        for (int sig : c.signals) kill(-job_group, sig);
        std::vector<uint8_t> note;
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(PATIENCE_MS);
        while (note.empty() && std::chrono::steady_clock::now() < deadline) {
            if (c.stream_of_stops) kill(-job_group, SIGTSTP);
            shell.settle(1);
            note = read_file(ended);
        }
        if (note.empty()) kill(-job_group, SIGKILL);  // stopped for good: nothing else ends it
        EXPECT_EQ(std::string(note.begin(), note.end()), "ended " + std::to_string(128 + c.signals[0]) + "\n")
            << c.what;
        s.expect_saved(c.what);
    }
}

// What sig does in pid as /proc shows it: caught, ignored or its default.
enum class Disposition { caught, ignored, by_default };
Disposition disposition(pid_t pid, int sig) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    const unsigned long long bit = 1ULL << (sig - 1);
    bool caught = false, ignored = false;
    while (std::getline(status, line)) {
        if (line.rfind("SigCgt:", 0) == 0) caught = std::stoull(line.substr(7), nullptr, 16) & bit;
        if (line.rfind("SigIgn:", 0) == 0) ignored = std::stoull(line.substr(7), nullptr, 16) & bit;
    }
    return caught ? Disposition::caught : ignored ? Disposition::ignored : Disposition::by_default;
}
void PrintTo(Disposition d, std::ostream* os) {
    *os << (d == Disposition::caught ? "caught" : d == Disposition::ignored ? "ignored" : "default");
}

// A stop sent at any moment of the ending must find it caught (noted and
// dropped) or ignored: at its default it would hold the process for good,
// however short the moment. A traced child goes through the ending one
// system call at a time, and SIGTSTP is looked at after each.
TEST(TerminalSignals, AfterATerminationAStopNeverFindsItsDefaultAction) {
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        ptrace(PTRACE_TRACEME, 0, nullptr, nullptr);
        raise(SIGSTOP);
        if (!install_signal_handlers()) _exit(2);
        raise(SIGTERM);
        if (pending_termination() != SIGTERM) _exit(3);
        remove_signal_handlers();
        _exit(0);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFSTOPPED(status) && WSTOPSIG(status) == SIGSTOP) << status;
    ASSERT_EQ(ptrace(PTRACE_SETOPTIONS, child, nullptr, PTRACE_O_TRACESYSGOOD | PTRACE_O_EXITKILL), 0);
    std::vector<Disposition> seen;  // each change, in order
    long passed_on = 0;
    for (;;) {
        ASSERT_EQ(ptrace(PTRACE_SYSCALL, child, nullptr, reinterpret_cast<void*>(passed_on)), 0);
        passed_on = 0;
        ASSERT_EQ(waitpid(child, &status, 0), child);
        if (!WIFSTOPPED(status)) break;
        if (WSTOPSIG(status) != (SIGTRAP | 0x80)) {
            passed_on = WSTOPSIG(status);  // the child's own SIGTERM goes on to its handler
            continue;
        }
        Disposition now = disposition(child, SIGTSTP);
        if (seen.empty() || seen.back() != now) seen.push_back(now);
    }
    ASSERT_TRUE(WIFEXITED(status)) << status;
    ASSERT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(seen, (std::vector<Disposition>{Disposition::by_default, Disposition::caught, Disposition::ignored}));
}

// Under a file size limit the writes fail (EFBIG) instead of the process
// dying midway: the failure is reported on the way out, the status tells
// it, the old files stay as they were and no temp file is left behind.
TEST(TerminalSignals, ASaveBeyondTheFileSizeLimitFailsCleanly) {
    for (bool by_signal : {false, true}) {
        const char* what = by_signal ? "SIGTERM" : "OK Beenden";
        Session s;
        PtyRun run(s.dir.path(), {.file_size_limit = 40});
        s.open_exit_dialog(run);
        std::size_t mark = run.output().size();
        if (by_signal)
            kill(run.pid(), SIGTERM);
        else
            run.send("\r");
        int status = run.wait_exit();
        ASSERT_TRUE(run.exited()) << what;
        if (by_signal) {
            ASSERT_TRUE(WIFSIGNALED(status)) << what;
            EXPECT_EQ(WTERMSIG(status), SIGTERM) << what;
        } else {
            ASSERT_TRUE(WIFEXITED(status)) << what;
            EXPECT_EQ(WEXITSTATUS(status), 1) << what;
            std::size_t back = run.output().rfind(LEAVE_SCREEN);
            ASSERT_NE(back, std::string::npos) << what;
            std::string shell = run.output().substr(back);
            EXPECT_NE(shell.find("Nicht gespeichert: velmora.dbf"), std::string::npos) << shell;
            EXPECT_NE(shell.find("Nicht gespeichert: velmora.bin"), std::string::npos) << shell;
        }
        s.expect_unchanged(what);
        expect_terminal_back(run, mark, what);
    }
}

// A terminal that stopped reading (a frozen window) leaves the program
// stuck with a frame it cannot send; asked to end, it gives the terminal up
// after a moment and saves instead of waiting for it forever.
TEST(TerminalSignals, AStalledTerminalDoesNotHoldUpTheSave) {
    Session s;
    PtyRun run(s.dir.path());
    s.open_exit_dialog(run);
    // Every change of size redraws the whole screen; nothing is read from
    // here on, so the output piles up until the terminal takes no more.
    for (int i = 0; i < 60; ++i) {
        run.set_size(i % 2 ? 80 : 120, i % 2 ? 25 : 40);
        usleep(20000);
    }
    EXPECT_FALSE(run.exited());
    kill(run.pid(), SIGTERM);
    int status = run.wait_exit_unread();
    ASSERT_TRUE(run.exited());
    ASSERT_TRUE(WIFSIGNALED(status)) << status;
    EXPECT_EQ(WTERMSIG(status), SIGTERM);
    s.expect_saved("stalled terminal");
    EXPECT_TRUE(run.settings_as_before());
}

}  // namespace
