#include "platform/window/window_platform.h"

#define SDL_MAIN_HANDLED
#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <unistd.h>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/data_directory.h"
#include "platform/process.h"
#include "platform/terminal/signals.h"

namespace {

// The VGA's frame rate in text mode; the cursor blinks every 8 frames, text
// with attribute bit 7 every 16.
constexpr int FRAMES_PER_SECOND = 70;
constexpr int CURSOR_BLINK_FRAMES = 8, TEXT_BLINK_FRAMES = 16;

// Set when the connection to the X server broke; nothing may touch it then.
volatile bool x_connection_lost = false;

// Xlib's own would print and exit on the spot, before any save.
int on_x_io_error(Display*) {
    x_connection_lost = true;
    return 0;
}
void on_x_connection_lost(Display*, void*) { x_connection_lost = true; }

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

std::string sdl_error() { return SDL_GetError(); }

}  // namespace

WindowOptions window_options_from_environment() {
    WindowOptions o;
    const char* dir = std::getenv("VELMORA_DIR");
    if (dir && *dir) o.data_dir = dir;
    o.font_path = rom_font_path();
    return o;
}

WindowPlatform::WindowPlatform(WindowOptions options) : options_(std::move(options)) {}

WindowPlatform::~WindowPlatform() {
    if (sdl_up_ || signals_installed_) finish();
}

bool WindowPlatform::open(std::string& error) {
    if (!load_rom_font(options_.font_path, font_, error)) {
        error = "Schrift " + options_.font_path + ": " + error;
        return false;
    }
    // The program's own handlers note termination signals, as in a terminal,
    // from before the window shows.
    if (options_.signals && install_signal_handlers()) signals_installed_ = true;
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // A calendar left open must not keep the screen saver away.
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    SDL_SetHint(SDL_HINT_APP_NAME, "VelMora");
    // The window's own pixels go straight to the window system: no OpenGL,
    // whose threads and memory a text screen does not need.
    SDL_SetHint(SDL_HINT_FRAMEBUFFER_ACCELERATION, "0");
    // A lost X connection ends the program with the save, not in Xlib's exit.
    XSetIOErrorHandler(on_x_io_error);
    if (SDL_Init(SDL_INIT_VIDEO) != 0) {
        error = sdl_error();
        return false;
    }
    sdl_up_ = true;
    // SDL falls back to drivers that show nothing to anyone.
    const char* driver = SDL_GetCurrentVideoDriver();
    if (!driver || (std::strcmp(driver, "x11") != 0 && std::strcmp(driver, "wayland") != 0)) {
        error = "kein Fenstersystem erreichbar (weder X11 noch Wayland)";
        finish();
        return false;
    }
    // As large as the screen has room for.
    int scale = 1;
    bool framed = true;
    SDL_Rect usable{};
    if (SDL_GetDisplayUsableBounds(0, &usable) == 0) scale = opening_scale(usable.w, usable.h, framed);
    const int width = (framed ? FRAMED_WIDTH : IMAGE_WIDTH) * scale;
    const int height = (framed ? FRAMED_HEIGHT : IMAGE_HEIGHT) * scale;
    window_ = SDL_CreateWindow("VelMora", SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                               SDL_WINDOW_RESIZABLE);
    if (!window_) {
        error = sdl_error();
        finish();
        return false;
    }
    SDL_SetWindowMinimumSize(window_, FRAMED_WIDTH, FRAMED_HEIGHT);
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (SDL_GetWindowWMInfo(window_, &info) && info.subsystem == SDL_SYSWM_X11) {
        x_display_ = info.info.x11.display;
        x_fd_ = ConnectionNumber(x_display_);
        XSetIOErrorExitHandler(x_display_, on_x_connection_lost, nullptr);
        // The window's pixels straight from ours where the visual takes
        // them as they are (0x00RRGGBB in 32 bits).
        XWindowAttributes a{};
        if (XGetWindowAttributes(x_display_, info.info.x11.window, &a) && a.visual && a.depth >= 24 &&
            a.visual->red_mask == 0xFF0000 && a.visual->green_mask == 0xFF00 && a.visual->blue_mask == 0xFF) {
            x_window_ = info.info.x11.window;
            x_visual_ = a.visual;
            x_depth_ = a.depth;
            x_gc_ = XCreateGC(x_display_, x_window_, 0, nullptr);
        }
    }
    SDL_StartTextInput();
    started_ms_ = monotonic_ms();
    apply_pointer();
    return true;
}

int WindowPlatform::finish() {
    if (sdl_up_) {
        // Xlib must not be touched once its connection is gone.
        if (!x_connection_lost) {
            if (x_gc_) XFreeGC(x_display_, x_gc_);
            if (frame_) SDL_FreeSurface(frame_);
            if (window_) SDL_DestroyWindow(window_);
            SDL_Quit();
        }
        frame_ = nullptr;
        window_ = nullptr;
        x_gc_ = nullptr;
        x_window_ = 0;
        sdl_up_ = false;
    }
    int sig = lost_signal_ ? lost_signal_ : pending_termination();
    if (signals_installed_) {
        remove_signal_handlers();
        signals_installed_ = false;
    }
    return sig;
}

void WindowPlatform::check_lost() {
    if (x_connection_lost) lose_display(SIGHUP);
    if (closed_) lose_display(0);
}

void WindowPlatform::lose_display(int sig) {
    // A window given up after a termination request ends by that signal.
    int pending = pending_termination();
    lost_signal_ = pending ? pending : sig;
    throw DisplayLost{lost_signal_};
}

void WindowPlatform::service_signals(bool may_throw) {
    if (!signals_installed_) return;
    SignalNotes n = take_signal_notes();
    // Ctrl+Z in the terminal it was started from: stop as asked, unless a
    // termination waits to be served (and its save with it).
    if (n.stop && !n.termination && !lost_signal_ && !closed_ && !x_connection_lost) {
        stop_as_asked();
    }
    if (n.termination && may_throw) {
        lost_signal_ = n.termination;
        throw DisplayLost{n.termination};
    }
}

void WindowPlatform::apply_pointer() {
    bool wanted = input_.pointer_visible();
    if (!sdl_up_ || x_connection_lost || wanted == pointer_shown_) return;
    SDL_ShowCursor(wanted ? SDL_ENABLE : SDL_DISABLE);
    pointer_shown_ = wanted;
}

BlinkPhase WindowPlatform::blink_phase() const {
    BlinkPhase p;
    const Console& con = console();
    const long long frame = (monotonic_ms() - started_ms_) * FRAMES_PER_SECOND / 1000;
    // A phase that changes nothing on screen stays put, so it never redraws.
    if (cursor_shown(con)) p.cursor_on = (frame / CURSOR_BLINK_FRAMES) % 2 == 0;
    if (screen_blinks(con)) p.text_on = (frame / TEXT_BLINK_FRAMES) % 2 == 0;
    return p;
}

long long WindowPlatform::next_blink_change() const {
    const Console& con = console();
    int every = cursor_shown(con) ? CURSOR_BLINK_FRAMES : screen_blinks(con) ? TEXT_BLINK_FRAMES : 0;
    if (every == 0) return -1;
    const long long frame = (monotonic_ms() - started_ms_) * FRAMES_PER_SECOND / 1000;
    const long long next = (frame / every + 1) * every;
    return started_ms_ + (next * 1000 + FRAMES_PER_SECOND - 1) / FRAMES_PER_SECOND;
}

void WindowPlatform::put_pixels(int x, int y, int w, int h) {
    XImage* image = XCreateImage(x_display_, static_cast<Visual*>(x_visual_), static_cast<unsigned>(x_depth_), ZPixmap, 0,
                                 static_cast<char*>(frame_->pixels), static_cast<unsigned>(frame_->w),
                                 static_cast<unsigned>(frame_->h), 32, frame_->pitch);
    if (!image) return;
    XPutImage(x_display_, x_window_, x_gc_, image, x, y, x, y, static_cast<unsigned>(w), static_cast<unsigned>(h));
    image->data = nullptr;  // frame_'s, not the image's to free
    XDestroyImage(image);
    // Whatever Xlib read on the way is handled before the next wait.
    if (XEventsQueued(x_display_, QueuedAlready) > 0) x_pending_ = true;
}

void WindowPlatform::show() {
    if (!window_ || x_connection_lost) return;
    SDL_Surface* surface = nullptr;
    int w = 0, h = 0;
    if (x_gc_) {
        SDL_GetWindowSize(window_, &w, &h);
    } else {
        surface = SDL_GetWindowSurface(window_);
        if (!surface) return;
        w = surface->w;
        h = surface->h;
    }
    if (w <= 0 || h <= 0) return;
    if (!frame_ || frame_->w != w || frame_->h != h) {
        if (frame_) SDL_FreeSurface(frame_);
        frame_ = SDL_CreateRGBSurfaceWithFormat(0, w, h, 32, SDL_PIXELFORMAT_RGB888);
        if (!frame_) return;
        layout_ = layout_for(w, h);
        repaint_ = true;
    }
    const BlinkPhase phase = blink_phase();
    const Console& con = console();
    if (!repaint_ && con.version == shown_version_ && phase == shown_phase_) {
        if (expose_) {
            if (x_gc_)
                put_pixels(0, 0, w, h);
            else
                SDL_UpdateWindowSurface(window_);
        }
        expose_ = false;
        return;
    }
    render_screen(con, font_, phase, image_);
    const uint32_t border = border_rgb(con.video);
    if (border != shown_border_ || shown_image_.size() != image_.size()) repaint_ = true;

    // The rows of the image that changed.
    int first = 0, last = IMAGE_HEIGHT - 1;
    if (!repaint_) {
        auto row_same = [&](int y) {
            return std::equal(image_.begin() + y * IMAGE_WIDTH, image_.begin() + (y + 1) * IMAGE_WIDTH,
                              shown_image_.begin() + y * IMAGE_WIDTH);
        };
        while (first < IMAGE_HEIGHT && row_same(first)) ++first;
        while (last >= first && row_same(last)) --last;
    }
    auto* pixels = static_cast<uint32_t*>(frame_->pixels);
    const int pitch = frame_->pitch / 4;
    const int s = layout_.scale;
    if (repaint_) SDL_FillRect(frame_, nullptr, border);
    // Each image row widened s times, then copied into s window rows; what
    // falls outside a window smaller than the area is left out.
    std::vector<uint32_t> wide(static_cast<std::size_t>(IMAGE_WIDTH) * s);
    for (int y = first; y <= last; ++y) {
        const uint32_t* src = &image_[static_cast<std::size_t>(y) * IMAGE_WIDTH];
        for (int x = 0; x < IMAGE_WIDTH; ++x) std::fill_n(&wide[static_cast<std::size_t>(x) * s], s, src[x]);
        for (int k = 0; k < s; ++k) {
            const int wy = layout_.text_y + y * s + k;
            if (wy < 0 || wy >= h) continue;
            const int x0 = std::max(0, layout_.text_x), x1 = std::min(w, layout_.text_x + IMAGE_WIDTH * s);
            if (x1 > x0)
                std::copy(wide.begin() + (x0 - layout_.text_x), wide.begin() + (x1 - layout_.text_x),
                          pixels + static_cast<std::ptrdiff_t>(wy) * pitch + x0);
        }
    }
    if (repaint_ || expose_) {
        if (x_gc_) {
            put_pixels(0, 0, w, h);
        } else {
            SDL_BlitSurface(frame_, nullptr, surface, nullptr);
            SDL_UpdateWindowSurface(window_);
        }
    } else if (first <= last) {
        SDL_Rect band{0, std::max(0, layout_.text_y + first * s), w, (last - first + 1) * s};
        if (x_gc_) {
            band.h = std::min(band.h, h - band.y);
            if (band.h > 0) put_pixels(band.x, band.y, band.w, band.h);
        } else {
            SDL_BlitSurface(frame_, &band, surface, &band);
            SDL_UpdateWindowSurfaceRects(window_, &band, 1);
        }
    }
    image_.swap(shown_image_);
    shown_version_ = con.version;
    shown_phase_ = phase;
    shown_border_ = border;
    repaint_ = expose_ = false;
}

void WindowPlatform::present() {
    service_signals(false);
    pump();
    show();
}

int WindowPlatform::display_fd() { return sdl_up_ && !x_connection_lost ? x_fd_ : -1; }

void WindowPlatform::serve_display() {
    // SDL answers the window manager's pings as it reads them; keys and
    // clicks wait in events_ for the program's next look.
    x_pending_ = true;
    pump();
    show();
    if (x_fd_ >= 0 && !x_connection_lost) XFlush(x_display_);
}

void WindowPlatform::mouse_report(int mask, int col, int row) {
    Input in;
    in.mask = mask;
    in.buttons = left_down_ ? 1 : 0;
    in.x = (col - 1) * 8;
    in.y = (row - 1) * 8;
    events_.push_back(in);
    last_col_ = col;
    last_row_ = row;
}

void WindowPlatform::handle(const SDL_Event& e) {
    int col = 0, row = 0;
    switch (e.type) {
        case SDL_QUIT: closed_ = true; break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
                case SDL_WINDOWEVENT_CLOSE: closed_ = true; break;
                case SDL_WINDOWEVENT_SIZE_CHANGED: repaint_ = true; break;
                case SDL_WINDOWEVENT_EXPOSED: expose_ = true; break;
                default: break;
            }
            break;
        case SDL_KEYDOWN: {
            KeyBytes k = key_press_bytes(e.key.keysym.sym, e.key.keysym.mod);
            // Its text, if the system makes one, is not typed as well.
            drop_text_ = k.length > 0;
            if (k.length > 0) {
                Input in;
                in.is_key = true;
                in.key = k;
                events_.push_back(in);
            }
            break;
        }
        case SDL_TEXTINPUT:
            if (drop_text_) {
                drop_text_ = false;
                break;
            }
            for (uint8_t b : text_bytes(e.text.text)) {
                Input in;
                in.is_key = true;
                in.key = {{b, 0}, 1};
                events_.push_back(in);
            }
            break;
        case SDL_MOUSEMOTION:
            cell_at(layout_, e.motion.x, e.motion.y, col, row);
            // Reports come per cell, as the mouse driver counts in cells here.
            if (col != last_col_ || row != last_row_) mouse_report(1, col, row);
            break;
        case SDL_MOUSEBUTTONDOWN:
            if (e.button.button != SDL_BUTTON_LEFT) break;
            // A press beside the text area is no press on the screen.
            if (!cell_at(layout_, e.button.x, e.button.y, col, row)) break;
            left_down_ = true;
            mouse_report(2, col, row);
            break;
        case SDL_MOUSEBUTTONUP:
            if (e.button.button != SDL_BUTTON_LEFT || !left_down_) break;
            cell_at(layout_, e.button.x, e.button.y, col, row);
            left_down_ = false;
            mouse_report(4, col, row);
            break;
        default: break;
    }
}

void WindowPlatform::pump() {
    if (!sdl_up_ || x_connection_lost) return;
    // The X connection is read only when the wait saw it readable (or Xlib
    // holds what it read): a look for input costs no system call.
    if (x_fd_ < 0 || x_pending_) {
        x_pending_ = false;
        SDL_PumpEvents();
    }
    SDL_Event e;
    while (!x_connection_lost && SDL_PeepEvents(&e, 1, SDL_GETEVENT, SDL_FIRSTEVENT, SDL_LASTEVENT) > 0) handle(e);
}

WindowPlatform::Taken WindowPlatform::take_input() {
    while (!events_.empty()) {
        Input in = events_.front();
        events_.pop_front();
        Taken t = in.is_key ? input_.key(in.key.bytes, in.key.length) : input_.mouse(in.mask, in.buttons, in.x, in.y);
        if (t != Taken::nothing) return t;
    }
    return Taken::nothing;
}

void WindowPlatform::wait_for_events(long long timeout_ms) {
    if (timeout_ms <= 0 || x_connection_lost) return;
    const int timeout = static_cast<int>(std::min<long long>(timeout_ms, 1000));
    if (x_fd_ < 0) {
        // Another window system: its own wait, which a signal does not cut
        // short; the clock's next second ends it all the same.
        SDL_WaitEventTimeout(nullptr, timeout);
        return;
    }
    // Requests out, and nothing already read that waits to be handled.
    XFlush(x_display_);
    if (x_connection_lost || XEventsQueued(x_display_, QueuedAlready) > 0) {
        x_pending_ = true;
        return;
    }
    pollfd fds[2] = {{x_fd_, POLLIN, 0}, {signal_wake_fd(), POLLIN, 0}};
    const nfds_t n = signals_installed_ ? 2 : 1;
    if (poll(fds, n, timeout) > 0 && fds[0].revents) x_pending_ = true;
}

WindowPlatform::Taken WindowPlatform::take_arrived() {
    pump();
    check_lost();
    return take_input();
}

void WindowPlatform::before_look() {
    service_signals(true);
    check_lost();
}

bool WindowPlatform::block() {
    show();
    const long long deadline = monotonic_ms() + ms_to_next_second();
    for (;;) {
        const long long now = monotonic_ms();
        if (now >= deadline) return false;
        long long until = deadline;
        if (long long blink = next_blink_change(); blink >= 0) until = std::min(until, blink);
        wait_for_events(until - now);
        service_signals(true);
        if (Taken t = take_arrived(); t != Taken::nothing) return t == Taken::key;
        // A blink, a new size, an uncovered window.
        show();
    }
}

void WindowPlatform::wait_ms(int ms) {
    // As in a terminal: a termination request or a closed window cuts the
    // wait short, and the next look for input ends the program.
    service_signals(false);
    pump();
    show();
    const long long deadline = monotonic_ms() + ms;
    while (pending_termination() == 0 && !closed_ && !x_connection_lost) {
        const long long left = deadline - monotonic_ms();
        if (left <= 0) return;
        wait_for_events(left);
        service_signals(false);
        pump();
    }
}

LocalTime WindowPlatform::now() { return local_time_now(); }

void WindowPlatform::write_stdout(const std::string& cp437) {
    const std::string text = cp437_stdout_text(cp437);
    said_ += text;
    write_fd(STDOUT_FILENO, text);
}

void WindowPlatform::show_last_words(int status) {
    if (status == 0 || x_connection_lost) return;
    for (int fd : {STDIN_FILENO, STDOUT_FILENO, STDERR_FILENO})
        if (isatty(fd)) return;
    const std::size_t first = said_.find_first_not_of(" \r\n");
    if (first == std::string::npos) return;
    const std::string text = said_.substr(first, said_.find_last_not_of(" \r\n") - first + 1);
    SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_ERROR, "VelMora: Meldung", text.c_str(), nullptr);
}

DataDirectory WindowPlatform::data_directory() {
    if (!options_.data_dir.empty()) return {options_.data_dir, false};
    return choose_data_directory(executable_directory());
}
