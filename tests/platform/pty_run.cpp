#include "platform/pty_run.h"

#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

void make_dir(const TempDir& dir) { make_program_dir(dir.path()); }

ino_t inode(const std::string& path) {
    struct stat st{};
    if (stat(path.c_str(), &st) != 0) return 0;
    return st.st_ino;
}

PtyRun::PtyRun(const std::string& dir, const PtyOptions& options) {
    master_ = posix_openpt(O_RDWR | O_NOCTTY);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    slave_name_ = ptsname(master_);
    // Kept open here too, to look at the terminal's settings afterwards.
    slave_ = open(slave_name_.c_str(), O_RDWR | O_NOCTTY);
    if (slave_ < 0) return;
    tcgetattr(slave_, &before_);
    set_size(options.cols, options.rows);
    std::vector<std::string> command = options.command;
    if (command.empty()) command.push_back(VELMORA_BIN);
    std::vector<char*> argv;
    for (std::string& word : command) argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_ = fork();
    if (pid_ == 0) {
        setsid();
        rlimit no_core{0, 0};
        setrlimit(RLIMIT_CORE, &no_core);
        if (options.file_size_limit >= 0) {
            rlim_t limit = static_cast<rlim_t>(options.file_size_limit);
            rlimit fsize{limit, limit};
            setrlimit(RLIMIT_FSIZE, &fsize);
        }
        int fd = open(slave_name_.c_str(), O_RDWR);
        ioctl(fd, TIOCSCTTY, 0);
        dup2(fd, 0);
        dup2(fd, 1);
        dup2(fd, 2);
        if (fd > 2) close(fd);
        close(master_);
        close(slave_);
        setenv("VELMORA_DIR", dir.c_str(), 1);
        setenv("TERM", "xterm-256color", 1);
        // The test's terminal speaks UTF-8, as terminal windows do.
        unsetenv("LC_ALL");
        unsetenv("LC_CTYPE");
        setenv("LANG", "C.UTF-8", 1);
        unsetenv("COLORTERM");
        unsetenv("VELMORA_COLORS");
        for (const auto& [name, value] : options.env) setenv(name.c_str(), value.c_str(), 1);
        execv(argv[0], argv.data());
        _exit(127);
    }
}

PtyRun::~PtyRun() {
    if (pid_ > 0 && !exited_) {
        kill(pid_, SIGKILL);
        waitpid(pid_, nullptr, 0);
    }
    if (master_ >= 0) close(master_);
    if (slave_ >= 0) close(slave_);
}

pid_t PtyRun::foreground_group() const { return master_ >= 0 ? tcgetpgrp(master_) : -1; }

void PtyRun::set_size(int cols, int rows) {
    winsize ws{};
    ws.ws_col = static_cast<unsigned short>(cols);
    ws.ws_row = static_cast<unsigned short>(rows);
    ioctl(master_, TIOCSWINSZ, &ws);
}

void PtyRun::send(const std::string& bytes) {
    ASSERT_EQ(write(master_, bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void PtyRun::close_master() {
    close(master_);
    master_ = -1;
}

bool PtyRun::wait_for(const std::string& text, std::size_t from) {
    for (int waited = 0; waited < PATIENCE_MS; waited += 10) {
        if (output_.find(text, from) != std::string::npos) return true;
        if (!pump(10)) return output_.find(text, from) != std::string::npos;
    }
    return false;
}

int PtyRun::wait_exit() {
    for (int waited = 0; waited < PATIENCE_MS && !exited_; waited += 10) pump(10);
    return status_;
}

int PtyRun::wait_exit_unread() {
    for (int waited = 0; waited < PATIENCE_MS && !exited_; waited += 10) {
        if (waitpid(pid_, &status_, WNOHANG) == pid_)
            exited_ = true;
        else
            usleep(10000);
    }
    return status_;
}

void PtyRun::settle(int ms) {
    for (int waited = 0; waited < ms; waited += 10) pump(10);
}

bool PtyRun::settings_as_before() const {
    termios now{};
    tcgetattr(slave_, &now);
    return now.c_iflag == before_.c_iflag && now.c_oflag == before_.c_oflag && now.c_lflag == before_.c_lflag &&
           now.c_cflag == before_.c_cflag && std::memcmp(now.c_cc, before_.c_cc, sizeof now.c_cc) == 0;
}

std::string PtyRun::leftover_input() const {
    termios raw{};
    tcgetattr(slave_, &raw);
    cfmakeraw(&raw);
    tcsetattr(slave_, TCSANOW, &raw);
    return read_until_quiet(slave_, 50);
}

std::string read_until_quiet(int fd, int quiet_ms) {
    std::string got;
    for (;;) {
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, quiet_ms) <= 0) break;
        char buf[8192];
        ssize_t n = read(fd, buf, sizeof buf);
        if (n <= 0) break;
        got.append(buf, static_cast<std::size_t>(n));
    }
    return got;
}

bool PtyRun::pump(int ms) {
    if (master_ >= 0) {
        pollfd p{master_, POLLIN, 0};
        if (poll(&p, 1, ms) > 0 && (p.revents & POLLIN)) {
            char buf[4096];
            ssize_t n = read(master_, buf, sizeof buf);
            if (n > 0) output_.append(buf, static_cast<std::size_t>(n));
            return true;
        }
    } else {
        usleep(static_cast<useconds_t>(ms) * 1000);
    }
    if (!exited_ && waitpid(pid_, &status_, WNOHANG) == pid_) exited_ = true;
    return !exited_;
}
