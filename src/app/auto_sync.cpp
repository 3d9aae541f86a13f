#include "app/auto_sync.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <fstream>
#include <poll.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/terminal/signals.h"

bool auto_sync_wanted() {
    std::ifstream in("velmora-sync.conf");
    for (std::string line; std::getline(in, line);)
        if (line == "auto-sync=yes") return true;
    return false;
}

namespace {

// How long a sync that was asked to end may take to stop between two
// requests before it is killed (its writes are atomic either way).
constexpr int STOP_GRACE_MS = 5000;
// What is kept of the sync's report: its last line says why it failed.
constexpr std::size_t REPORT_KEPT = 4096;

class SyncChild {
public:
    SyncChild(pid_t pid, int pidfd, int report) : pid_(pid), pidfd_(pidfd), report_(report) {}
    ~SyncChild() {
        if (pidfd_ >= 0) close(pidfd_);
        if (report_ >= 0) close(report_);
    }
    SyncChild(const SyncChild&) = delete;
    SyncChild& operator=(const SyncChild&) = delete;

    enum Wait { ended, time_up, asked_to_end };

    // Blocks until the child ends, the deadline passes or, with signals, a
    // termination is noted. Other signals (a resize, a stop) and the
    // display (a window must go on answering) are served by the platform on
    // the way.
    Wait wait_until(long long deadline, bool signals) {
        for (;;) {
            if (ended_) return ended;
            if (signals && pending_termination() != 0) return asked_to_end;
            const long long left = deadline - monotonic_ms();
            if (left <= 0) return time_up;
            platform().serve_display();
            pollfd fds[4] = {{pidfd_, POLLIN, 0},
                             {report_, POLLIN, 0},
                             {signals ? signal_wake_fd() : -1, POLLIN, 0},
                             {platform().display_fd(), POLLIN, 0}};
            const int n = poll(fds, 4, static_cast<int>(left));
            if (n < 0 && errno != EINTR) return time_up;
            if (n <= 0) continue;
            if (fds[1].revents) take_report();
            if (fds[2].revents && pending_termination() == 0) platform().wait_ms(0);
            if (fds[0].revents) reap();
        }
    }

    // Asks the sync and whatever it started (a password command) to end,
    // and kills them when they do not in time.
    void cut_off() {
        kill(-pid_, SIGTERM);
        kill(-pid_, SIGCONT);  // a stopped one must run to see it
        if (wait_until(monotonic_ms() + STOP_GRACE_MS, false) != ended) {
            kill(-pid_, SIGKILL);
            reap();
        }
    }

    int status() const { return status_; }

    // The last line the sync wrote on standard error, without the program's name.
    std::string last_line() const {
        std::istringstream in(report_text_);
        std::string last;
        for (std::string line; std::getline(in, line);)
            if (!line.empty()) last = line;
        const std::string name = "velmora-admin: ";
        if (last.rfind(name, 0) == 0) last.erase(0, name.size());
        return last;
    }

private:
    void take_report() {
        char buf[1024];
        const ssize_t n = read(report_, buf, sizeof buf);
        if (n > 0) {
            report_text_.append(buf, static_cast<std::size_t>(n));
            if (report_text_.size() > REPORT_KEPT) report_text_.erase(0, report_text_.size() - REPORT_KEPT);
        } else if (n == 0 || errno != EINTR) {
            close(report_);
            report_ = -1;
        }
    }

    void reap() {
        while (waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
        }
        ended_ = true;
        // What it wrote just before it ended.
        if (report_ >= 0 && fcntl(report_, F_SETFL, O_NONBLOCK) == 0)
            while (report_ >= 0) {
                char buf[1024];
                const ssize_t n = read(report_, buf, sizeof buf);
                if (n <= 0) break;
                report_text_.append(buf, static_cast<std::size_t>(n));
            }
    }

    pid_t pid_;
    int pidfd_, report_;
    bool ended_ = false;
    int status_ = 0;
    std::string report_text_;
};

std::string signal_name(int sig) {
    const char* name = sigabbrev_np(sig);
    return name ? std::string("SIG") + name : "Signal " + std::to_string(sig);
}

}  // namespace

std::string run_auto_sync(int seconds) {
    // Already asked to end: no sync is started only to be cut off.
    if (const int sig = pending_termination()) return "Abgleich abgebrochen ("_cp + signal_name(sig) + ")";
    const std::string dir = executable_directory();
    const std::string admin = dir + "/velmora-admin";
    if (dir.empty() || access(admin.c_str(), X_OK) != 0) return "Abgleich nicht möglich: velmora-admin fehlt"_cp;
    int report[2];
    if (pipe2(report, O_CLOEXEC) != 0) return "Abgleich nicht möglich: "_cp + file_error_text(errno);
    const pid_t pid = fork();
    if (pid < 0) {
        close(report[0]);
        close(report[1]);
        return "Abgleich nicht möglich: kein neuer Prozess"_cp;
    }
    if (pid == 0) {
        // A group of its own: the terminal's signals reach VelMora, which
        // decides; the sync and its password command are then cut off as one.
        setpgid(0, 0);
        sigset_t none;
        sigemptyset(&none);
        sigprocmask(SIG_SETMASK, &none, nullptr);
        // Its report comes back through the pipe: the screen is VelMora's.
        const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
        }
        dup2(report[1], 2);
        execl(admin.c_str(), "velmora-admin", "sync", ".", static_cast<char*>(nullptr));
        _exit(127);
    }
    setpgid(pid, pid);
    close(report[1]);
    // The call itself: glibc 2.36 declares its wrapper without C linkage.
    const int pidfd = static_cast<int>(syscall(SYS_pidfd_open, pid, 0));
    SyncChild child(pid, pidfd, report[0]);
    if (pidfd < 0) {
        const int err = errno;
        child.cut_off();
        return "Abgleich nicht möglich: "_cp + file_error_text(err);
    }
    switch (child.wait_until(monotonic_ms() + seconds * 1000LL, true)) {
        case SyncChild::ended:
            break;
        case SyncChild::asked_to_end:
            child.cut_off();
            return "Abgleich abgebrochen ("_cp + signal_name(pending_termination()) + ")";
        case SyncChild::time_up:
            child.cut_off();
            return "Abgleich abgebrochen: der Kalender-Server antwortet nicht in "_cp + std::to_string(seconds) +
                   " Sekunden"_cp;
    }
    const int status = child.status();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return {};
    const std::string why = utf8_to_cp437(child.last_line(), '?');
    if (!why.empty()) return "Abgleich nicht möglich: "_cp + why;
    return "Abgleich nicht möglich (velmora-admin sync: Status "_cp +
           std::to_string(WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status)) + ")";
}

