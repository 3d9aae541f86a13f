// The program's normal face: a real terminal.
#pragma once
#include <cstdint>
#include <deque>
#include <string>

#include "platform/input_driver.h"
#include "platform/platform.h"
#include "platform/terminal/input_decoder.h"
#include "platform/terminal/terminal_writer.h"
#include "platform/terminal/tty.h"

struct TerminalOptions {
    int fd = -1;             // an open terminal; -1 opens /dev/tty
    bool signals = true;     // install the signal handlers (one platform per process)
    ColourMode colours = ColourMode::ansi16;
    bool mouse = true;       // false for a dumb terminal
    bool linux_console = false;
    // How the terminal takes characters: as the locale's character set says.
    GlyphEncoding encoding = GlyphEncoding::utf8;
    std::string data_dir;  // where the data files are; empty: as choose_data_directory finds
};

// Options as the environment gives them (TERM, COLORTERM, VELMORA_COLORS).
TerminalOptions terminal_options_from_environment();

class TerminalPlatform : public DrivenPlatform {
public:
    explicit TerminalPlatform(TerminalOptions options);
    ~TerminalPlatform() override;

    // Opens the terminal and sets raw input; false (errno set) when there is
    // no terminal.
    bool open();
    // Gives the terminal back as it was and prints what was held back for
    // standard output. Returns the termination signal that arrived, or 0.
    int finish();

    void wait_ms(int ms) override;
    LocalTime now() override;
    void write_stdout(const std::string& cp437) override;
    DataDirectory data_directory() override;
    void present() override;

private:
    void before_look() override { service_signals(true); }
    // The wait's poll sees at once what is there to read.
    bool wait_sees_arrived() const override { return true; }
    // Reads what the terminal sent and takes at most one event from it.
    Taken take_arrived() override;
    Taken deliver(const TermEvent& e);
    // Blocks until input, a signal or the next second of the clock.
    bool block() override;
    // The terminal draws its own pointer: only the driver's level is kept.
    bool mouse_present() const override { return options_.mouse; }
    // Acts on signal notes; throws DisplayLost for a termination.
    void service_signals(bool may_throw);
    void suspend();
    void set_up_again();
    void update_size();
    // Brings the screen up when it is not and sends what changed.
    void show();
    void check_lost();
    [[noreturn]] void lose_display();

    TerminalOptions options_;
    Tty tty_;
    TerminalWriter writer_;
    InputDecoder decoder_;
    long long incomplete_since_ = -1;  // monotonic ms when a partial sequence began
    std::string held_stdout_;
    bool signals_installed_ = false;
    bool screen_wanted_ = false;  // the screen went up and is not given back for good
    // What the last frame showed: the console's version and the cursor.
    struct ShownState {
        uint64_t version;
        int cursor_col, cursor_row;
        bool operator==(const ShownState&) const = default;
    };
    ShownState shown_{};
    bool frame_valid_ = false;
    int lost_signal_ = 0;
};

