#include "platform/terminal/terminal_platform.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/tiocl.h>
#endif

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/data_directory.h"
#include "platform/process.h"
#include "platform/terminal/signals.h"

namespace {

// How long a lone Esc waits for the rest of a sequence.
constexpr int ESCAPE_WAIT_MS = 20;

void write_fd(int fd, const std::string& s) {
    const char* p = s.data();
    std::size_t n = s.size();
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return;
        p += w;
        n -= static_cast<std::size_t>(w);
    }
}

// The Linux console sends cursor keys without modifiers; ask it which are
// held.
int console_fd = -1;
int linux_console_modifiers() {
#if defined(__linux__)
    char arg = TIOCL_GETSHIFTSTATE;
    if (console_fd < 0 || ioctl(console_fd, TIOCLINUX, &arg) != 0) return 0;
    int state = static_cast<unsigned char>(arg);
    int mods = 0;
    if (state & 1) mods |= KEY_SHIFT;  // KG_SHIFT
    if (state & 4) mods |= KEY_CTRL;   // KG_CTRL
    if (state & 8) mods |= KEY_ALT;    // KG_ALT
    return mods;
#else
    return 0;
#endif
}

}  // namespace

TerminalOptions terminal_options_from_environment() {
    TerminalOptions o;
    const char* term = std::getenv("TERM");
    o.colours = colour_mode_from_environment();
    o.mouse = !(term && std::strcmp(term, "dumb") == 0);
    o.linux_console = term && std::strncmp(term, "linux", 5) == 0;
    o.encoding = locale_encoding();
    return o;
}

TerminalPlatform::TerminalPlatform(TerminalOptions options) : options_(std::move(options)), writer_(options_.colours) {}

TerminalPlatform::~TerminalPlatform() {
    if (signals_installed_) {
        set_emergency_restore(-1, nullptr, nullptr);
        remove_signal_handlers();
    }
}

bool TerminalPlatform::open() {
    bool ok = options_.fd >= 0 ? tty_.adopt(options_.fd) : tty_.open("/dev/tty");
    if (!ok) return false;
    if (!tty_.raw_mode()) return false;
    update_size();
    // The Linux console shows what its font holds: the font's own map on a
    // virtual console, else the code page of the VGA fonts.
    Repertoire glyphs = Repertoire::everything();
    if (options_.linux_console) {
        console_fd = tty_.fd();
        decoder_.set_modifier_source(linux_console_modifiers);
        if (!console_font_repertoire(tty_.fd(), glyphs)) glyphs = Repertoire::code_page_437();
    }
    writer_.set_glyphs(glyphs.and_also(Repertoire::of_encoding(options_.encoding)), options_.encoding);
    decoder_.set_encoding(options_.encoding);
    if (options_.signals && install_signal_handlers()) {
        signals_installed_ = true;
        set_emergency_restore(tty_.fd(), "", &tty_.saved_mode());
    }
    return true;
}

int TerminalPlatform::finish() {
    if (tty_.screen_up()) tty_.write_all(writer_.plain_characters());
    tty_.leave_screen();
    screen_wanted_ = false;
    tty_.restore_mode();
    // Still with SIGPIPE ignored: a closed standard output is no reason to
    // end by another signal. A terminal given up as gone or stalled takes
    // nothing: the write would wait for it for ever.
    if (tty_.gone() && isatty(STDOUT_FILENO)) held_stdout_.clear();
    if (!held_stdout_.empty()) {
        write_fd(STDOUT_FILENO, held_stdout_);
        held_stdout_.clear();
    }
    int sig = lost_signal_ ? lost_signal_ : pending_termination();
    if (signals_installed_) {
        set_emergency_restore(-1, nullptr, nullptr);
        remove_signal_handlers();
        signals_installed_ = false;
    }
    return sig;
}

void TerminalPlatform::update_size() {
    int cols = 0, rows = 0;
    tty_.size(cols, rows);
    writer_.resize(cols, rows);
    frame_valid_ = false;
}

void TerminalPlatform::check_lost() {
    if (tty_.gone()) lose_display();
}

void TerminalPlatform::lose_display() {
    // A terminal given up after a termination request ends by that signal;
    // one that went away on its own is a hang-up.
    int sig = pending_termination();
    lost_signal_ = sig ? sig : SIGHUP;
    throw DisplayLost{lost_signal_};
}

void TerminalPlatform::service_signals(bool may_throw) {
    if (!signals_installed_) return;
    SignalNotes n = take_signal_notes();
    // A termination goes first: stopped, the program would sit on the
    // session it is about to save. The stop is dropped, as the program ends.
    if (n.stop && !n.termination && !lost_signal_) suspend();
    if (n.continued) set_up_again();
    if (n.resized) {
        update_size();
        if (tty_.screen_up()) show();
    }
    if (n.termination && may_throw) {
        lost_signal_ = n.termination;
        throw DisplayLost{n.termination};
    }
}

void TerminalPlatform::suspend() {
    if (tty_.screen_up()) tty_.write_all(writer_.plain_characters());
    tty_.leave_screen();
    tty_.restore_mode();
    set_emergency_restore(-1, nullptr, nullptr);
    stop_as_asked();
    set_up_again();
}

void TerminalPlatform::set_up_again() {
    tty_.raw_mode();
    set_emergency_restore(tty_.fd(), "", &tty_.saved_mode());
    update_size();
    if (screen_wanted_) {
        tty_.reenter_screen(options_.mouse);
        writer_.allow_line_feeds(tty_.line_feeds_plain());
        set_emergency_restore(tty_.fd(), Tty::leave_text(options_.mouse), &tty_.saved_mode());
        show();
    }
}

void TerminalPlatform::show() {
    if (tty_.gone()) return;
    if (!tty_.screen_up()) {
        tty_.enter_screen(options_.mouse);
        writer_.allow_line_feeds(tty_.line_feeds_plain());
        screen_wanted_ = true;
        if (signals_installed_) set_emergency_restore(tty_.fd(), Tty::leave_text(options_.mouse), &tty_.saved_mode());
        writer_.invalidate();
        frame_valid_ = false;
    }
    // The frame is worked out only when something was drawn since the last
    // one (or the terminal changed).
    const Console& con = console();
    const ShownState now{con.version, con.win_left + con.cur_x, con.win_top + con.cur_y};
    if (frame_valid_ && now == shown_) return;
    std::string bytes = writer_.frame(con);
    if (!bytes.empty()) tty_.write_all(bytes);
    shown_ = now;
    frame_valid_ = true;
}

void TerminalPlatform::present() {
    service_signals(false);
    show();
}

TerminalPlatform::Taken TerminalPlatform::deliver(const TermEvent& e) {
    // While only the note asking for room shows, keys and clicks would act
    // on a screen nobody sees.
    if (!writer_.fits()) return Taken::nothing;
    if (e.kind == TermEvent::key_event) return input_.key(e.bytes, e.length);
    if (e.kind == TermEvent::mouse_event) return input_.mouse(e.mouse.mask, e.mouse.buttons, e.mouse.x, e.mouse.y);
    return Taken::nothing;
}

TerminalPlatform::Taken TerminalPlatform::take_arrived() {
    char buf[4096];
    for (;;) {
        long n = tty_.read_available(buf, sizeof buf);
        if (n < 0) check_lost();
        if (n <= 0) break;
        decoder_.feed(buf, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buf) break;
    }
    tty_.set_answers(decoder_.answers() > 0);
    for (int round = 0; round < 2; ++round) {
        for (TermEvent e = decoder_.next(); e.kind != TermEvent::none; e = decoder_.next()) {
            Taken t = deliver(e);
            if (t != Taken::nothing) {
                if (!decoder_.incomplete()) incomplete_since_ = -1;
                return t;
            }
        }
        if (!decoder_.incomplete()) {
            incomplete_since_ = -1;
            break;
        }
        long long now = monotonic_ms();
        if (incomplete_since_ < 0) incomplete_since_ = now;
        if (now - incomplete_since_ < ESCAPE_WAIT_MS) break;
        decoder_.expire();
        incomplete_since_ = -1;
    }
    return Taken::nothing;
}

bool TerminalPlatform::block() {
    present();
    long long deadline = monotonic_ms() + ms_to_next_second();
    for (;;) {
        long long now = monotonic_ms();
        if (now >= deadline) return false;
        long long timeout = deadline - now;
        if (incomplete_since_ >= 0)
            timeout = std::clamp(incomplete_since_ + ESCAPE_WAIT_MS - now, 0LL, timeout);
        pollfd fds[2] = {{tty_.fd(), POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
        int nfds = signals_installed_ ? 2 : 1;
        int r = poll(fds, static_cast<nfds_t>(nfds), static_cast<int>(timeout));
        if (r < 0 && errno != EINTR) return false;
        if (r < 0 || (nfds == 2 && fds[1].revents)) {
            // A signal ends the wait once its note is acted on.
            service_signals(true);
            return false;
        }
        if (fds[0].revents & (POLLHUP | POLLERR | POLLNVAL) && !(fds[0].revents & POLLIN)) lose_display();
        // Nothing to read after a timeout, but for a partial sequence that
        // may now be complete.
        if (r == 0 && incomplete_since_ < 0) continue;
        if (Taken t = take_arrived(); t != Taken::nothing) return t == Taken::key;
    }
}

void TerminalPlatform::wait_ms(int ms) {
    // A termination request cuts the wait short but does not end the program
    // here: the exit sequence waits between the steps of its wipe before it
    // saves, and the save must still happen. The next look for input ends it.
    service_signals(false);
    if (tty_.screen_up()) show();
    long long deadline = monotonic_ms() + ms;
    while (ms > 0 && pending_termination() == 0 && lost_signal_ == 0) {
        long long left = deadline - monotonic_ms();
        if (left <= 0) return;
        if (signals_installed_) {
            pollfd p{signal_wake_fd(), POLLIN, 0};
            if (poll(&p, 1, static_cast<int>(left)) != 0) service_signals(false);
        } else {
            timespec ts{static_cast<time_t>(left / 1000), static_cast<long>(left % 1000) * 1000000L};
            nanosleep(&ts, nullptr);
        }
    }
}

LocalTime TerminalPlatform::now() { return local_time_now(); }

void TerminalPlatform::write_stdout(const std::string& cp437) {
    std::string text = cp437_stdout_text(cp437);
    // While the screen is up the text would vanish with it: it is printed
    // once the terminal is back.
    if (screen_wanted_)
        held_stdout_ += text;
    else
        write_fd(STDOUT_FILENO, text);
}

DataDirectory TerminalPlatform::data_directory() {
    if (!options_.data_dir.empty()) return {options_.data_dir, false};
    return choose_data_directory(executable_directory());
}
