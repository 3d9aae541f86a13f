#include "platform/terminal/terminal_writer.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "platform/cp437.h"

namespace {

// Unchanged cells between two changes on a row that are written again
// rather than jumping over them: a cursor move costs about as much.
constexpr int JOIN_GAP = 4;

// DOS colour numbers are BGR, ANSI ones RGB.
int ansi_of(int colour) { return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

int eight_bit(int v6) { return v6 * 255 / 63; }

void append_number(std::string& out, int n) { out += std::to_string(n); }

void cursor_to(std::string& out, int row, int col) {
    out += "\x1b[";
    append_number(out, row);
    out += ';';
    append_number(out, col);
    out += 'H';
}

bool equals(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// Look-alikes for the program's own glyphs; 0 keeps the code page's.
struct LookAlike {
    uint8_t code;
    char32_t glyph;
};
constexpr LookAlike look_alikes[] = {
    {164, U'['},    {165, U']'},    {166, U'['},    {167, U']'},     // brackets
    {198, U'◄'},    {199, U'►'},                                    // arrowheads with a stem
    {200, U'─'},    {201, U'▀'},    {202, U'▀'},    {203, U'▄'},    {204, U'▄'},
    {208, U'┏'},    {209, U'━'},    {210, U'┓'},    {211, U'┗'},    {212, U'━'},
    {213, U'┛'},    {214, U'┃'},    {215, U'┃'},                    // the thick day cursor
    {216, U'▪'},    {222, U'▕'},    {232, U'▏'},
    {226, U'⡀'},    {227, U'⣀'},    {228, U'⣄'},    {229, U'⣤'},    {230, U'⣦'},  // note counts
};

}  // namespace

ColourMode colour_mode_from(const char* velmora_colors, const char* colorterm, const char* term) {
    if (equals(velmora_colors, "24bit") || equals(velmora_colors, "truecolor")) return ColourMode::truecolor;
    if (equals(velmora_colors, "256")) return ColourMode::palette256;
    if (equals(velmora_colors, "16")) return ColourMode::ansi16;
    if (equals(colorterm, "truecolor") || equals(colorterm, "24bit")) return ColourMode::truecolor;
    if (term && std::strstr(term, "256color")) return ColourMode::palette256;
    return ColourMode::ansi16;
}

ColourMode colour_mode_from_environment() {
    return colour_mode_from(std::getenv("VELMORA_COLORS"), std::getenv("COLORTERM"), std::getenv("TERM"));
}

int nearest_256(int r, int g, int b) {
    static const int level[6] = {0, 95, 135, 175, 215, 255};
    auto nearest_level = [](int v) {
        int best = 0;
        for (int i = 1; i < 6; ++i)
            if (std::abs(level[i] - v) < std::abs(level[best] - v)) best = i;
        return best;
    };
    auto distance = [&](int cr, int cg, int cb) { return (cr - r) * (cr - r) + (cg - g) * (cg - g) + (cb - b) * (cb - b); };
    int ri = nearest_level(r), gi = nearest_level(g), bi = nearest_level(b);
    int cube_distance = distance(level[ri], level[gi], level[bi]);
    int grey = std::clamp(((r + g + b) / 3 - 8 + 5) / 10, 0, 23);
    int gv = 8 + 10 * grey;
    if (distance(gv, gv, gv) < cube_distance) return 232 + grey;
    return 16 + 36 * ri + 6 * gi + bi;
}

char32_t shown_glyph(const VideoState& video, uint8_t ch) {
    if (video.custom_glyphs || video.glyph_loaded[ch])
        for (const LookAlike& l : look_alikes)
            if (l.code == ch) return l.glyph;
    return ch == 0 ? U' ' : cp437_unicode[ch];
}

void TerminalWriter::resize(int cols, int rows) {
    if (cols <= 0 || rows <= 0) {
        cols = SCREEN_COLS;
        rows = SCREEN_ROWS;
    }
    cols_ = cols;
    rows_ = rows;
    invalidate();
}

void TerminalWriter::invalidate() {
    for (auto& row : shown_)
        for (auto& s : row) s.valid = false;
    current_valid_ = false;
    border_valid_ = false;
    too_small_shown_ = false;
    cursor_known_ = false;
}

uint32_t TerminalWriter::colour(const VideoState& video, int number, bool background) const {
    switch (mode_) {
        case ColourMode::ansi16:
            if (background) return 40 + ansi_of(number & 7);
            return number < 8 ? 30 + ansi_of(number) : 90 + ansi_of(number - 8);
        case ColourMode::palette256: {
            const Rgb6& c = video.dac[colour_register(number)];
            return static_cast<uint32_t>(nearest_256(eight_bit(c.r), eight_bit(c.g), eight_bit(c.b)));
        }
        case ColourMode::truecolor: {
            const Rgb6& c = video.dac[colour_register(number)];
            return static_cast<uint32_t>(eight_bit(c.r) << 16 | eight_bit(c.g) << 8 | eight_bit(c.b));
        }
    }
    return 0;
}

TerminalWriter::Style TerminalWriter::style_of(const VideoState& video, uint8_t attr) const {
    return {colour(video, attr & 15, false), colour(video, (attr >> 4) & 7, true), (attr & 0x80) != 0};
}

void TerminalWriter::set_style(std::string& out, const Style& s) {
    if (current_valid_ && current_ == s) return;
    out += "\x1b[0;";
    if (s.blink) out += "5;";
    switch (mode_) {
        case ColourMode::ansi16:
            append_number(out, static_cast<int>(s.fg));
            out += ';';
            append_number(out, static_cast<int>(s.bg));
            break;
        case ColourMode::palette256:
            out += "38;5;";
            append_number(out, static_cast<int>(s.fg));
            out += ";48;5;";
            append_number(out, static_cast<int>(s.bg));
            break;
        case ColourMode::truecolor:
            for (int layer = 0; layer < 2; ++layer) {
                uint32_t v = layer == 0 ? s.fg : s.bg;
                out += layer == 0 ? "38;2;" : ";48;2;";
                append_number(out, static_cast<int>(v >> 16 & 255));
                out += ';';
                append_number(out, static_cast<int>(v >> 8 & 255));
                out += ';';
                append_number(out, static_cast<int>(v & 255));
            }
            break;
    }
    out += 'm';
    current_ = s;
    current_valid_ = true;
}

void TerminalWriter::paint_border(std::string& out, const Style& border) {
    set_style(out, border);
    if (cols_ > SCREEN_COLS)
        for (int row = 1; row <= SCREEN_ROWS; ++row) {
            cursor_to(out, row, SCREEN_COLS + 1);
            out.append(static_cast<std::size_t>(cols_ - SCREEN_COLS), ' ');
        }
    for (int row = SCREEN_ROWS + 1; row <= rows_; ++row) {
        cursor_to(out, row, 1);
        out.append(static_cast<std::size_t>(cols_), ' ');
    }
}

std::string TerminalWriter::frame(const Console& con) {
    std::string out;
    if (cols_ < SCREEN_COLS || rows_ < SCREEN_ROWS) {
        if (too_small_shown_) return out;
        out = "\x1b[0m\x1b[?25l\x1b[2J\x1b[H";
        // One line: the short form where the long one would wrap.
        std::string size = std::to_string(cols_) + "×" + std::to_string(rows_) + ").";
        std::string note = "VelMora braucht ein Terminal von mindestens 80×25 Zeichen (jetzt " + size;
        if (static_cast<int>(note.size()) - 2 > cols_) note = "Mindestens 80×25 Zeichen (jetzt " + size;
        out += note;
        invalidate();
        too_small_shown_ = true;
        cursor_known_ = true;
        cursor_visible_ = false;
        return out;
    }

    const VideoState& video = con.video;
    std::string cells;
    for (int row = 0; row < SCREEN_ROWS; ++row) {
        Style styles[SCREEN_COLS];
        char32_t glyphs[SCREEN_COLS];
        bool changed[SCREEN_COLS];
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const Cell& c = con.cells[row][col];
            styles[col] = style_of(video, c.attr);
            glyphs[col] = shown_glyph(video, c.ch);
            const Shown& s = shown_[row][col];
            changed[col] = !s.valid || s.glyph != glyphs[col] || !(s.style == styles[col]);
        }
        int col = 0;
        while (col < SCREEN_COLS) {
            if (!changed[col]) {
                ++col;
                continue;
            }
            int last = col;
            for (int j = col + 1; j < SCREEN_COLS && j - last <= JOIN_GAP + 1; ++j)
                if (changed[j]) last = j;
            cursor_to(cells, row + 1, col + 1);
            for (int j = col; j <= last; ++j) {
                set_style(cells, styles[j]);
                append_utf8(cells, glyphs[j]);
                shown_[row][j] = {glyphs[j], styles[j], true};
            }
            col = last + 1;
        }
    }

    if (cols_ > SCREEN_COLS || rows_ > SCREEN_ROWS) {
        int reg = video.border_register;
        Style border{};
        if (mode_ == ColourMode::ansi16) {
            int number = 0;
            for (int c = 0; c < 16; ++c)
                if (colour_register(c) == reg) {
                    number = c;
                    break;
                }
            border = {37, static_cast<uint32_t>(40 + ansi_of(number & 7)), false};
        } else {
            const Rgb6& c = video.dac[reg];
            int r = eight_bit(c.r), g = eight_bit(c.g), b = eight_bit(c.b);
            uint32_t v = mode_ == ColourMode::truecolor ? static_cast<uint32_t>(r << 16 | g << 8 | b)
                                                        : static_cast<uint32_t>(nearest_256(r, g, b));
            border = {v, v, false};
        }
        if (!border_valid_ || !(border_ == border)) {
            paint_border(cells, border);
            border_ = border;
            border_valid_ = true;
        }
    }

    bool wanted = con.cursor_shape != CURSOR_HIDDEN;
    if (!cells.empty() && cursor_known_ && cursor_visible_) {
        // Keep the cursor out of sight while cells are written around it.
        out += "\x1b[?25l";
        cursor_visible_ = false;
    }
    out += cells;
    if (!wanted) {
        if (!cursor_known_ || cursor_visible_) out += "\x1b[?25l";
        cursor_visible_ = false;
    } else {
        int col = std::clamp(con.win_left + con.cur_x - 1, 1, SCREEN_COLS);
        int row = std::clamp(con.win_top + con.cur_y - 1, 1, SCREEN_ROWS);
        if (!cursor_known_ || !cells.empty() || !cursor_visible_ || col != cursor_col_ || row != cursor_row_)
            cursor_to(out, row, col);
        if (!cursor_known_ || con.cursor_shape != cursor_shape_)
            out += con.cursor_shape == CURSOR_BLOCK ? "\x1b[2 q" : "\x1b[4 q";
        if (!cursor_known_ || !cursor_visible_) out += "\x1b[?25h";
        cursor_visible_ = true;
        cursor_shape_ = con.cursor_shape;
        cursor_col_ = col;
        cursor_row_ = row;
    }
    cursor_known_ = true;
    return out;
}
