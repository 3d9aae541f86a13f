// A virtual X server of the test's own (Xvfb on a display number it picks
// itself), and what a user does there: keys, clicks, closing a window, and
// what a window shows, read back pixel by pixel.
#pragma once
#include <X11/Xlib.h>
#include <cstdint>
#include <string>
#include <sys/types.h>
#include <vector>

class VirtualX {
public:
    VirtualX(int width, int height);
    ~VirtualX();
    VirtualX(const VirtualX&) = delete;
    VirtualX& operator=(const VirtualX&) = delete;

    // Empty once the server answers; else why not.
    const std::string& failure() const { return failure_; }
    const std::string& name() const { return name_; }  // ":N", for DISPLAY
    Display* display() const { return dpy_; }
    // Ends the server, as a session's end does.
    void stop();

private:
    pid_t pid_ = -1;
    std::string name_, failure_;
    Display* dpy_ = nullptr;
};

// The pixels of a window, 0xRRGGBB row by row.
struct Capture {
    int width = 0, height = 0;
    std::vector<uint32_t> pixels;
    uint32_t at(int x, int y) const { return pixels[static_cast<std::size_t>(y) * width + x]; }
};

// The top-level window of that title, waiting up to timeout_ms for it to be
// mapped; 0 when none came.
Window find_window(Display* dpy, const std::string& title, int timeout_ms);
Capture capture(Display* dpy, Window w);
void window_size(Display* dpy, Window w, int& width, int& height);

// Gives the window the keyboard, as clicking into it under a window manager
// does; without one, keys would go wherever the pointer is.
void focus(Display* dpy, Window w);
// Keys as a keyboard sends them (XTest): the modifiers go down first and up
// last. Key names are X keysym names: "Right", "Control_L", "d", "adiaeresis".
void press_key(Display* dpy, const std::string& key, const std::vector<std::string>& modifiers = {});
// The pointer to a pixel of the window, then a left click there.
void move_pointer(Display* dpy, Window w, int x, int y);
void click(Display* dpy, Window w, int x, int y);
// Asks the window to close, as a window manager's close button does.
void ask_to_close(Display* dpy, Window w);
// Pings the window as a window manager does to tell whether it still
// responds (_NET_WM_PING, with stamp); the answer comes to the root window,
// which dpy must watch for it (SubstructureNotifyMask) beforehand.
void ping(Display* dpy, Window w, long stamp);
// Whether the answer to that ping has come, without waiting.
bool ping_answered(Display* dpy, Window w, long stamp);
