// The real program in its window under a virtual X server, driven by keys and
// clicks as a user gives them, against velmora-sim's image of the same screens.
#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "support/fixtures.h"
#include "support/png_file.h"
#include "support/process.h"
#include "support/sync_command.h"
#include "window/virtual_x.h"

namespace {

using Clock = std::chrono::steady_clock;

// Generous: guards against a hanging program, never a measure of speed.
constexpr int PATIENCE_MS = 30000;
const char* const NOW = "1996-04-07 12:00:00";
// Debian's faketime, as the build found it.
const char* const FAKETIME_LIBRARY = VELMORA_FAKETIME;
const char* const LSAN_SUPPRESSIONS = "suppressions=" VELMORA_SOURCE_DIR "/tests/window/lsan.supp";

// The program started as a desktop starts it: no terminal, a display.
class WindowRun {
public:
    // fake_clock: the clock stands at the driver's start time (waits still
    // take their real time). LeakSanitizer does not get on with the library
    // that fakes it, so such a run is not checked for leaks.
    // job: started as a job of the test's own session (a process group of
    // its own there, the window asked for), where a stop takes effect as it
    // does for a job started from a shell.
    WindowRun(const std::string& dir, const std::string& display, const std::string& log, bool fake_clock,
              bool job = false) {
        pid_ = fork();
        if (pid_ != 0) return;
        if (job)
            setpgid(0, 0);
        else
            setsid();  // no controlling terminal: the window is chosen by itself
        int null = open("/dev/null", O_RDONLY);
        int out = open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
        if (null < 0 || out < 0 || dup2(null, 0) < 0 || dup2(out, 1) < 0 || dup2(out, 2) < 0) _exit(126);
        if (job)
            setenv("VELMORA_DISPLAY", "window", 1);
        else
            unsetenv("VELMORA_DISPLAY");
        setenv("DISPLAY", display.c_str(), 1);
        setenv("VELMORA_DIR", dir.c_str(), 1);
        if (fake_clock) {
            setenv("LD_PRELOAD", FAKETIME_LIBRARY, 1);
            setenv("FAKETIME", NOW, 1);
            setenv("FAKETIME_DONT_FAKE_MONOTONIC", "1", 1);
            // The preloaded clock comes before the sanitizer's runtime.
            setenv("ASAN_OPTIONS", asan_options_with("verify_asan_link_order=0:detect_leaks=0").c_str(), 1);
        }
        setenv("LSAN_OPTIONS", LSAN_SUPPRESSIONS, 1);
        execl(VELMORA_BIN, VELMORA_BIN, static_cast<char*>(nullptr));
        _exit(127);
    }
    ~WindowRun() {
        if (pid_ > 0 && status_ < 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    void signal(int sig) { kill(pid_, sig); }
    // Whether a process it started (the sync) still runs.
    bool has_child() const {
        std::ifstream children("/proc/" + std::to_string(pid_) + "/task/" + std::to_string(pid_) + "/children");
        std::string first;
        return static_cast<bool>(children >> first);
    }
    // The wait status, or -1 when it did not end in time.
    int wait_exit(int timeout_ms) {
        const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
        while (status_ < 0 && Clock::now() < deadline) {
            int s = 0;
            pid_t r = waitpid(pid_, &s, WNOHANG);
            if (r == pid_) status_ = s;
            else std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return status_;
    }

private:
    pid_t pid_ = -1;
    int status_ = -1;
};

std::string file_text(const std::string& path) {
    std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

ino_t inode_of(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 ? st.st_ino : 0;
}

// A 6-bit register value as the window shows it.
uint32_t eight_bit(const std::string& rgb6_hex) {
    uint32_t out = 0;
    for (int i = 0; i < 3; ++i) out = out << 8 | std::stoul(rgb6_hex.substr(2 * i, 2), nullptr, 16) * 255 / 63;
    return out;
}

// The border's colour from the driver's "video" dump.
uint32_t border_from_video(const std::string& output) {
    std::istringstream in(output);
    std::string line;
    while (std::getline(in, line))
        if (line.rfind("border ", 0) == 0) return eight_bit(line.substr(line.rfind(' ') + 1));
    return 0xFFFFFFFF;
}

// Where the window differs from the screen image framed in the border,
// scaled by the largest whole factor that fits and centred; empty when it
// does not.
std::string difference(const Capture& c, const PngFile& screen, uint32_t border) {
    if (c.width == 0) return "no capture";
    const int s = std::max(1, std::min(c.width / 640, c.height / 400));
    const int x0 = (c.width - 640 * s) / 2, y0 = (c.height - 400 * s) / 2;
    int wrong = 0;
    std::string first;
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            const int ix = x - x0, iy = y - y0;
            const bool inside = ix >= 0 && iy >= 0 && ix < 640 * s && iy < 400 * s;
            const uint32_t want = inside ? screen.at(ix / s, iy / s) : border;
            if (c.at(x, y) == want) continue;
            if (wrong++ == 0) {
                char buf[160];
                std::snprintf(buf, sizeof buf, "at window pixel (%d,%d)%s: %06X, want %06X", x, y,
                              inside ? (" = cell " + std::to_string(ix / s / 8 + 1) + "," +
                                        std::to_string(iy / s / 16 + 1))
                                           .c_str()
                                     : " (border)",
                              c.at(x, y), want);
                first = buf;
            }
        }
    if (wrong == 0) return {};
    return std::to_string(wrong) + " pixels differ at scale " + std::to_string(s) + ", first " + first;
}

// Waits until the window shows the image; the last difference when it does not.
std::string wait_for_image(Display* dpy, Window w, const PngFile& screen, uint32_t border) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(PATIENCE_MS);
    std::string diff;
    do {
        diff = difference(capture(dpy, w), screen, border);
        if (diff.empty()) return diff;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return diff;
}

// The centre of a text cell in the window.
void cell_centre(Display* dpy, Window w, int col, int row, int& x, int& y) {
    int width = 0, height = 0;
    window_size(dpy, w, width, height);
    const int s = std::max(1, std::min(width / 640, height / 400));
    x = (width - 640 * s) / 2 + ((col - 1) * 8 + 4) * s;
    y = (height - 400 * s) / 2 + ((row - 1) * 16 + 8) * s;
}

TEST(Window, ShowsWhatTheDriverDrawsDrivenByKeysAndClicksAndClosesWithTheSave) {
    ASSERT_EQ(access(FAKETIME_LIBRARY, R_OK), 0) << "faketime's library (Debian's faketime): " << FAKETIME_LIBRARY;
    TempDir dir;
    make_program_dir(dir.path());
    VirtualX x(2000, 1300);
    ASSERT_EQ(x.failure(), "");
    Display* dpy = x.display();

    // One step a row: what the user does, and the same for the driver.
    struct Step {
        const char* what;
        std::vector<std::string> keys;  // "Right" or "Control_L+Right"
        int click_col = 0, click_row = 0;
        int resize_w = 0, resize_h = 0;
        const char* script;
        int cursor_col = 0, cursor_row = 0;  // a text cursor that blinks there
    };
    const std::vector<Step> steps = {
        {"the start", {}, 0, 0, 0, 0, ""},
        {"cursor keys, with Ctrl and Alt", {"Right", "Down", "Control_L+Right", "Alt_L+Right"}, 0, 0, 0, 0,
         "key right\nkey down\nkey ctrl-right\nkey alt-right\n"},
        {"a click on a day", {}, 10, 8, 0, 0, "click 10 8\n"},
        {"larger window, a click at its scale", {}, 22, 12, 1990, 1290, "click 22 12\n"},
        {"letters: today, then the date dialog", {"h", "d"}, 0, 0, 0, 0, "key h\nkey d\n", 39, 17},
        {"Esc closes it; a small window", {"Escape"}, 0, 0, 700, 600, "key esc\n"},
    };

    // The driver's images of the same screens.
    std::string script;
    for (std::size_t i = 0; i < steps.size(); ++i)
        script += std::string(steps[i].script) + "png " + dir.file("step" + std::to_string(i) + ".png") + "\n";
    script += "video\n";
    SimRun sim = run_sim(dir.path(), script, {.now = NOW});
    ASSERT_EQ(sim.status, 0) << sim.output;
    const uint32_t border = border_from_video(sim.output);
    ASSERT_NE(border, 0xFFFFFFFFu) << sim.output;

    const ino_t settings_before = inode_of(dir.file("velmora.bin"));
    const std::string log = dir.file("window.log");
    WindowRun run(dir.path(), x.name(), log, true);
    Window w = find_window(dpy, "VelMora", PATIENCE_MS);
    ASSERT_NE(w, 0u) << file_text(log);
    focus(dpy, w);

    for (std::size_t i = 0; i < steps.size(); ++i) {
        const Step& step = steps[i];
        if (step.resize_w) {
            XMoveResizeWindow(dpy, w, 0, 0, static_cast<unsigned>(step.resize_w), static_cast<unsigned>(step.resize_h));
            XSync(dpy, False);
        }
        for (const std::string& k : step.keys) {
            std::size_t plus = k.find('+');
            if (plus == std::string::npos)
                press_key(dpy, k);
            else
                press_key(dpy, k.substr(plus + 1), {k.substr(0, plus)});
        }
        if (step.click_col) {
            // The new size must have arrived before a click is aimed at it.
            if (step.resize_w) {
                int width = 0, height = 0;
                for (int tries = 0; tries < 100 && width != step.resize_w; ++tries) {
                    window_size(dpy, w, width, height);
                    std::this_thread::sleep_for(std::chrono::milliseconds(20));
                }
            }
            int px = 0, py = 0;
            cell_centre(dpy, w, step.click_col, step.click_row, px, py);
            click(dpy, w, px, py);
        }
        PngFile want;
        std::string error;
        ASSERT_TRUE(read_png(dir.file("step" + std::to_string(i) + ".png"), want, error)) << error;
        EXPECT_EQ(wait_for_image(dpy, w, want, border), "") << step.what << "\n" << file_text(log);
        if (step.cursor_col) {
            // The driver draws the cursor lit (scan lines 13 and 14); the
            // window also shows its dark half.
            PngFile dark = want;
            const int x0 = (step.cursor_col - 1) * 8, y0 = (step.cursor_row - 1) * 16;
            for (int y = 13; y <= 14; ++y)
                for (int x = 0; x < 8; ++x) dark.pixels[(y0 + y) * 640 + x0 + x] = want.at(x0, y0);
            EXPECT_EQ(wait_for_image(dpy, w, dark, border), "") << step.what << ": the cursor's dark half";
        }
    }

    // Closing the window saves, as a lost terminal does.
    ask_to_close(dpy, w);
    int status = run.wait_exit(PATIENCE_MS);
    ASSERT_NE(status, -1) << "still running after the close";
    // Closing the window is a clean end, as Beenden is.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << file_text(log);
    EXPECT_NE(inode_of(dir.file("velmora.bin")), settings_before) << "the settings were written anew";
}

// The window opens as large as the screen has room for: with its border,
// or without it where only that lets twice the size fit.
TEST(Window, OpensAtTheLargestScaleTheScreenHasRoomFor) {
    struct Case {
        int screen_w, screen_h, w, h;
    };
    for (Case c : std::vector<Case>{{1024, 768, 656, 416},
                                    {1280, 800, 1280, 800},
                                    {1280, 900, 1280, 800},
                                    {1600, 1000, 1312, 832},
                                    {2000, 1300, 1968, 1248}}) {
        TempDir dir;
        make_program_dir(dir.path());
        VirtualX x(c.screen_w, c.screen_h);
        ASSERT_EQ(x.failure(), "");
        const std::string log = dir.file("window.log");
        WindowRun run(dir.path(), x.name(), log, false);
        Window w = find_window(x.display(), "VelMora", PATIENCE_MS);
        ASSERT_NE(w, 0u) << file_text(log);
        int width = 0, height = 0;
        window_size(x.display(), w, width, height);
        EXPECT_EQ(width, c.w) << c.screen_w << "x" << c.screen_h;
        EXPECT_EQ(height, c.h) << c.screen_w << "x" << c.screen_h;
        ask_to_close(x.display(), w);
        ASSERT_NE(run.wait_exit(PATIENCE_MS), -1) << "still running after the close";
    }
}

// On the real clock, with the leak check: a dialog, a click, a resize, the close.
TEST(Window, LeavesNoLeakAndNoSanitizerReport) {
    TempDir dir;
    make_program_dir(dir.path());
    VirtualX x(1600, 1000);
    ASSERT_EQ(x.failure(), "");
    Display* dpy = x.display();
    const std::string log = dir.file("window.log");
    WindowRun run(dir.path(), x.name(), log, false);
    Window w = find_window(dpy, "VelMora", PATIENCE_MS);
    ASSERT_NE(w, 0u) << file_text(log);
    focus(dpy, w);
    press_key(dpy, "d");
    press_key(dpy, "Escape");
    int px = 0, py = 0;
    cell_centre(dpy, w, 10, 8, px, py);
    click(dpy, w, px, py);
    XResizeWindow(dpy, w, 700, 500);
    XSync(dpy, False);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    ask_to_close(dpy, w);
    int status = run.wait_exit(PATIENCE_MS);
    ASSERT_NE(status, -1) << "still running after the close";
    EXPECT_TRUE(WIFEXITED(status)) << status << "\n" << file_text(log);
    EXPECT_EQ(file_text(log).find("Sanitizer"), std::string::npos) << file_text(log);
}

// The display going away (the X server ends with the session) saves, and
// the program ends as after a terminal's hang-up; a termination signal saves
// and ends by that signal, as in a terminal, also when a stop request
// follows it (the termination goes first, and the stop is dropped).
TEST(Window, ALostDisplayOrASignalSavesAndEndsTheProgram) {
    struct Case {
        const char* what;
        bool stop_server;
        int signal, ends_by;
        int then = 0;  // sent right after signal
    };
    for (Case c : std::vector<Case>{{"the X server ends", true, 0, SIGHUP},
                                    {"SIGTERM", false, SIGTERM, SIGTERM},
                                    {"SIGHUP", false, SIGHUP, SIGHUP},
                                    {"SIGTERM, then SIGTSTP", false, SIGTERM, SIGTERM, SIGTSTP}}) {
        TempDir dir;
        make_program_dir(dir.path());
        VirtualX x(1600, 1000);
        ASSERT_EQ(x.failure(), "");
        const std::string log = dir.file("window.log");
        const ino_t settings_before = inode_of(dir.file("velmora.bin"));
        WindowRun run(dir.path(), x.name(), log, false, c.then != 0);
        ASSERT_NE(find_window(x.display(), "VelMora", PATIENCE_MS), 0u) << c.what << "\n" << file_text(log);
        if (c.stop_server) x.stop();
        if (c.signal) run.signal(c.signal);
        if (c.then) run.signal(c.then);
        int status = run.wait_exit(PATIENCE_MS);
        ASSERT_NE(status, -1) << c.what << ": still running";
        EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == c.ends_by) << c.what << ": " << status << "\n"
                                                                         << file_text(log);
        EXPECT_NE(inode_of(dir.file("velmora.bin")), settings_before) << c.what << ": the settings were written anew";
        EXPECT_EQ(file_text(log).find("Sanitizer"), std::string::npos) << c.what << "\n" << file_text(log);
    }
}

// While VelMora waits for its sync (here one held by the way to the server
// before the diary is loaded), its window is served all the same: it
// answers the window manager's ping, by which a window is told "not
// responding", and a close asked for then ends the program once the sync
// is through, with everything saved.
TEST(Window, WhileItWaitsForItsSyncTheWindowStillResponds) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir dir;
    make_diary(dir, {note(5, 1, 2027, "Zahnarzt")});
    {
        CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
        const SyncRun set_up = sync(dir, first(server, relay.through(cal, server.port())) + " --auto-sync on");
        ASSERT_EQ(set_up.status, 0) << set_up.out;
    }
    CuttingRelay relay(server.port(), 0, CuttingRelay::pause, port);
    VirtualX x(1600, 1000);
    ASSERT_EQ(x.failure(), "");
    // The window manager's connection, which watches the root window.
    const std::unique_ptr<Display, int (*)(Display*)> manager(XOpenDisplay(x.name().c_str()), XCloseDisplay);
    Display* wm = manager.get();
    ASSERT_NE(wm, nullptr);
    XSelectInput(wm, DefaultRootWindow(wm), SubstructureNotifyMask);
    const std::string log = dir.file("window.log");
    const ino_t settings_before = inode_of(dir.file("velmora.bin"));
    WindowRun run(dir.path(), x.name(), log, false);
    const Window w = find_window(x.display(), "VelMora", PATIENCE_MS);
    ASSERT_NE(w, 0u) << file_text(log);
    ASSERT_TRUE(relay.holding(PATIENCE_MS / 1000.0)) << file_text(log);
    ping(wm, w, 4711);
    // An answer seen with the sync still there came while VelMora waited
    // for it (which it gives up after a few seconds).
    bool answered = false, waiting = true;
    while (!answered && waiting) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        answered = ping_answered(wm, w, 4711);
        waiting = run.has_child();
    }
    EXPECT_TRUE(answered && waiting) << "no answer while the sync ran\n" << file_text(log);
    ask_to_close(x.display(), w);
    relay.release();
    const int status = run.wait_exit(PATIENCE_MS);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status << "\n" << file_text(log);
    EXPECT_NE(inode_of(dir.file("velmora.bin")), settings_before) << "the settings were written anew";
}

// Started from a desktop, with no terminal to print to, a refused start
// says why in a message box, which stays until it is read.
TEST(Window, WithoutATerminalARefusalIsShownInAMessageBox) {
    TempDir dir;
    make_program_dir(dir.path());
    write_file(dir.file("velmora.dbf"), {});
    VirtualX x(1024, 768);
    ASSERT_EQ(x.failure(), "");
    Display* dpy = x.display();
    const std::string log = dir.file("window.log");
    WindowRun run(dir.path(), x.name(), log, false);
    Window box = find_window(dpy, "VelMora: Meldung", PATIENCE_MS);
    ASSERT_NE(box, 0u) << file_text(log);
    EXPECT_EQ(run.wait_exit(300), -1) << "it waits for the user";
    focus(dpy, box);
    press_key(dpy, "Return");
    int status = run.wait_exit(PATIENCE_MS);
    ASSERT_NE(status, -1) << "still waiting after Return";
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 1) << status;
    EXPECT_NE(file_text(log).find("Nicht lesbar: velmora.dbf (leer)"), std::string::npos) << file_text(log);
}

// Without a window to be had the program says why and starts nothing.
TEST(Window, ItsRefusalsSayWhyAndTouchNoFile) {
    struct Case {
        std::vector<std::string> env;
        std::string says;
    };
    const std::vector<Case> cases = {
        {{"VELMORA_DISPLAY=bogus"}, "VELMORA_DISPLAY=bogus: erlaubt sind window und terminal"},
        {{"VELMORA_DISPLAY=window", "DISPLAY=", "WAYLAND_DISPLAY="}, "VelMora kann kein Fenster öffnen: "},
        {{"VELMORA_DISPLAY=window", "VELMORA_FONT=/nonexistent/font.psf"},
         "VelMora kann kein Fenster öffnen: Schrift /nonexistent/font.psf: nicht vorhanden"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_program_dir(dir.path());
        const std::vector<uint8_t> settings = read_file(dir.file("velmora.bin"));
        ProcessOptions options;
        options.env = c.env;
        options.env.push_back("VELMORA_DIR=" + dir.path());
        ProcessResult r = run_process({VELMORA_BIN}, options);
        EXPECT_EQ(r.exit_status(), 1) << c.env[0] << ": " << r.describe() << "\n" << r.output;
        EXPECT_NE(r.output.find(c.says), std::string::npos) << r.output;
        EXPECT_EQ(read_file(dir.file("velmora.bin")), settings);
    }
}

}  // namespace
