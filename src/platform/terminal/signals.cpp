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
// Set after a byte went into the pipe: the pipe is read only then.
volatile sig_atomic_t woken = 0;
int wake_pipe[2] = {-1, -1};

// For the fatal path: written once before the screen goes up, read only by
// handlers.
volatile sig_atomic_t emergency_fd = -1;
const char* volatile emergency_text = nullptr;
termios emergency_mode{};

// Every signal whose default action ends the process, other than the
// program's own faults below and SIGKILL. The real-time signals end it too.
const int termination_signals[] = {
    SIGHUP,  SIGINT,  SIGQUIT, SIGTERM,   SIGUSR1, SIGUSR2, SIGALRM, SIGVTALRM, SIGPROF, SIGXCPU, SIGSYS, SIGTRAP,
#ifdef SIGPOLL
    SIGPOLL,
#endif
#ifdef SIGPWR
    SIGPWR,
#endif
#ifdef SIGSTKFLT
    SIGSTKFLT,
#endif
};
const int other_noted_signals[] = {SIGWINCH, SIGTSTP, SIGCONT};
const int fatal_signals[] = {SIGSEGV, SIGABRT, SIGBUS, SIGFPE, SIGILL};
// A write to a closed pipe or past the file size limit fails with EPIPE or
// EFBIG, which the writer reports.
const int ignored_signals[] = {SIGPIPE, SIGXFSZ};

template <typename F>
void for_each_termination_signal(F f) {
    for (int s : termination_signals) f(s);
    for (int s = SIGRTMIN; s <= SIGRTMAX; ++s) f(s);
}

sigset_t termination_set() {
    sigset_t set;
    sigemptyset(&set);
    for_each_termination_signal([&](int s) { sigaddset(&set, s); });
    return set;
}

void wake() {
    int saved = errno;
    if (wake_pipe[1] >= 0) {
        char b = 1;
        ssize_t ignored = write(wake_pipe[1], &b, 1);
        (void)ignored;
    }
    woken = 1;
    errno = saved;
}

void emergency_restore() {
    int fd = emergency_fd;
    if (fd < 0) return;
    emergency_fd = -1;
    // The text must get out even when the terminal is slow to take it.
    int flags = fcntl(fd, F_GETFL);
    if (flags >= 0 && (flags & O_NONBLOCK)) fcntl(fd, F_SETFL, flags & ~O_NONBLOCK);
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

// The handlers block each other (see the mask), so the first note stays.
void on_noted(int sig) {
    switch (sig) {
        case SIGWINCH: resized_note = 1; break;
        case SIGTSTP: stop_note = 1; break;
        case SIGCONT: continued_note = 1; break;
        default:
            // A second request (the kernel's hang-up after the shell's, the
            // TERM of a logout after its HUP) adds nothing: the program is
            // already on its way out and saving.
            if (termination_note == 0) termination_note = sig;
            break;
    }
    wake();
}

}  // namespace

bool install_signal_handlers() {
    if (wake_pipe[0] < 0 && pipe2(wake_pipe, O_CLOEXEC | O_NONBLOCK) != 0) return false;
    struct sigaction sa{};
    sa.sa_mask = termination_set();
    for (int s : other_noted_signals) sigaddset(&sa.sa_mask, s);
    sa.sa_handler = on_noted;
    sa.sa_flags = SA_RESTART;
    for_each_termination_signal([&](int s) { sigaction(s, &sa, nullptr); });
    for (int s : other_noted_signals) sigaction(s, &sa, nullptr);
    for (int s : ignored_signals) signal(s, SIG_IGN);
    struct sigaction fatal{};
    sigemptyset(&fatal.sa_mask);
    fatal.sa_handler = on_fatal;
    fatal.sa_flags = SA_RESETHAND | SA_NODEFER;
    for (int s : fatal_signals) sigaction(s, &fatal, nullptr);
    return true;
}

void remove_signal_handlers() {
    sigset_t set = termination_set();
    sigprocmask(SIG_BLOCK, &set, nullptr);
    for_each_termination_signal([](int s) { signal(s, SIG_DFL); });
    // With a termination on its way a stop would only hold the ending,
    // after the save, until someone continued the process: it is ignored,
    // and goes there straight from its handler, as a stop that came in
    // between would take effect.
    for (int s : other_noted_signals) signal(s, s == SIGTSTP && termination_note != 0 ? SIG_IGN : SIG_DFL);
    for (int s : ignored_signals) signal(s, SIG_DFL);
    for (int s : fatal_signals) signal(s, SIG_DFL);
}

int signal_wake_fd() { return wake_pipe[0]; }

SignalNotes take_signal_notes() {
    // A handler runs to its end before the loop goes on, so a byte in the
    // pipe always comes with woken set.
    if (woken && wake_pipe[0] >= 0) {
        woken = 0;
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

namespace {

// Lets sig take its default action now.
void raise_by_default(int sig) {
    signal(sig, SIG_DFL);
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, sig);
    sigprocmask(SIG_UNBLOCK, &set, nullptr);
    raise(sig);
}

}  // namespace

void die_by_signal(int sig) {
    raise_by_default(sig);
    // A signal whose default is to be ignored or to stop: end plainly.
    std::_Exit(128 + sig);
}

void stop_as_asked() {
    raise_by_default(SIGTSTP);
    // Here again after SIGCONT.
    install_signal_handlers();
    take_signal_notes();
}
