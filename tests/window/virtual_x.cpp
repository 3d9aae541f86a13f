#include "window/virtual_x.h"

#include <X11/Xatom.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <stdexcept>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

namespace {

using Clock = std::chrono::steady_clock;

// The shift of a colour mask's lowest bit and its width, for reading pixels.
void mask_shape(unsigned long mask, int& shift, int& bits) {
    shift = 0;
    bits = 0;
    while (mask && !(mask & 1)) mask >>= 1, ++shift;
    while (mask & 1) mask >>= 1, ++bits;
}

uint32_t channel(unsigned long pixel, unsigned long mask) {
    int shift = 0, bits = 0;
    mask_shape(mask, shift, bits);
    if (bits == 0) return 0;
    unsigned long v = (pixel & mask) >> shift;
    return static_cast<uint32_t>(bits >= 8 ? v >> (bits - 8) : v * 255 / ((1UL << bits) - 1));
}

KeyCode keycode(Display* dpy, const std::string& name) {
    KeySym sym = XStringToKeysym(name.c_str());
    if (sym == NoSymbol) throw std::invalid_argument("no keysym " + name);
    KeyCode code = XKeysymToKeycode(dpy, sym);
    if (code == 0) throw std::invalid_argument("no key for " + name);
    return code;
}

// While one lives, a BadWindow error fails only the request it answers
// instead of ending the test. Every other error still goes to the handler
// that was there before.
class WindowsMayVanish {
public:
    explicit WindowsMayVanish(Display* dpy) : dpy_(dpy) {
        XSync(dpy_, False);  // earlier requests' errors are not ours
        previous_ = XSetErrorHandler(on_error);
    }
    ~WindowsMayVanish() {
        XSync(dpy_, False);
        XSetErrorHandler(previous_);
    }
    WindowsMayVanish(const WindowsMayVanish&) = delete;
    WindowsMayVanish& operator=(const WindowsMayVanish&) = delete;

private:
    static int on_error(Display* dpy, XErrorEvent* e) {
        if (e->error_code == BadWindow) return 0;
        return previous_ ? previous_(dpy, e) : 0;
    }
    Display* dpy_;
    static inline XErrorHandler previous_ = nullptr;
};

}  // namespace

VirtualX::VirtualX(int width, int height) {
    int ready[2];
    if (pipe2(ready, O_CLOEXEC) != 0) {
        failure_ = "pipe failed";
        return;
    }
    const std::string screen = std::to_string(width) + "x" + std::to_string(height) + "x24";
    pid_ = fork();
    if (pid_ == 0) {
        // The server writes the display number it found free to fd 3.
        if (dup2(ready[1], 3) < 0) _exit(126);
        int null = open("/dev/null", O_RDWR);
        if (null >= 0) {
            dup2(null, 0);
            dup2(null, 1);
            dup2(null, 2);
        }
        execlp("Xvfb", "Xvfb", "-displayfd", "3", "-screen", "0", screen.c_str(), "-nolisten", "tcp", "-noreset",
               static_cast<char*>(nullptr));
        _exit(127);
    }
    close(ready[1]);
    if (pid_ < 0) {
        close(ready[0]);
        failure_ = "fork failed";
        return;
    }
    std::string number;
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    while (Clock::now() < deadline) {
        pollfd p{ready[0], POLLIN, 0};
        if (poll(&p, 1, 200) <= 0) continue;
        char c;
        ssize_t n = read(ready[0], &c, 1);
        if (n <= 0 || c == '\n') break;
        number += c;
    }
    close(ready[0]);
    if (number.empty()) {
        failure_ = "Xvfb did not start (is the xvfb package installed?)";
        return;
    }
    name_ = ":" + number;
    dpy_ = XOpenDisplay(name_.c_str());
    if (!dpy_) {
        failure_ = "cannot open display " + name_;
        return;
    }
    int event = 0, error = 0, major = 0, minor = 0;
    if (!XTestQueryExtension(dpy_, &event, &error, &major, &minor)) failure_ = "the server has no XTest";
}

VirtualX::~VirtualX() { stop(); }

void VirtualX::stop() {
    if (dpy_) XCloseDisplay(dpy_);
    dpy_ = nullptr;
    if (pid_ > 0) {
        kill(pid_, SIGTERM);
        int status = 0;
        while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    pid_ = -1;
}

namespace {

// One look at the top-level windows. A window listed may be gone by the
// time it is asked about: then it is simply not the one.
Window mapped_window_titled(Display* dpy, const std::string& title) {
    WindowsMayVanish guard(dpy);
    Window root_return = 0, parent = 0, *children = nullptr;
    unsigned int count = 0;
    Window found = 0;
    if (!XQueryTree(dpy, DefaultRootWindow(dpy), &root_return, &parent, &children, &count)) return 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        // The name as it is stored, also as UTF-8 (as message boxes have
        // it), which XFetchName does not hand back.
        XTextProperty name{};
        XWindowAttributes a{};
        if (XGetWMName(dpy, children[i], &name) && name.value) {
            const std::string text(reinterpret_cast<const char*>(name.value), name.nitems);
            if (title == text && XGetWindowAttributes(dpy, children[i], &a) && a.map_state == IsViewable)
                found = children[i];
            XFree(name.value);
        }
    }
    if (children) XFree(children);
    return found;
}

}  // namespace

Window find_window(Display* dpy, const std::string& title, int timeout_ms) {
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeout_ms);
    do {
        if (Window found = mapped_window_titled(dpy, title)) return found;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    } while (Clock::now() < deadline);
    return 0;
}

void window_size(Display* dpy, Window w, int& width, int& height) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy, w, &a);
    width = a.width;
    height = a.height;
}

Capture capture(Display* dpy, Window w) {
    Capture c;
    window_size(dpy, w, c.width, c.height);
    XImage* image = XGetImage(dpy, w, 0, 0, static_cast<unsigned>(c.width), static_cast<unsigned>(c.height), AllPlanes,
                              ZPixmap);
    if (!image) {
        c.width = c.height = 0;
        return c;
    }
    c.pixels.resize(static_cast<std::size_t>(c.width) * c.height);
    for (int y = 0; y < c.height; ++y)
        for (int x = 0; x < c.width; ++x) {
            unsigned long p = XGetPixel(image, x, y);
            c.pixels[static_cast<std::size_t>(y) * c.width + x] = channel(p, image->red_mask) << 16 |
                                                                   channel(p, image->green_mask) << 8 |
                                                                   channel(p, image->blue_mask);
        }
    XDestroyImage(image);
    return c;
}

void focus(Display* dpy, Window w) {
    XSetInputFocus(dpy, w, RevertToParent, CurrentTime);
    XSync(dpy, False);
}

void press_key(Display* dpy, const std::string& key, const std::vector<std::string>& modifiers) {
    for (const std::string& m : modifiers) XTestFakeKeyEvent(dpy, keycode(dpy, m), True, CurrentTime);
    KeyCode k = keycode(dpy, key);
    XTestFakeKeyEvent(dpy, k, True, CurrentTime);
    XTestFakeKeyEvent(dpy, k, False, CurrentTime);
    for (auto m = modifiers.rbegin(); m != modifiers.rend(); ++m)
        XTestFakeKeyEvent(dpy, keycode(dpy, *m), False, CurrentTime);
    XSync(dpy, False);
}

void move_pointer(Display* dpy, Window w, int x, int y) {
    int rx = 0, ry = 0;
    Window child = 0;
    XTranslateCoordinates(dpy, w, DefaultRootWindow(dpy), x, y, &rx, &ry, &child);
    XTestFakeMotionEvent(dpy, DefaultScreen(dpy), rx, ry, CurrentTime);
    XSync(dpy, False);
}

void click(Display* dpy, Window w, int x, int y) {
    move_pointer(dpy, w, x, y);
    XTestFakeButtonEvent(dpy, 1, True, CurrentTime);
    XTestFakeButtonEvent(dpy, 1, False, CurrentTime);
    XSync(dpy, False);
}

void ping(Display* dpy, Window w, long stamp) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "_NET_WM_PING", False));
    e.xclient.data.l[1] = stamp;
    e.xclient.data.l[2] = static_cast<long>(w);
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}

bool ping_answered(Display* dpy, Window w, long stamp) {
    const Atom protocols = XInternAtom(dpy, "WM_PROTOCOLS", False);
    const long what = static_cast<long>(XInternAtom(dpy, "_NET_WM_PING", False));
    bool answered = false;
    XEvent e;
    // The answer is the ping sent back to the root window.
    while (XCheckTypedEvent(dpy, ClientMessage, &e))
        if (e.xclient.message_type == protocols && e.xclient.data.l[0] == what && e.xclient.data.l[1] == stamp &&
            e.xclient.data.l[2] == static_cast<long>(w))
            answered = true;
    return answered;
}

void ask_to_close(Display* dpy, Window w) {
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = w;
    e.xclient.message_type = XInternAtom(dpy, "WM_PROTOCOLS", False);
    e.xclient.format = 32;
    e.xclient.data.l[0] = static_cast<long>(XInternAtom(dpy, "WM_DELETE_WINDOW", False));
    e.xclient.data.l[1] = CurrentTime;
    XSendEvent(dpy, w, False, NoEventMask, &e);
    XSync(dpy, False);
}
