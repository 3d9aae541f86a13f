// The terminal platform in this process over a pseudo-terminal: keys and
// mouse reports through the platform calls, the lazily raised screen, held
// standard output, the pointer count and the terminal given back.
#include <gtest/gtest.h>

#include <cstdlib>
#include <fcntl.h>
#include <poll.h>
#include <string>
#include <termios.h>
#include <unistd.h>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/terminal_platform.h"
#include "platform/pty_run.h"

namespace {

// One call of the mouse handler. The handler gets no context argument, so record appends to the
// global list, which SetUp empties for each test.
struct Report {
    int mask, buttons, x, y;
};
std::vector<Report> reports;
void record(int mask, int buttons, int x, int y) { reports.push_back({mask, buttons, x, y}); }

// The test plays the terminal on the master side while the platform works on the slave side: type
// sends what a user would enter, and sent collects what the platform wrote.
class TerminalInput : public ::testing::Test {
protected:
    void SetUp() override {
        // The console is shared by the whole process, so cells drawn by an earlier test would
        // otherwise show up in this one.
        console().reset();
        reports.clear();
        // O_NOCTTY keeps the pseudo-terminal from becoming the controlling terminal of the test
        // process. The slave can be opened only after grantpt and unlockpt.
        master_ = posix_openpt(O_RDWR | O_NOCTTY);
        ASSERT_GE(master_, 0);
        ASSERT_EQ(grantpt(master_), 0);
        ASSERT_EQ(unlockpt(master_), 0);
        slave_ = open(ptsname(master_), O_RDWR | O_NOCTTY);
        ASSERT_GE(slave_, 0);
        tcgetattr(slave_, &before_);
    }
    void TearDown() override {
        // The platform was handed slave_, so it is destroyed while that descriptor is still open.
        platform_.reset();
        close(slave_);
        close(master_);
    }
    // The returned reference is valid until platform_ is reset or start is called again. Tests
    // that start twice reset first, because the new platform is constructed before the assignment
    // destroys the old one.
    TerminalPlatform& start(bool mouse = true, std::string dir = "/data") {
        TerminalOptions o;
        o.fd = slave_;
        o.signals = false;
        o.mouse = mouse;
        o.data_dir = std::move(dir);
        platform_ = std::make_unique<TerminalPlatform>(o);
        EXPECT_TRUE(platform_->open());
        return *platform_;
    }
    void type(const std::string& bytes) { ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size())); }
    // Everything the program sent so far.
    std::string sent() { return read_until_quiet(master_, 20); }
    // Polls as the program does until a key is there (or a few seconds went by).
    bool wait_key(TerminalPlatform& p) {
        // A blocking call may also come back false, for instance after handling a mouse report,
        // hence several tries.
        for (int i = 0; i < 10; ++i)
            if (p.key_available(true)) return true;
        return false;
    }
    // Stops early when no key comes, so a missing byte shows as a shorter vector and not as a
    // hang.
    std::vector<int> keys(TerminalPlatform& p, int n) {
        std::vector<int> out;
        for (int i = 0; i < n && wait_key(p); ++i) out.push_back(p.read_key_byte());
        return out;
    }

    int master_ = -1, slave_ = -1;
    termios before_{};
    std::unique_ptr<TerminalPlatform> platform_;
};

TEST_F(TerminalInput, KeysArriveAsKeyboardBytes) {
    TerminalPlatform& p = start();
    // Five keys make seven bytes: a, Ctrl+Left as 0 115, the UTF-8 ä as the single byte 132, Enter
    // as 13, and Esc directly followed by z as Alt+Z, 0 44.
    type("a\x1b[1;5D\xc3\xa4\r\x1bz");
    EXPECT_EQ(keys(p, 7), (std::vector<int>{'a', 0, 115, 132, 13, 0, 44}));
    type("\x1b");
    EXPECT_EQ(keys(p, 1), std::vector<int>{27}) << "a lone Esc, once nothing follows it";
}

TEST_F(TerminalInput, WithoutBlockingItOnlyLooks) {
    TerminalPlatform& p = start();
    type("x");
    // The x is already written, yet a call that may not block reports no key; the byte is not
    // lost, as the blocking calls below still find it.
    EXPECT_FALSE(p.key_available(false));
    EXPECT_EQ(keys(p, 1), std::vector<int>{'x'});
}

TEST_F(TerminalInput, MouseReportsGoToTheHandlerAsTheMaskSelects) {
    TerminalPlatform& p = start();
    // 7 selects motion (1), press (2) and release (4).
    p.install_mouse_handler(7, record);
    type("\x1b[<0;3;25M");
    for (int i = 0; i < 10 && reports.empty(); ++i) EXPECT_FALSE(p.key_available(true));
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 2);
    EXPECT_EQ(reports[0].buttons, 1);
    // Reports count cells from 1 and the handler gets units of 8 per cell: column 3 gives (3 - 1)
    // * 8 = 16, row 25 gives (25 - 1) * 8 = 192.
    EXPECT_EQ(reports[0].x, 16);
    EXPECT_EQ(reports[0].y, 192);

    // Only presses selected: the motion and the release never reach it; a
    // key typed after them does.
    reports.clear();
    p.install_mouse_handler(2, record);
    // In order: a motion (button code 32), a release (final m) and a press (final M) at column 5,
    // which arrives as x = (5 - 1) * 8 = 32.
    type("\x1b[<32;4;25M\x1b[<0;4;25m\x1b[<0;5;5Mq");
    EXPECT_EQ(keys(p, 1), std::vector<int>{'q'});
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].mask, 2);
    EXPECT_EQ(reports[0].x, 32);

    // After a reset there is no handler.
    reports.clear();
    EXPECT_EQ(p.mouse_reset(), 2);
    type("\x1b[<0;5;5Mr");
    EXPECT_EQ(keys(p, 1), std::vector<int>{'r'});
    EXPECT_TRUE(reports.empty());
}

TEST_F(TerminalInput, OneMouseReportAtATime) {
    // A press and its release in one read still show as a press first.
    TerminalPlatform& p = start();
    p.install_mouse_handler(7, record);
    type("\x1b[<0;3;25M\x1b[<0;3;25m");
    // The loop ends at the first report, so a count of one proves that the release was not
    // delivered in the same call.
    for (int i = 0; i < 10 && reports.empty(); ++i) p.key_available(true);
    ASSERT_EQ(reports.size(), 1u);
    EXPECT_EQ(reports[0].buttons, 1);
    for (int i = 0; i < 10 && reports.size() < 2; ++i) p.key_available(true);
    ASSERT_EQ(reports.size(), 2u);
    EXPECT_EQ(reports[1].mask, 4);
}

TEST_F(TerminalInput, PointerCountAndDriverAnswer) {
    TerminalPlatform& p = start();
    // With visible taken as 0, the reset leaves the count at -1. Show gives 0 and a second show
    // stays at 0; two hides give -2, so the next show reaches only -1 and one more is needed.
    EXPECT_EQ(p.mouse_reset(), 2);
    EXPECT_FALSE(p.pointer_visible());
    p.mouse_show();
    EXPECT_TRUE(p.pointer_visible());
    p.mouse_show();
    p.mouse_hide();
    EXPECT_FALSE(p.pointer_visible()) << "shows beyond visible are not counted";
    p.mouse_hide();
    p.mouse_show();
    EXPECT_FALSE(p.pointer_visible());
    p.mouse_show();
    EXPECT_TRUE(p.pointer_visible());

    platform_.reset();
    TerminalPlatform& dumb = start(false);
    EXPECT_EQ(dumb.mouse_reset(), 0);
}

TEST_F(TerminalInput, ScreenGoesUpAtTheFirstPresentAndComesBackDown) {
    TerminalPlatform& p = start();
    EXPECT_EQ(sent(), "") << "nothing before the first present";

    // Standard output goes out at once while the screen is down, and is held
    // while it is up.
    int pipe_fds[2];
    ASSERT_EQ(pipe(pipe_fds), 0);
    // Flushes what the test runner has buffered, so that it goes to the real output and not into
    // the pipe.
    fflush(stdout);
    int saved_stdout = dup(STDOUT_FILENO);
    dup2(pipe_fds[1], STDOUT_FILENO);
    auto stdout_so_far = [&] {
        std::string got;
        for (;;) {
            pollfd q{pipe_fds[0], POLLIN, 0};
            // The write end stays open, so a read on the empty pipe would block; polling with no
            // wait ends the loop instead.
            if (poll(&q, 1, 0) <= 0) break;
            char buf[256];
            ssize_t n = read(pipe_fds[0], buf, sizeof buf);
            if (n <= 0) break;
            got.append(buf, static_cast<std::size_t>(n));
        }
        return got;
    };
    p.write_stdout("\n\r Nicht gefunden\n\r");
    // The carriage returns are dropped on the way out.
    EXPECT_EQ(stdout_so_far(), "\n Nicht gefunden\n");

    console().cells[0][0] = {'X', 0x1E};
    console().cursor_shape = CURSOR_HIDDEN;
    p.present();
    std::string first = sent();
    // rfind from position 0 matches only at the start, so switching to the alternate screen must
    // come first.
    EXPECT_EQ(first.rfind("\x1b[?1049h", 0), 0u);
    EXPECT_NE(first.find("\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h"), std::string::npos);
    EXPECT_NE(first.find("X"), std::string::npos);
    // Nothing changed since the last present, so nothing is sent.
    p.present();
    EXPECT_EQ(sent(), "");
    console().cells[0][1] = {'Y', 0x1E};
    ++console().version;  // as every drawing call counts its changes
    p.wait_ms(1);
    // Only the changed cell goes out: cells[0][1] is row 1, column 2 for the terminal, which
    // counts from 1.
    EXPECT_EQ(sent(), "\x1b[1;2H\x1b[44mY") << "wait_ms shows the console first";

    p.write_stdout("\n\r  -- Ende --\xe4"
                   "\n\r");
    EXPECT_EQ(stdout_so_far(), "");
    EXPECT_EQ(p.finish(), 0);
    std::string last = sent();
    EXPECT_EQ(last.rfind("\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[0m", 0), 0u)
        << "mouse off, and no request that this terminal never answered";
    EXPECT_NE(last.find("\x1b[0 q\x1b[?25h\x1b[?1049l"), std::string::npos);
    // The held text follows once the screen is down, again without carriage returns and with the
    // code page byte 0xE4 turned into a UTF-8 Σ.
    EXPECT_EQ(stdout_so_far(), "\n  -- Ende --Σ\n");

    dup2(saved_stdout, STDOUT_FILENO);
    close(saved_stdout);
    close(pipe_fds[0]);
    close(pipe_fds[1]);

    termios now{};
    tcgetattr(slave_, &now);
    EXPECT_EQ(now.c_lflag, before_.c_lflag);
    EXPECT_EQ(now.c_iflag, before_.c_iflag);
}

TEST_F(TerminalInput, RawModeWhileOpen) {
    start();
    termios now{};
    tcgetattr(slave_, &now);
    // Without ICANON bytes arrive before a line end, and without ISIG Ctrl+C is a key and not a
    // signal.
    EXPECT_EQ(now.c_lflag & (ICANON | ECHO | ISIG), 0u);
    // IXON would swallow Ctrl+S and Ctrl+Q, and ICRNL would turn Enter from 13 into 10.
    EXPECT_EQ(now.c_iflag & (IXON | ICRNL), 0u);
    EXPECT_EQ(now.c_oflag, before_.c_oflag) << "line ends of early messages stay as they were";
}

TEST_F(TerminalInput, ProgramDirectory) {
    DataDirectory named = start(true, "/some/where").data_directory();
    EXPECT_EQ(named.path, "/some/where");
    EXPECT_FALSE(named.user_default);
    platform_.reset();
    // Without a directory in the options, the data-directory rule decides.
    const char* before = std::getenv("VELMORA_DIR");
    // setenv may invalidate the pointer from getenv, so the value is copied first; afterwards the
    // pointer only tells whether the variable was set at all.
    std::string saved = before ? before : "";
    setenv("VELMORA_DIR", "/from/the/environment", 1);
    DataDirectory chosen = start(true, "").data_directory();
    if (before)
        setenv("VELMORA_DIR", saved.c_str(), 1);
    else
        unsetenv("VELMORA_DIR");
    EXPECT_EQ(chosen.path, "/from/the/environment");
    EXPECT_FALSE(chosen.user_default);
}

TEST_F(TerminalInput, LocalTime) {
    TerminalPlatform& p = start();
    LocalTime t = p.now();
    // The clock is read a second time here, so only year and month are compared; finer fields
    // could differ between the two readings.
    time_t raw = time(nullptr);
    tm local{};
    localtime_r(&raw, &local);
    EXPECT_EQ(t.year, local.tm_year + 1900);
    EXPECT_EQ(t.month, local.tm_mon + 1);
    EXPECT_GE(t.millisecond, 0);
    EXPECT_LT(t.millisecond, 1000);
}

}  // namespace
