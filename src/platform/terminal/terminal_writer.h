// Shows the console model on a terminal: every frame is the escape-sequence
// text that brings the terminal from what it shows to what the console holds,
// as short as the writer can make it.
#pragma once
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/glyph_repertoire.h"

enum class ColourMode { ansi16, palette256, truecolor };

// VELMORA_COLORS (24bit, 256, 16) decides when set; else COLORTERM
// (truecolor, 24bit), else a TERM naming 256 colours; else 16 colours.
ColourMode colour_mode_from(const char* velmora_colors, const char* colorterm, const char* term);
ColourMode colour_mode_from_environment();

// The xterm 256-colour entry nearest to a colour (8 bits a component).
int nearest_256(int r, int g, int b);

// The character a code the program has redrawn shows in a terminal while its
// glyph is loaded.
struct LookAlike {
    uint8_t code;
    char32_t glyph;
};
std::span<const LookAlike> look_alike_table();

// The character a cell shows: the code page's, or for a code whose glyph the
// program has loaded, its look-alike.
char32_t shown_glyph(const VideoState& video, uint8_t ch);

class TerminalWriter {
public:
    explicit TerminalWriter(ColourMode mode) : mode_(mode) { set_glyphs(Repertoire::everything(), GlyphEncoding::utf8); }

    // What the terminal can show and how it takes characters: each cell is
    // sent as the best character the repertoire holds.
    void set_glyphs(const Repertoire& repertoire, GlyphEncoding encoding);

    // The bytes that put an ASCII terminal's character set back, where the
    // line-drawing set is in use; empty otherwise.
    std::string plain_characters();
    // Whether a line feed reaches the terminal as it is (no CR added by the
    // terminal driver): only then does the writer move down by line feeds.
    void allow_line_feeds(bool allowed) { line_feeds_ = allowed; }
    // The terminal's size; a change repaints everything.
    void resize(int cols, int rows);
    // Whether the whole 80x25 screen fits; otherwise only a note is shown.
    bool fits() const { return cols_ >= SCREEN_COLS && rows_ >= SCREEN_ROWS; }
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
    // Where the terminal's cursor is: unknown, at a cell, or past the last
    // column of a row with the wrap still pending.
    enum class At { unknown, cell, wrap_pending };
    // What the terminal shows and where its cursor and attributes stand.
    struct Terminal {
        Shown cells[SCREEN_ROWS][SCREEN_COLS];
        Style current{};
        bool current_valid = false;
        At at = At::unknown;
        int row = 0, col = 0;
        // The character set in G0: ASCII, the DEC line-drawing set, or not known.
        int set = -1;
    };
    // A cell to be written: 1-based position and what it is to show.
    struct Change {
        int row, col;
        char32_t glyph;
        Style style;
    };

    // What a trial paint changes besides cells; saved and put back around it.
    struct Head {
        Style current;
        bool current_valid;
        At at;
        int row, col;
        int set;
    };

    // Every routine below that takes std::string* out appends its bytes
    // when out is set and returns their number in any case: trial paints
    // count without building text.

    // Whether the foreground of a cell shows: not for a blank, unless the
    // text cursor stands on it and takes its colour.
    bool foreground_shows(int row, int col, char32_t glyph) const;
    // Whether a cell the terminal shows as s looks like glyph in style.
    bool looks_same(const Shown& s, int row, int col, char32_t glyph, const Style& style) const;
    uint32_t colour(const VideoState& video, int number, bool background) const;
    Style style_of(const VideoState& video, uint8_t attr) const;
    Style border_style(const VideoState& video) const;
    std::size_t colour_text(std::string* out, uint32_t v, bool background) const;
    // SGR text from the style from to s (nothing when they agree).
    std::size_t style_change(std::string* out, const Style& s, const Style& from, bool from_valid) const;
    std::size_t set_style(std::string* out, const Style& s);
    Style written_style(const Style& want, int row, int col, char32_t glyph, const Style& current,
                        bool current_valid) const;
    // The shortest way from where the cursor is to (row, col).
    std::size_t motion(std::string* out, int row, int col) const;
    std::size_t move_to(std::string* out, int row, int col);
    void set_cell(int row, int col, const Shown& s);
    // Writes one cell at the cursor and moves on.
    std::size_t put(std::string* out, const Change& c);
    // Gets the cursor to a cell that is to be written, writing cells again
    // as the terminal shows them where that is shorter than a motion.
    std::size_t approach(std::string* out, const Change& c);
    // Paints the changes in their order; a trial (out null) stops once it
    // reaches limit and leaves the terminal state as it found it.
    std::size_t paint(std::string* out, const std::vector<Change>& changes, std::size_t limit);
    std::size_t trial(const std::vector<Change>& changes, std::size_t limit);
    void by_style(const std::vector<Change>& changes);
    // Fewer bytes than any order can take: the glyphs, 3 a row to reach, 4
    // a style to set.
    std::size_t lower_bound(const std::vector<Change>& changes) const;
    // Paints the changes in the order that takes the fewest bytes it finds.
    std::string paint_shortest(const std::vector<Change>& changes);
    void paint_border(std::string& out, const Style& border);

    std::size_t glyph_length(char32_t c) const;
    void append_glyph(std::string& out, char32_t c) const;
    // A glyph with the switch of character set it needs from set (which it
    // changes): its bytes.
    std::size_t send_glyph(std::string* out, char32_t c, int& set) const;

    ColourMode mode_;
    GlyphEncoding encoding_ = GlyphEncoding::utf8;
    bool line_feeds_ = true;
    // What is sent for each code: as the code page has it, and for a code
    // whose glyph the program loaded, for its look-alike.
    char32_t sent_plain_[256] = {};
    char32_t sent_look_[256] = {};
    int cols_ = SCREEN_COLS, rows_ = SCREEN_ROWS;
    Terminal t_;
    int cursor_row_ = 0, cursor_col_ = 0;  // where the visible text cursor goes, 0 when hidden
    Style border_{};
    bool border_valid_ = false;
    bool too_small_shown_ = false;
    // The text cursor as the terminal shows it.
    bool cursor_known_ = false;
    bool cursor_visible_ = false;
    CursorShape cursor_shape_ = CURSOR_HIDDEN;

    // Kept from frame to frame so that their room is not asked for again.
    std::vector<Change> changes_, sequence_, best_sequence_;
    std::vector<Style> group_keys_;
    std::vector<std::size_t> best_order_;
    std::vector<bool> down_columns_;
    std::vector<std::vector<Change>> groups_;
    // Cells a trial paint changed, with what they held before.
    std::vector<std::pair<int, Shown>> journal_;
    bool trial_ = false;
};
