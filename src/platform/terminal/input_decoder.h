// Turns the bytes a terminal sends into what a PC keyboard and mouse driver
// would have delivered: keyboard bytes (one byte, or 0 and a scan code) and
// mouse reports in virtual pixels.
#pragma once
#include <cstddef>
#include <cstdint>
#include <deque>
#include <string>

#include "platform/scan_codes.h"
#include "platform/terminal/glyph_repertoire.h"

struct MouseReport {
    int mask;     // bit 0 moved, bit 1 left pressed, bit 2 left released
    int buttons;  // bit 0 left down
    int x, y;     // virtual pixels, 8 per cell
    bool operator==(const MouseReport&) const = default;
};

struct TermEvent {
    enum Kind { none, key_event, mouse_event };
    Kind kind = none;
    uint8_t bytes[2] = {0, 0};  // keyboard bytes
    int length = 0;
    MouseReport mouse{};
};

class InputDecoder {
public:
    void feed(const void* data, std::size_t n);
    // The next complete event; kind none when the bytes so far make none.
    TermEvent next();
    // The bytes waiting may still grow into a longer sequence.
    bool incomplete() const { return !buffer_.empty() && ready_.empty(); }
    // No further byte came in time: what waits is taken as typed (a lone
    // Esc is the Esc key).
    void expire();
    // For terminals that send cursor keys without modifiers (the Linux
    // console): asked for the modifier bits held right now.
    void set_modifier_source(int (*source)()) { modifier_source_ = source; }
    // A terminal in a locale of ISO 8859-1 or -15 types its letters as one
    // byte each; any other is taken to send UTF-8.
    void set_encoding(GlyphEncoding encoding) { encoding_ = encoding; }
    // How many answers to the device attributes request came (they are no
    // keys and are dropped).
    int answers() const { return answers_; }

private:
    enum class Step { need_more, done };
    Step step();
    Step csi(std::size_t p, int mods);
    Step ss3(std::size_t p, int mods);
    Step after_escape();
    void key(uint8_t b);
    void extended(int scan);
    void mouse(int button_code, int col, int row, bool release);
    void consume(std::size_t n) { buffer_.erase(0, n); }

    std::string buffer_;
    std::deque<TermEvent> ready_;
    int (*modifier_source_)() = nullptr;
    bool left_down_ = false;
    int answers_ = 0;
    GlyphEncoding encoding_ = GlyphEncoding::utf8;
};
