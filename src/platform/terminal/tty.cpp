#include "platform/terminal/tty.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "platform/terminal/signals.h"

namespace {

constexpr const char* ENTER_PLAIN = "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J";
// With the mouse, the device attributes request: a terminal that answers it
// now answers it at the exit too, where the answer tells that every mouse
// report sent before the modes went off has arrived.
constexpr const char* ENTER_MOUSE =
    "\x1b[?1049h\x1b[?25l\x1b[0m\x1b[2J\x1b[?1000h\x1b[?1002h\x1b[?1003h\x1b[?1006h\x1b[c";
// Attributes reset, default cursor shape, cursor shown, shell screen back.
constexpr const char* LEAVE_PLAIN = "\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
// From a signal handler: CAN first, which ends any sequence cut off midway,
// and the ASCII character set back.
constexpr const char* EMERGENCY_PLAIN = "\x18\x1b(B\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr const char* EMERGENCY_MOUSE =
    "\x18\x1b(B\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l\x1b[0m\x1b[0 q\x1b[?25h\x1b[?1049l";
constexpr const char* MOUSE_OFF = "\x1b[?1006l\x1b[?1003l\x1b[?1002l\x1b[?1000l";
constexpr const char* ATTRIBUTES_REQUEST = "\x1b[c";
constexpr int DRAIN_MS = 200;
// Once the program is asked to end, a terminal that takes no output for this
// long is given up, so that the save is not held up behind it.
constexpr int STALL_MS = 1000;
// Without such a request, how often a wait for room looks for one.
constexpr int ROOM_LOOK_MS = 250;

long long monotonic_ms() {
    timespec ts{};
    clock_gettime(CLOCK_MONOTONIC, &ts);
    return ts.tv_sec * 1000LL + ts.tv_nsec / 1000000;
}

}  // namespace

const char* Tty::leave_text(bool mouse) { return mouse ? EMERGENCY_MOUSE : EMERGENCY_PLAIN; }
const char* Tty::enter_text(bool mouse) { return mouse ? ENTER_MOUSE : ENTER_PLAIN; }

Tty::~Tty() {
    if (screen_up_) leave_screen();
    restore_mode();
    if (owned_ && fd_ >= 0) ::close(fd_);
}

bool Tty::open(const char* path) {
    int fd = ::open(path, O_RDWR | O_NOCTTY | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0) return false;
    if (!adopt(fd)) {
        int err = errno;
        ::close(fd);
        errno = err;
        return false;
    }
    owned_ = true;
    return true;
}

bool Tty::adopt(int fd) {
    if (!isatty(fd) || tcgetattr(fd, &saved_) != 0) return false;
    // Writes never block: a terminal that stops reading must not keep the
    // program from its save (see wait_for_room).
    int flags = fcntl(fd, F_GETFL);
    if (flags < 0 || fcntl(fd, F_SETFL, flags | O_NONBLOCK) != 0) return false;
    fd_ = fd;
    saved_valid_ = true;
    return true;
}

bool Tty::raw_mode() {
    if (!saved_valid_) return false;
    termios t = saved_;
    t.c_iflag &= ~static_cast<tcflag_t>(IXON | IXOFF | ICRNL | INLCR | IGNCR | ISTRIP | BRKINT | PARMRK);
    t.c_lflag &= ~static_cast<tcflag_t>(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
    t.c_cflag |= CS8;
    t.c_cc[VMIN] = 1;
    t.c_cc[VTIME] = 0;
    return tcsetattr(fd_, TCSANOW, &t) == 0;
}

bool Tty::restore_mode() {
    if (!saved_valid_ || fd_ < 0) return false;
    // Input typed at the screen is not for the shell. Not TCSAFLUSH: it
    // waits for the output to drain, forever on a terminal that stopped
    // reading; the output settings are the same in raw mode anyway.
    tcflush(fd_, TCIFLUSH);
    return tcsetattr(fd_, TCSANOW, &saved_) == 0;
}

void Tty::translate_line_feeds(bool as_before) {
    termios t{};
    feeds_plain_ = false;
    if (fd_ < 0 || tcgetattr(fd_, &t) != 0) return;
    t.c_oflag = as_before ? (t.c_oflag & ~static_cast<tcflag_t>(ONLCR)) | (saved_.c_oflag & ONLCR)
                          : t.c_oflag & ~static_cast<tcflag_t>(ONLCR);
    if (tcsetattr(fd_, TCSANOW, &t) != 0 || tcgetattr(fd_, &t) != 0) return;
    feeds_plain_ = !(t.c_oflag & ONLCR) || !(t.c_oflag & OPOST);
}

void Tty::enter_screen(bool mouse) {
    mouse_ = mouse;
    screen_up_ = true;
    // The screen's line feeds move down and nothing else.
    translate_line_feeds(false);
    write_all(enter_text(mouse));
}

void Tty::reenter_screen(bool mouse) {
    screen_up_ = false;
    enter_screen(mouse);
}

void Tty::leave_screen() {
    if (!screen_up_) return;
    if (stalled_) {
        // One try, without waiting: the terminal may take it later.
        const char* text = leave_text(mouse_);
        ssize_t ignored = ::write(fd_, text, strlen(text));
        (void)ignored;
        screen_up_ = false;
        return;
    }
    if (mouse_) {
        write_all(MOUSE_OFF);
        drain();
    }
    write_all(LEAVE_PLAIN);
    screen_up_ = false;
    translate_line_feeds(true);
}

void Tty::drain() {
    char buf[256];
    if (!answers_) {
        // No answer would come: what is there is dropped now, what comes
        // later by the flush of restore_mode.
        while (read_available(buf, sizeof buf) > 0) {
        }
        return;
    }
    if (gone_ || !write_all(ATTRIBUTES_REQUEST)) return;
    long long deadline = monotonic_ms() + DRAIN_MS;
    // The answer is ESC [ ? params c; everything before it is dropped.
    int state = 0;
    for (;;) {
        long long left = deadline - monotonic_ms();
        if (left <= 0) return;
        pollfd p{fd_, POLLIN, 0};
        int r = poll(&p, 1, static_cast<int>(left));
        if (r < 0 && errno == EINTR) continue;
        if (r <= 0 || !(p.revents & POLLIN)) return;
        long n = read_available(buf, sizeof buf);
        if (n < 0) return;
        for (long i = 0; i < n; ++i) {
            char c = buf[i];
            if (c == '\x1b')
                state = 1;
            else if (state == 1)
                state = c == '[' ? 2 : 0;
            else if (state == 2)
                state = c == '?' ? 3 : 0;
            else if (state == 3) {
                if (c == 'c') return;
                if (!((c >= '0' && c <= '9') || c == ';')) state = 0;
            }
        }
    }
}

bool Tty::write_all(const std::string& bytes) { return write_all(bytes.data(), bytes.size()); }

bool Tty::write_all(const char* data, std::size_t n) {
    if (gone_ || fd_ < 0) return false;
    while (n > 0) {
        ssize_t w = ::write(fd_, data, n);
        if (w < 0) {
            if (errno == EINTR) continue;
            if (errno == EAGAIN && wait_for_room()) continue;
            gone_ = true;
            return false;
        }
        data += w;
        n -= static_cast<std::size_t>(w);
    }
    return true;
}

bool Tty::wait_for_room() {
    long long give_up = -1;
    for (;;) {
        int wait = ROOM_LOOK_MS;
        if (pending_termination() != 0) {
            long long now = monotonic_ms();
            if (give_up < 0) give_up = now + STALL_MS;
            if (now >= give_up) {
                stalled_ = true;
                return false;
            }
            wait = static_cast<int>(std::min<long long>(give_up - now, ROOM_LOOK_MS));
        }
        pollfd p{fd_, POLLOUT, 0};
        int r = poll(&p, 1, wait);
        if (r < 0 && errno != EINTR) return false;
        if (r > 0) return (p.revents & POLLOUT) != 0;
    }
}

long Tty::read_available(char* buffer, std::size_t size) {
    if (gone_ || fd_ < 0) return -1;
    // The descriptor does not block: one read tells whether anything is
    // there. A hang-up reads as the end (0) or as EIO.
    for (;;) {
        ssize_t n = ::read(fd_, buffer, size);
        if (n < 0 && errno == EINTR) continue;
        if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return 0;
        if (n <= 0) {
            gone_ = true;
            return -1;
        }
        return n;
    }
}

void Tty::size(int& cols, int& rows) const {
    winsize ws{};
    if (fd_ >= 0 && ioctl(fd_, TIOCGWINSZ, &ws) == 0) {
        cols = ws.ws_col;
        rows = ws.ws_row;
    } else {
        cols = rows = 0;
    }
}
