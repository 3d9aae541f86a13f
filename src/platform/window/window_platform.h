// The program in a window of its own: the text screen drawn pixel for pixel
// as the VGA text mode shows it, keys and mouse as the PC gave them.
#pragma once
#include <cstdint>
#include <deque>
#include <string>
#include <vector>

#include "platform/input_driver.h"
#include "platform/platform.h"
#include "platform/rom_font.h"
#include "platform/screen_image.h"
#include "platform/window/window_keys.h"
#include "platform/window/window_layout.h"

struct SDL_Window;
struct SDL_Surface;
union SDL_Event;
struct _XDisplay;

struct WindowOptions {
    bool signals = true;      // install the signal handlers (one platform per process)
    std::string data_dir;  // where the data files are; empty: the executable's directory
    std::string font_path;    // the ROM font's file
};

// Options as the environment gives them (VELMORA_DIR, VELMORA_FONT).
WindowOptions window_options_from_environment();

class WindowPlatform : public DrivenPlatform {
public:
    explicit WindowPlatform(WindowOptions options);
    ~WindowPlatform() override;

    // Reads the font and opens the window; false with the reason (German,
    // UTF-8) when either cannot be had.
    bool open(std::string& error);
    // Closes the window. Returns the termination signal that arrived, or 0.
    int finish();
    // After an unsuccessful end, when no terminal is there to read it (the
    // program was started from a desktop): what it said goes into a message
    // box, which waits until the user has read it.
    void show_last_words(int status);

    void wait_ms(int ms) override;
    LocalTime now() override;
    void write_stdout(const std::string& cp437) override;
    DataDirectory data_directory() override;
    void present() override;
    int display_fd() override;
    void serve_display() override;

private:
    struct Input {
        bool is_key = false;
        KeyBytes key;
        int mask = 0, buttons = 0, x = 0, y = 0;  // a mouse report in virtual pixels
    };
    // Takes what the window system has for us into events_.
    void pump();
    // Puts the rectangle of frame_ into the window.
    void put_pixels(int x, int y, int w, int h);
    void handle(const SDL_Event& e);
    void mouse_report(int mask, int col, int row);
    Taken take_input();
    void before_look() override;
    // Pumps and takes one event.
    Taken take_arrived() override;
    // Blocks until input, a signal, the clock's next second.
    bool block() override;
    bool mouse_present() const override { return true; }
    void pointer_changed() override { apply_pointer(); }
    // Waits at most timeout_ms for the window system or a signal.
    void wait_for_events(long long timeout_ms);
    // Acts on signal notes; throws DisplayLost for a termination.
    void service_signals(bool may_throw);
    void check_lost();
    [[noreturn]] void lose_display(int sig);
    void show();
    BlinkPhase blink_phase() const;
    // When the blink next changes what is shown (monotonic ms), or -1.
    long long next_blink_change() const;
    void apply_pointer();

    WindowOptions options_;
    RomFont font_;
    SDL_Window* window_ = nullptr;
    SDL_Surface* frame_ = nullptr;  // the window's pixels, ours to scale into
    _XDisplay* x_display_ = nullptr;
    int x_fd_ = -1;
    // On X11 the pixels go to the window as one request, without the round
    // trip SDL's window surface waits for; no GC where SDL's surface is used.
    unsigned long x_window_ = 0;
    struct _XGC* x_gc_ = nullptr;
    void* x_visual_ = nullptr;  // the window's Visual
    int x_depth_ = 0;
    // The X connection may hold events: only then are they pumped.
    bool x_pending_ = true;
    bool sdl_up_ = false;
    long long started_ms_ = 0;

    std::vector<uint32_t> image_, shown_image_;
    uint64_t shown_version_ = 0;
    BlinkPhase shown_phase_;
    uint32_t shown_border_ = 0;
    bool repaint_ = true;  // the whole window, border and all
    bool expose_ = false;  // the window system lost what it showed
    WindowLayout layout_;

    std::deque<Input> events_;
    bool drop_text_ = false;  // the text of a key that gave its own bytes
    bool left_down_ = false;
    int last_col_ = 0, last_row_ = 0;
    bool pointer_shown_ = true;

    bool signals_installed_ = false;
    bool closed_ = false;  // the user closed the window
    int lost_signal_ = 0;
    std::string said_;  // everything written to standard output, in UTF-8
};
