// The headless stand-in platform: a scripted keyboard and mouse, a fake
// clock, and screen dumps on request.
#pragma once
#include <cstdint>
#include <deque>
#include <ostream>
#include <string>
#include <vector>

#include "platform/input_driver.h"
#include "platform/platform.h"
#include "platform/rom_font.h"
#include "platform/sim/script.h"
#include "platform/terminal/terminal_writer.h"

// Thrown when the script is used up: the machine is switched off.
struct SimPowerOff {};
// Thrown when a script command cannot be carried out; the driver fails.
struct SimFailure {
    std::string message;
};

class SimPlatform : public DrivenPlatform {
public:
    // start_ms: the clock's start as milliseconds since 1970-01-01 local time.
    SimPlatform(std::string dir, int64_t start_ms, bool has_mouse, std::vector<ScriptItem> script, std::ostream& out);

    void wait_ms(int ms) override;
    LocalTime now() override;
    void write_stdout(const std::string& cp437) override;
    DataDirectory data_directory() override;
    void present() override {}

    // Also writes to out what a terminal of 80x25 in that colour mode would
    // be sent, at the moments a terminal would be sent it.
    void send_frames(std::ostream& out, ColourMode mode);

private:
    // Plays the script up to the next input or second: what the program
    // would see if it blocked now; false when the wait ended without a key.
    bool block() override;
    bool mouse_present() const override { return has_mouse_; }
    void dump(char kind);
    void dump_video();
    void dump_png(const std::string& path);
    void show();

    std::string dir_;
    int64_t clock_ms_;
    bool has_mouse_;
    std::deque<ScriptItem> script_;
    std::ostream& out_;
    bool at_line_start_ = true;
    std::ostream* frames_ = nullptr;
    TerminalWriter writer_{ColourMode::ansi16};
    bool shown_ = false;
    RomFont font_;
    bool font_loaded_ = false;
};

// Local time in milliseconds since 1970 for a calendar date and time.
int64_t sim_time_ms(int year, int month, int day, int hour, int minute, int second);
