// Shows the console model on a terminal: every frame is the escape-sequence
// text that brings the terminal from what it shows to what the console holds.
#pragma once
#include <cstdint>
#include <string>

#include "platform/console.h"

enum class ColourMode { ansi16, palette256, truecolor };

// VELMORA_COLORS (24bit, 256, 16) decides when set; else COLORTERM
// (truecolor, 24bit), else a TERM naming 256 colours; else 16 colours.
ColourMode colour_mode_from(const char* velmora_colors, const char* colorterm, const char* term);
ColourMode colour_mode_from_environment();

// The xterm 256-colour entry nearest to a colour (8 bits a component).
int nearest_256(int r, int g, int b);

// The character a cell shows: the code page's, or for a code the program
// has redrawn, the nearest look-alike a terminal font has.
char32_t shown_glyph(const VideoState& video, uint8_t ch);

class TerminalWriter {
public:
    explicit TerminalWriter(ColourMode mode) : mode_(mode) {}

    // The terminal's size; a change repaints everything.
    void resize(int cols, int rows);
    // Forget what the terminal shows (after it was cleared or given back).
    void invalidate();
    // The bytes that make the terminal show the console; empty when it
    // already does.
    std::string frame(const Console& con);

    ColourMode mode() const { return mode_; }

private:
    struct Style {
        uint32_t fg = 0, bg = 0;
        bool blink = false;
        bool operator==(const Style&) const = default;
    };
    struct Shown {
        char32_t glyph = 0;
        Style style;
        bool valid = false;
    };

    uint32_t colour(const VideoState& video, int number, bool background) const;
    Style style_of(const VideoState& video, uint8_t attr) const;
    void set_style(std::string& out, const Style& s);
    void paint_border(std::string& out, const Style& border);

    ColourMode mode_;
    int cols_ = SCREEN_COLS, rows_ = SCREEN_ROWS;
    Shown shown_[SCREEN_ROWS][SCREEN_COLS];
    Style current_{};
    bool current_valid_ = false;
    Style border_{};
    bool border_valid_ = false;
    bool too_small_shown_ = false;
    // The cursor as the terminal shows it.
    bool cursor_known_ = false;
    bool cursor_visible_ = false;
    CursorShape cursor_shape_ = CURSOR_HIDDEN;
    int cursor_col_ = 0, cursor_row_ = 0;
};
