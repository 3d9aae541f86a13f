#include "platform/terminal/signals.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace {

volatile sig_atomic_t termination_note = 0;
volatile sig_atomic_t resized_note = 0;
volatile sig_atomic_t stop_note = 0;
volatile sig_atomic_t continued_note = 0;
int wake_pipe[2] = {-1, -1};

// For the fatal path: written once before the screen goes up, read only by
// handlers.
volatile sig_atomic_t emergency_fd = -1;
const char* volatile emergency_text = nullptr;
termios emergency_mode{};

const int noted_signals[] = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGWINCH, SIGTSTP, SIGCONT};
const int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};

void wake() {
    int saved = errno;
    if (wake_pipe[1] >= 0) {
        char b = 1;
        ssize_t ignored = write(wake_pipe[1], &b, 1);
        (void)ignored;
    }
    errno = saved;
}

void emergency_restore() {
    int fd = emergency_fd;
    if (fd < 0) return;
    emergency_fd = -1;
    const char* text = emergency_text;
    if (text) {
        ssize_t ignored = write(fd, text, strlen(text));
        (void)ignored;
    }
    tcsetattr(fd, TCSANOW, &emergency_mode);
}

void on_fatal(int sig) {
    // SA_RESETHAND has put the default action back; SA_NODEFER lets the
    // raise take effect at once.
    emergency_restore();
    raise(sig);
}

void on_noted(int sig) {
    switch (sig) {
        case SIGWINCH: resized_note = 1; break;
        case SIGTSTP: stop_note = 1; break;
        case SIGCONT: continued_note = 1; break;
        default:
            if (termination_note != 0) {
                // Asked twice: the program is not getting to it, so end now.
                emergency_restore();
                signal(sig, SIG_DFL);
                raise(sig);
                return;
            }
            termination_note = sig;
            break;
    }
    wake();
}

}  // namespace

bool install_signal_handlers() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa{};
    sigemptyset(&sa.sa_mask);
    sa.sa_handler = on_noted;
    sa.sa_flags = SA_RESTART;
    for (int s : noted_signals) sigaction(s, &sa, nullptr);
    struct sigaction fatal{};
    sigemptyset(&fatal.sa_mask);
    fatal.sa_handler = on_fatal;
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int s : fatal_signals) sigaction(s, &fatal, nullptr);
    return true;
}

void remove_signal_handlers() {
    for (int s : noted_signals) signal(s, SIG_DFL);
    for (int s : fatal_signals) signal(s, SIG_DFL);
}

int signal_wake_fd() { return wake_pipe[0]; }

SignalNotes take_signal_notes() {
    if (wake_pipe[0] >= 0) {
        char buf[64];
        while (read(wake_pipe[0], buf, sizeof buf) > 0) {
        }
    }
    SignalNotes n;
    n.termination = termination_note;
    if (resized_note) resized_note = 0, n.resized = true;
    if (stop_note) stop_note = 0, n.stop = true;
    if (continued_note) continued_note = 0, n.continued = true;
    return n;
}

int pending_termination() { return termination_note; }

void set_emergency_restore(int fd, const char* text, const termios* mode) {
    emergency_fd = -1;
    if (fd < 0 || !mode) return;
    emergency_text = text;
    emergency_mode = *mode;
    emergency_fd = fd;
}

void die_by_signal(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
    // A signal whose default is to be ignored or to stop: end plainly.
    std::_Exit(128 + sig);
}
