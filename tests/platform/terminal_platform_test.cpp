// The program in a real pseudo-terminal: what it sends, what it answers to
// keys, clicks and signals, and that the terminal comes back as it was.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "platform/pty_run.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

std::string after_last(const std::string& s, const std::string& mark) {
    std::size_t p = s.rfind(mark);
    return p == std::string::npos ? std::string() : s.substr(p + mark.size());
}

TEST(TerminalPlatform, MainScreenThenBeendenGivesTheTerminalBack) {
    TempDir dir;
    make_dir(dir);
    PtyRun run(dir.path());
    ASSERT_TRUE(run.started());
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN));
    const std::string& out = run.output();
    EXPECT_EQ(out.find("\x1b[?1049h"), 0u) << "the screen goes up first";
    EXPECT_NE(out.find(MOUSE_ON), std::string::npos);
    run.send("b");
    int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    std::size_t off = out.find(MOUSE_OFF);
    ASSERT_NE(off, std::string::npos);
    EXPECT_LT(off, out.rfind("\x1b[?1049l"));
    std::string shell = after_last(out, "\x1b[?1049l");
    EXPECT_NE(shell.find(BANNER), std::string::npos) << "the banner on the shell's screen";
    EXPECT_EQ(shell.find("\x1b"), std::string::npos) << "nothing but the banner after the screen is gone";
    EXPECT_NE(out.find("\x1b[?25h"), std::string::npos);
    EXPECT_TRUE(run.settings_as_before());
}

TEST(TerminalPlatform, KeysAndClicksThatEndTheProgram) {
    struct Case {
        const char* what;
        std::string bytes;
    };
    for (const Case& c : {Case{"Ctrl+C", "\x03"}, Case{"Alt+Z", "\x1bz"}, Case{"capital B", "B"},
                          Case{"click on Beenden", "\x1b[<0;3;25M\x1b[<0;3;25m"}}) {
        TempDir dir;
        make_dir(dir);
        PtyRun run(dir.path());
        ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << c.what;
        run.send(c.bytes);
        int status = run.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << c.what;
        EXPECT_NE(after_last(run.output(), "\x1b[?1049l").find(BANNER), std::string::npos) << c.what;
        EXPECT_TRUE(run.settings_as_before()) << c.what;
    }
}

TEST(TerminalPlatform, OtherKeysLeaveTheProgramRunning) {
    TempDir dir;
    make_dir(dir);
    PtyRun run(dir.path());
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN));
    // Ctrl+Z and Ctrl+\ are keys here, a click elsewhere is just a click,
    // and a lone Esc is an Esc.
    run.send("\x1a\x1c");
    run.send("\x1b[<0;70;20M\x1b[<0;70;20m");
    run.send("\x1b");
    run.settle(300);
    EXPECT_FALSE(run.exited());
    run.send("b");
    int status = run.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalPlatform, StartUpMessagesStayOnTheNormalScreen) {
    TempDir dir;
    write_dbf(dir.file("velmora.dbf"), {});
    PtyRun run(dir.path());
    int status = run.wait_exit();
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);  // a refused start
    EXPECT_NE(run.output().find("Nicht gefunden: velmora.bin"), std::string::npos);
    EXPECT_EQ(run.output().find("\x1b[?1049h"), std::string::npos) << "the screen never went up";
    EXPECT_TRUE(run.settings_as_before());
}

// Every signal whose default action would end the program: the settings
// are saved, the terminal comes back, and the process ends by that signal.
TEST(TerminalPlatform, TerminationSignalsSaveRestoreAndEndByTheSignal) {
    struct Run {
        int sig;
        TempDir dir;
        ino_t settings_before = 0;
        std::unique_ptr<PtyRun> run;
        std::size_t mark = 0;
    };
    std::vector<std::unique_ptr<Run>> runs;
    for (int sig : {SIGTERM, SIGHUP, SIGINT, SIGQUIT, SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS,
                    SIGTRAP, SIGPOLL, SIGPWR, SIGSTKFLT, SIGRTMIN, SIGRTMIN + 1, SIGRTMAX}) {
        auto r = std::make_unique<Run>();
        r->sig = sig;
        make_dir(r->dir);
        r->settings_before = inode(r->dir.file("velmora.bin"));
        runs.push_back(std::move(r));
    }
    // All at once: a program waits on its own terminal until it is read.
    for (auto& r : runs) r->run = std::make_unique<PtyRun>(r->dir.path());
    for (auto& r : runs) {
        ASSERT_TRUE(r->run->wait_for(MAIN_SCREEN)) << r->sig;
        r->mark = r->run->output().size();
        kill(r->run->pid(), r->sig);
    }
    for (auto& r : runs) {
        PtyRun& run = *r->run;
        int status = run.wait_exit();
        std::string what = std::to_string(r->sig) + " (" + strsignal(r->sig) + ")";
        ASSERT_TRUE(WIFSIGNALED(status)) << what;
        EXPECT_EQ(WTERMSIG(status), r->sig) << what;
        EXPECT_NE(inode(r->dir.file("velmora.bin")), r->settings_before) << what << ": the settings were written";
        std::string tail = run.output().substr(r->mark);
        std::size_t mouse_off = tail.find(MOUSE_OFF);
        EXPECT_NE(mouse_off, std::string::npos) << what;
        EXPECT_NE(tail.find(LEAVE_SCREEN, mouse_off), std::string::npos) << what;
        EXPECT_NE(tail.find("\x1b[?25h"), std::string::npos) << what;
        EXPECT_TRUE(run.settings_as_before()) << what;
    }
}

// A write to a closed pipe or past the file size limit fails and is
// reported; the signals that come with it change nothing.
TEST(TerminalPlatform, PipeAndFileSizeSignalsLeaveTheProgramRunning) {
    TempDir dir;
    make_dir(dir);
    PtyRun run(dir.path());
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN));
    kill(run.pid(), SIGPIPE);
    kill(run.pid(), SIGXFSZ);
    run.settle(300);
    EXPECT_FALSE(run.exited());
    std::size_t mark = run.output().size();
    run.send("b");
    int status = run.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_NE(run.output().find(BANNER, mark), std::string::npos);
}

TEST(TerminalPlatform, ATerminationDuringTheExitWipeStillSaves) {
    TempDir dir;
    make_dir(dir);
    ino_t settings_before = inode(dir.file("velmora.bin"));
    PtyRun run(dir.path());
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN));
    run.send("b");
    run.settle(60);  // the wipe runs for about a quarter of a second
    kill(run.pid(), SIGTERM);
    int status = run.wait_exit();
    ASSERT_TRUE(run.exited());
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGTERM);
    EXPECT_NE(inode(dir.file("velmora.bin")), settings_before) << "the settings were written";
    EXPECT_TRUE(run.settings_as_before());
}

TEST(TerminalPlatform, FatalSignalsGiveTheTerminalBackFirst) {
    for (int sig : {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL}) {
        TempDir dir;
        make_dir(dir);
        PtyRun run(dir.path());
        ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << sig;
        std::size_t mark = run.output().size();
        kill(run.pid(), sig);
        int status = run.wait_exit();
        ASSERT_TRUE(WIFSIGNALED(status)) << sig;
        EXPECT_EQ(WTERMSIG(status), sig);
        std::string tail = run.output().substr(mark);
        EXPECT_NE(tail.find(std::string(MOUSE_OFF) + "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l"), std::string::npos) << sig;
        EXPECT_TRUE(run.settings_as_before()) << sig;
    }
}

TEST(TerminalPlatform, ClosingTheTerminalSavesAndEndsByHangUp) {
    TempDir dir;
    make_dir(dir);
    ino_t settings_before = inode(dir.file("velmora.bin"));
    PtyRun run(dir.path());
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN));
    run.close_master();
    int status = run.wait_exit();
    ASSERT_TRUE(WIFSIGNALED(status));
    EXPECT_EQ(WTERMSIG(status), SIGHUP);
    EXPECT_NE(inode(dir.file("velmora.bin")), settings_before);
}

TEST(TerminalPlatform, SmallTerminalAsksForMoreRoomUntilResized) {
    TempDir dir;
    make_dir(dir);
    PtyRun run(dir.path(), {.cols = 60, .rows = 20});
    ASSERT_TRUE(run.wait_for("Mindestens 80×25 Zeichen (jetzt 60×20)."));
    std::size_t mark = run.output().size();
    EXPECT_EQ(run.output().find(MAIN_SCREEN), std::string::npos);
    // Keys on the unseen screen do nothing: this b would have ended it.
    run.send("b");
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
    run.set_size(100, 30);
    ASSERT_TRUE(run.wait_for(MAIN_SCREEN, mark));
    // The border to the right of the screen (it may come in a later read).
    EXPECT_TRUE(run.wait_for("\x1b[1;81H", mark));
    run.send("b");
    int status = run.wait_exit();
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
}

TEST(TerminalPlatform, LateMouseReportsNeverReachTheShell) {
    // A terminal that answers the device attributes request at the start
    // is asked again at the exit, and everything up to its answer is
    // dropped; one that never answered is not asked and not waited for.
    for (bool answers : {true, false}) {
        TempDir dir;
        make_dir(dir);
        PtyRun run(dir.path());
        ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << answers;
        ASSERT_NE(run.output().find("\x1b[c"), std::string::npos) << "asked at the start";
        if (answers) {
            run.send("\x1b[?62;22c");
            run.settle(200);
        }
        std::size_t mark = run.output().size();
        run.send("b");
        ASSERT_TRUE(run.wait_for(MOUSE_OFF, mark)) << answers;
        if (answers) {
            // A report the terminal sent just before it saw the modes go
            // off, then the answer.
            run.send("\x1b[<35;10;10M");
            ASSERT_TRUE(run.wait_for("\x1b[c", mark));
            run.send("\x1b[<35;11;10M\x1b[?62;22c");
        }
        int status = run.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << answers;
        std::string tail = run.output().substr(mark);
        EXPECT_EQ(tail.find("\x1b[c") != std::string::npos, answers) << tail;
        EXPECT_EQ(tail.find("\x1b[6n"), std::string::npos) << tail;
        EXPECT_EQ(run.leftover_input(), "") << answers;
    }
}

TEST(TerminalPlatform, WithoutATerminalItSaysSoAndFails) {
    TempDir dir;
    make_dir(dir);
    int err[2];
    ASSERT_EQ(pipe(err), 0);
    pid_t pid = fork();
    if (pid == 0) {
        setsid();  // no controlling terminal
        int null = open("/dev/null", O_RDWR);
        dup2(null, 0);
        dup2(null, 1);
        dup2(err[1], 2);
        close(err[0]);
        setenv("VELMORA_DIR", dir.path().c_str(), 1);
        execl(VELMORA_BIN, VELMORA_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    close(err[1]);
    std::string message;
    char buf[512];
    for (ssize_t n; (n = read(err[0], buf, sizeof buf)) > 0;) message.append(buf, static_cast<std::size_t>(n));
    close(err[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 1);
    EXPECT_NE(message.find("VelMora braucht ein Terminal"), std::string::npos) << message;
}

}  // namespace
