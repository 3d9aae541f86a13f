#include "platform/terminal/terminal_writer.h"

#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>
#include <utility>

#include "platform/cp437.h"

namespace {

// How far ahead an unchanged stretch is worth writing again instead of
// moving the cursor over it.
constexpr int MAX_REWRITE = 8;
// Up to this many styles in a frame, the orders of them are tried one after
// the other; with more, each style in turn goes first. Either way no more
// than ORDER_BUDGET cells are painted on trial in all, and the search ends
// once an order comes within 1/GOOD_ENOUGH of the lower bound.
constexpr std::size_t MAX_ORDERED_STYLES = 2;
constexpr std::size_t ORDER_BUDGET = 6000;
constexpr std::size_t GOOD_ENOUGH = 25;

// DOS colour numbers are BGR, ANSI ones RGB.
int ansi_of(int colour) { return (colour & 2) | ((colour & 1) << 2) | ((colour & 4) >> 2); }

int eight_bit(int v6) { return v6 * 255 / 63; }

std::size_t digits(int n) { return n < 10 ? 1 : n < 100 ? 2 : n < 1000 ? 3 : n < 10000 ? 4 : n < 100000 ? 5 : 10; }

void append_number(std::string& out, int n) {
    char buf[12];
    auto r = std::to_chars(buf, buf + sizeof buf, n);
    out.append(buf, r.ptr);
}

std::size_t utf8_length(char32_t u) { return u < 0x80 ? 1 : u < 0x800 ? 2 : u < 0x10000 ? 3 : 4; }

// CSI n final, with n left out where it is the default 1.
std::size_t csi(std::string* out, int n, char final) {
    if (out) {
        *out += "\x1b[";
        if (n != 1) append_number(*out, n);
        *out += final;
    }
    return 3 + (n != 1 ? digits(n) : 0);
}

std::size_t cup(std::string* out, int row, int col) {
    if (out) {
        *out += "\x1b[";
        if (row != 1 || col != 1) append_number(*out, row);
        if (col != 1) {
            *out += ';';
            append_number(*out, col);
        }
        *out += 'H';
    }
    return 3 + (row != 1 || col != 1 ? digits(row) : 0) + (col != 1 ? 1 + digits(col) : 0);
}

// Along one row: relative, absolute (CHA), or back to the start of the row.
std::size_t horizontal(std::string* out, int from, int col) {
    if (from == col) return 0;
    enum { relative, absolute, from_start } way = relative;
    std::size_t best = col > from ? csi(nullptr, col - from, 'C')
                       : from - col <= 2 ? static_cast<std::size_t>(from - col)
                                          : csi(nullptr, from - col, 'D');
    if (std::size_t n = csi(nullptr, col, 'G'); n < best) best = n, way = absolute;
    if (std::size_t n = 1 + (col > 1 ? csi(nullptr, col - 1, 'C') : 0); n < best) best = n, way = from_start;
    if (out) switch (way) {
            case relative:
                if (col > from)
                    csi(out, col - from, 'C');
                else if (from - col <= 2)
                    out->append(static_cast<std::size_t>(from - col), '\b');
                else
                    csi(out, from - col, 'D');
                break;
            case absolute: csi(out, col, 'G'); break;
            case from_start:
                *out += '\r';
                if (col > 1) csi(out, col - 1, 'C');
                break;
        }
    return best;
}

// Up or down in the same column: relative or absolute (VPA).
std::size_t vertical(std::string* out, int from, int row) {
    if (from == row) return 0;
    const int distance = row > from ? row - from : from - row;
    const std::size_t relative = csi(nullptr, distance, row > from ? 'B' : 'A');
    const std::size_t absolute = csi(nullptr, row, 'd');
    if (absolute < relative) return csi(out, row, 'd');
    return csi(out, distance, row > from ? 'B' : 'A');
}

bool is_blank(char32_t glyph) { return glyph == U' ' || glyph == 0xA0; }

bool equals(const char* a, const char* b) { return a && std::strcmp(a, b) == 0; }

// The program's own glyphs as the nearest characters terminal fonts have,
// found by setting each 8x16 bitmap beside the candidates' shapes.
constexpr LookAlike look_alikes[] = {
    {2, U'◓'},    // a ring whose upper half is solid
    {164, U'['},  // thin brackets around today in the year overview
    {165, U']'},
    {166, U'⟦'},  // the thick pair: the heavier brackets fonts carry
    {167, U'⟧'},
    {198, U'◄'},  // a solid head pointing left; its stub of a stem meets the "─" beside it
    {199, U'►'},
    {200, U'╶'},  // a thin line at mid height, from inside the cell to its right edge
    // The selected day's frame in the alternative year overview: bars above
    // and below that end where the side bars stand, in the cells' middles.
    {201, U'▝'},
    {202, U'▘'},
    {203, U'▗'},
    {204, U'▖'},
    // The day cursor: a thick frame. Its left pieces keep to the right
    // half and its right pieces to the left half, so the opening around the
    // number stays four cells wide; the top band fills its row (3/4 of the
    // height in the bitmap, hanging from the top), the bottom band leaves the
    // top of its row free as the bitmap does.
    {208, U'▐'},
    {209, U'█'},
    {210, U'▌'},
    {211, U'▐'},
    {212, U'▇'},
    {213, U'▌'},
    {214, U'▐'},
    {215, U'▌'},
    {216, U'▪'},  // the square on the line; the line is carried by the "─" beside it
    {221, U'▌'},  // the left half, as in the code page
    {222, U'▐'},  // a bar of 3/8 at the right edge: no font has that width, the half is nearest
    // Note counts: 3x3 dots in two columns, as braille dots at the same places.
    {226, U'⡀'},
    {227, U'⣀'},
    {228, U'⣄'},
    {229, U'⣤'},
    {230, U'⣦'},
    {232, U'▎'},  // the left quarter
    {249, U'▪'},  // a small square at mid height
};

}  // namespace

std::span<const LookAlike> look_alike_table() { return look_alikes; }

namespace {

// The look-alike of every code, 0 where the program redraws none.
struct LookAlikeIndex {
    char32_t of[256] = {};
    LookAlikeIndex() {
        for (const LookAlike& l : look_alikes) of[l.code] = l.glyph;
    }
};
const LookAlikeIndex look_alike_index;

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
    if (video.glyph_loaded[ch] && look_alike_index.of[ch]) return look_alike_index.of[ch];
    return ch == 0 ? U' ' : cp437_unicode[ch];
}

void TerminalWriter::set_glyphs(const Repertoire& repertoire, GlyphEncoding encoding) {
    encoding_ = encoding;
    for (int ch = 0; ch < 256; ++ch) {
        sent_plain_[ch] = best_glyph(ch == 0 ? U' ' : cp437_unicode[ch], repertoire);
        const char32_t look = look_alike_index.of[ch];
        sent_look_[ch] = look ? best_glyph(look, repertoire) : sent_plain_[ch];
    }
    invalidate();
}

namespace {

// The VT100's line-drawing set, selected by ESC ( 0: the letter that draws
// each character, 0 for the others.
char dec_letter(char32_t c) {
    switch (c) {
        case U'─': return 'q';
        case U'│': return 'x';
        case U'┌': return 'l';
        case U'┐': return 'k';
        case U'└': return 'm';
        case U'┘': return 'j';
        case U'├': return 't';
        case U'┤': return 'u';
        case U'┬': return 'w';
        case U'┴': return 'v';
        case U'┼': return 'n';
        case U'◆': return '`';
        case U'▒': return 'a';
        case U'°': return 'f';
        case U'±': return 'g';
        case U'≤': return 'y';
        case U'≥': return 'z';
        case U'π': return '{';
        case U'£': return '}';
        case U'·': return '~';
        default: return 0;
    }
}

constexpr int ASCII_SET = 0, LINE_SET = 1;

}  // namespace

std::size_t TerminalWriter::send_glyph(std::string* out, char32_t c, int& set) const {
    if (encoding_ != GlyphEncoding::ascii) {
        if (out) append_glyph(*out, c);
        return glyph_length(c);
    }
    const char letter = dec_letter(c);
    const int wanted = letter ? LINE_SET : ASCII_SET;
    std::size_t n = 1;
    if (set != wanted) {
        if (out) *out += wanted == LINE_SET ? "\x1b(0" : "\x1b(B";
        n += 3;
        set = wanted;
    }
    if (out) *out += letter ? letter : static_cast<char>(c < 0x80 ? c : U'?');
    return n;
}

std::string TerminalWriter::plain_characters() {
    if (encoding_ != GlyphEncoding::ascii || t_.set == ASCII_SET) return {};
    t_.set = ASCII_SET;
    return "\x1b(B";
}

std::size_t TerminalWriter::glyph_length(char32_t c) const {
    return encoding_ == GlyphEncoding::utf8 ? utf8_length(c) : 1;
}

void TerminalWriter::append_glyph(std::string& out, char32_t c) const {
    switch (encoding_) {
        case GlyphEncoding::utf8: append_utf8(out, c); return;
        case GlyphEncoding::latin9: {
            // Where ISO 8859-15 differs from 8859-1.
            static constexpr std::u32string_view moved = U"€ŠšŽžŒœŸ";
            static constexpr char bytes[] = "\xA4\xA6\xA8\xB4\xB8\xBC\xBD\xBE";
            if (std::size_t at = moved.find(c); at != std::u32string_view::npos) {
                out += bytes[at];
                return;
            }
            break;
        }
        case GlyphEncoding::latin1:
        case GlyphEncoding::ascii: break;
    }
    // The repertoire holds only what the character set carries.
    out += static_cast<char>(c < 0x100 ? c : U'?');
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
    for (auto& row : t_.cells)
        for (auto& s : row) s.valid = false;
    t_.current_valid = false;
    t_.at = At::unknown;
    t_.set = -1;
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

TerminalWriter::Style TerminalWriter::border_style(const VideoState& video) const {
    const Rgb6& b = video.dac[video.border_register];
    if (mode_ == ColourMode::ansi16) {
        // Sixteen colours cannot show a register's colour: the colour number
        // 0..7 that now holds the nearest colour stands in for it.
        int best = 0, best_distance = 1 << 30;
        for (int c = 0; c < 8; ++c) {
            const Rgb6& v = video.dac[colour_register(c)];
            int d = (v.r - b.r) * (v.r - b.r) + (v.g - b.g) * (v.g - b.g) + (v.b - b.b) * (v.b - b.b);
            if (d < best_distance) {
                best = c;
                best_distance = d;
            }
        }
        return {37, static_cast<uint32_t>(40 + ansi_of(best)), false};
    }
    int r = eight_bit(b.r), g = eight_bit(b.g), bl = eight_bit(b.b);
    uint32_t v = mode_ == ColourMode::truecolor ? static_cast<uint32_t>(r << 16 | g << 8 | bl)
                                                : static_cast<uint32_t>(nearest_256(r, g, bl));
    return {v, v, false};
}

std::size_t TerminalWriter::colour_text(std::string* out, uint32_t v, bool background) const {
    switch (mode_) {
        case ColourMode::ansi16:
            if (out) append_number(*out, static_cast<int>(v));
            return digits(static_cast<int>(v));
        case ColourMode::palette256:
            if (out) {
                *out += background ? "48;5;" : "38;5;";
                append_number(*out, static_cast<int>(v));
            }
            return 5 + digits(static_cast<int>(v));
        case ColourMode::truecolor: {
            const int r = static_cast<int>(v >> 16 & 255), g = static_cast<int>(v >> 8 & 255),
                      b = static_cast<int>(v & 255);
            if (out) {
                *out += background ? "48;2;" : "38;2;";
                append_number(*out, r);
                *out += ';';
                append_number(*out, g);
                *out += ';';
                append_number(*out, b);
            }
            return 7 + digits(r) + digits(g) + digits(b);
        }
    }
    return 0;
}

std::size_t TerminalWriter::style_change(std::string* out, const Style& s, const Style& from, bool known) const {
    // Only what differs from the current style; a full reset only when the
    // terminal's state is not known.
    const bool blink = known ? from.blink != s.blink : s.blink;
    const bool fg = !known || from.fg != s.fg;
    const bool bg = !known || from.bg != s.bg;
    if (known && !blink && !fg && !bg) return 0;
    std::size_t n = 3;  // CSI and m
    int params = 0;
    auto separate = [&] {
        if (params++ > 0) {
            ++n;
            if (out) *out += ';';
        }
    };
    if (out) *out += "\x1b[";
    if (!known) {
        separate();
        ++n;
        if (out) *out += '0';
    }
    if (blink) {
        separate();
        n += s.blink ? 1 : 2;
        if (out) *out += s.blink ? "5" : "25";
    }
    if (fg) {
        separate();
        n += colour_text(out, s.fg, false);
    }
    if (bg) {
        separate();
        n += colour_text(out, s.bg, true);
    }
    if (out) *out += 'm';
    return n;
}

std::size_t TerminalWriter::set_style(std::string* out, const Style& s) {
    std::size_t n = style_change(out, s, t_.current, t_.current_valid);
    t_.current = s;
    t_.current_valid = true;
    return n;
}

bool TerminalWriter::foreground_shows(int row, int col, char32_t glyph) const {
    return !is_blank(glyph) || (row == cursor_row_ && col == cursor_col_);
}

bool TerminalWriter::looks_same(const Shown& s, int row, int col, char32_t glyph, const Style& style) const {
    if (!s.valid || s.glyph != glyph || s.style.bg != style.bg) return false;
    return !foreground_shows(row, col, glyph) || (s.style.fg == style.fg && s.style.blink == style.blink);
}

TerminalWriter::Style TerminalWriter::written_style(const Style& want, int row, int col, char32_t glyph,
                                                    const Style& current, bool current_valid) const {
    // A blank shows only its background: it keeps the foreground and the
    // blinking that the terminal has.
    if (foreground_shows(row, col, glyph) || !current_valid) return want;
    return {current.fg, want.bg, current.blink};
}

std::size_t TerminalWriter::motion(std::string* out, int row, int col) const {
    enum { absolute, direct, from_start, next_row, line_feeds } way = absolute;
    std::size_t best = cup(nullptr, row, col);
    if (t_.at != At::unknown) {
        if (t_.at == At::cell) {
            if (t_.row == row && t_.col == col) return 0;
            std::size_t n = vertical(nullptr, t_.row, row) + horizontal(nullptr, t_.col, col);
            if (n < best) best = n, way = direct;
        }
        // Down a row or two by line feeds, in the same column (the terminal
        // takes them untranslated while the screen is up), where nothing
        // else is as short.
        std::size_t feeds = SIZE_MAX;
        if (line_feeds_ && t_.at == At::cell && row > t_.row && row - t_.row <= 2)
            feeds = static_cast<std::size_t>(row - t_.row) + horizontal(nullptr, t_.col, col);
        // A carriage return also ends a pending wrap.
        std::size_t n = 1 + vertical(nullptr, t_.row, row) + horizontal(nullptr, 1, col);
        if (n < best) best = n, way = from_start;
        if (row == t_.row + 1) {
            n = 2 + horizontal(nullptr, 1, col);
            if (n < best) best = n, way = next_row;
        }
        if (feeds < best) best = feeds, way = line_feeds;
    }
    if (out) switch (way) {
            case absolute: cup(out, row, col); break;
            case direct:
                vertical(out, t_.row, row);
                horizontal(out, t_.col, col);
                break;
            case from_start:
                *out += '\r';
                vertical(out, t_.row, row);
                horizontal(out, 1, col);
                break;
            case next_row:
                *out += "\r\n";
                horizontal(out, 1, col);
                break;
            case line_feeds:
                out->append(static_cast<std::size_t>(row - t_.row), '\n');
                horizontal(out, t_.col, col);
                break;
        }
    return best;
}

std::size_t TerminalWriter::move_to(std::string* out, int row, int col) {
    std::size_t n = motion(out, row, col);
    t_.at = At::cell;
    t_.row = row;
    t_.col = col;
    return n;
}

void TerminalWriter::set_cell(int row, int col, const Shown& s) {
    Shown& cell = t_.cells[row - 1][col - 1];
    if (trial_) journal_.emplace_back((row - 1) * SCREEN_COLS + (col - 1), cell);
    cell = s;
}

std::size_t TerminalWriter::put(std::string* out, const Change& c) {
    Style s = written_style(c.style, c.row, c.col, c.glyph, t_.current, t_.current_valid);
    std::size_t n = set_style(out, s) + send_glyph(out, c.glyph, t_.set);
    if (c.row >= 1 && c.row <= SCREEN_ROWS && c.col >= 1 && c.col <= SCREEN_COLS) set_cell(c.row, c.col, {c.glyph, s, true});
    if (t_.col >= cols_) {
        t_.at = At::wrap_pending;
        t_.col = cols_;
    } else {
        ++t_.col;
    }
    return n;
}

std::size_t TerminalWriter::approach(std::string* out, const Change& c) {
    // Most cells follow the one before.
    if (t_.at == At::cell && t_.row == c.row && t_.col == c.col) return 0;
    // A motion, or write again what the terminal shows on the way there: from the
    // cursor, or from the start of the next row.
    int from = 0;
    bool next_row = false;
    if (t_.at == At::cell && t_.row == c.row && t_.col < c.col) {
        from = t_.col;
    } else if (t_.at != At::unknown && t_.row + 1 == c.row) {
        from = 1;
        next_row = true;
    }
    bool worth = from != 0 && c.col - from <= MAX_REWRITE;
    const Shown* cells = t_.cells[c.row - 1];
    for (int col = from; worth && col < c.col; ++col) worth = cells[col - 1].valid;
    if (!worth) return move_to(out, c.row, c.col);

    const std::size_t moved =
        motion(nullptr, c.row, c.col) +
        style_change(nullptr, written_style(c.style, c.row, c.col, c.glyph, t_.current, t_.current_valid), t_.current,
                     t_.current_valid);
    Style current = t_.current;
    bool valid = t_.current_valid;
    int set = t_.set;
    std::size_t again = next_row ? 2 : 0;
    for (int col = from; col < c.col; ++col) {
        const Shown& s = cells[col - 1];
        Style w = written_style(s.style, c.row, col, s.glyph, current, valid);
        again += style_change(nullptr, w, current, valid) + send_glyph(nullptr, s.glyph, set);
        current = w;
        valid = true;
    }
    const std::size_t then =
        style_change(nullptr, written_style(c.style, c.row, c.col, c.glyph, current, valid), current, valid);
    if (again + then >= moved) return move_to(out, c.row, c.col);

    if (out && next_row) *out += "\r\n";
    for (int col = from; col < c.col; ++col) {
        Shown s = cells[col - 1];
        s.style = written_style(s.style, c.row, col, s.glyph, t_.current, t_.current_valid);
        set_style(out, s.style);
        send_glyph(out, s.glyph, t_.set);
        set_cell(c.row, col, s);
    }
    t_.at = At::cell;
    t_.row = c.row;
    t_.col = c.col;
    return again;
}

std::size_t TerminalWriter::paint(std::string* out, const std::vector<Change>& changes, std::size_t limit) {
    std::size_t n = 0;
    for (const Change& c : changes) {
        n += approach(out, c);
        n += put(out, c);
        if (n >= limit) break;
    }
    return n;
}

std::size_t TerminalWriter::trial(const std::vector<Change>& changes, std::size_t limit) {
    const Head head{t_.current, t_.current_valid, t_.at, t_.row, t_.col, t_.set};
    trial_ = true;
    journal_.clear();
    std::size_t n = paint(nullptr, changes, limit);
    for (auto it = journal_.rbegin(); it != journal_.rend(); ++it)
        t_.cells[it->first / SCREEN_COLS][it->first % SCREEN_COLS] = it->second;
    trial_ = false;
    t_.current = head.current;
    t_.current_valid = head.current_valid;
    t_.at = head.at;
    t_.row = head.row;
    t_.col = head.col;
    t_.set = head.set;
    return n;
}

void TerminalWriter::by_style(const std::vector<Change>& changes) {
    // The cells of each style in the order of the screen. A blank shows only
    // its background: it goes with its neighbour on the row before or after
    // it when their backgrounds agree, else with any style of its background.
    group_keys_.clear();
    for (auto& g : groups_) g.clear();
    auto group_of = [&](const Style& s, bool any_foreground) {
        for (std::size_t i = 0; i < group_keys_.size(); ++i)
            if (any_foreground ? group_keys_[i].bg == s.bg : group_keys_[i] == s) return static_cast<int>(i);
        group_keys_.push_back(s);
        if (groups_.size() < group_keys_.size()) groups_.emplace_back();
        return static_cast<int>(group_keys_.size() - 1);
    };
    int previous = -1;
    for (std::size_t k = 0; k < changes.size(); ++k) {
        const Change& c = changes[k];
        int g = -1;
        if (!is_blank(c.glyph)) {
            g = group_of(c.style, false);
        } else if (k > 0 && changes[k - 1].row == c.row &&
                   group_keys_[static_cast<std::size_t>(previous)].bg == c.style.bg) {
            g = previous;
        } else {
            for (std::size_t n = k + 1; g < 0 && n < changes.size() && changes[n].row == c.row; ++n)
                if (!is_blank(changes[n].glyph)) {
                    if (changes[n].style.bg == c.style.bg) g = group_of(changes[n].style, false);
                    break;
                }
            if (g < 0) g = group_of(c.style, true);
        }
        groups_[static_cast<std::size_t>(g)].push_back(c);
        previous = g;
    }
}

std::size_t TerminalWriter::lower_bound(const std::vector<Change>& changes) const {
    std::size_t glyphs = 0, rows = 0;
    int last_row = t_.at == At::cell ? t_.row : 0;
    for (const Change& c : changes) {
        glyphs += glyph_length(c.glyph);
        if (c.row != last_row) ++rows;
        last_row = c.row;
    }
    std::size_t styles = group_keys_.size();
    for (const Style& k : group_keys_)
        if (t_.current_valid && k == t_.current) --styles;
    return glyphs + 3 * rows + 4 * styles;
}

std::string TerminalWriter::paint_shortest(const std::vector<Change>& changes) {
    if (changes.empty()) return {};
    // Row by row, or one style after the other in the order of styles that
    // comes out shortest.
    by_style(changes);
    const std::size_t groups = group_keys_.size();
    const std::size_t bound = lower_bound(changes);
    const std::size_t good_enough = bound + bound / GOOD_ENOUGH;
    std::size_t best = trial(changes, SIZE_MAX);
    const std::vector<Change>* chosen = &changes;
    std::size_t budget = ORDER_BUDGET;
    std::vector<std::size_t> order(groups);
    for (std::size_t i = 0; i < groups; ++i) order[i] = i;
    const bool every = groups <= MAX_ORDERED_STYLES;
    for (std::size_t round = 0; groups >= 2 && best > good_enough && budget >= changes.size(); ++round) {
        if (every) {
            if (round > 0 && !std::next_permutation(order.begin(), order.end())) break;
        } else {
            // Each style first once, the others in the order of the screen.
            if (round >= groups) break;
            order[0] = round;
            for (std::size_t i = 1, k = 0; i < groups; ++i, ++k) {
                if (k == round) ++k;
                order[i] = k;
            }
        }
        sequence_.clear();
        for (std::size_t g : order) sequence_.insert(sequence_.end(), groups_[g].begin(), groups_[g].end());
        budget -= changes.size();
        std::size_t n = trial(sequence_, best);
        if (n < best) {
            best = n;
            best_sequence_.swap(sequence_);
            chosen = &best_sequence_;
            best_order_ = order;
        }
    }
    // Then each style of the order that won (or of the screen's) down its
    // columns instead of along its rows, where that is shorter: the side
    // bars of a frame, a column of marks.
    if (chosen == &changes) {
        best_order_.resize(groups);
        for (std::size_t i = 0; i < groups; ++i) best_order_[i] = i;
    }
    down_columns_.assign(groups, false);
    for (std::size_t i = 0; i < groups && best > good_enough && budget >= changes.size(); ++i) {
        const std::size_t flipped = best_order_[i];
        if (groups_[flipped].size() < 2) continue;
        down_columns_[flipped] = true;
        sequence_.clear();
        for (std::size_t g : best_order_) {
            const std::size_t from = sequence_.size();
            sequence_.insert(sequence_.end(), groups_[g].begin(), groups_[g].end());
            if (down_columns_[g]) {
                // Runs along a row stay as they are, in the order of the
                // screen; the cells that stand alone follow, column by column.
                auto alone = [&](const Change& c) {
                    for (const Change& o : groups_[g])
                        if (o.row == c.row && (o.col == c.col - 1 || o.col == c.col + 1)) return false;
                    return true;
                };
                auto middle = std::stable_partition(sequence_.begin() + static_cast<std::ptrdiff_t>(from),
                                                    sequence_.end(), [&](const Change& c) { return !alone(c); });
                std::stable_sort(middle, sequence_.end(), [](const Change& a, const Change& b) { return a.col < b.col; });
            }
        }
        budget -= changes.size();
        std::size_t n = trial(sequence_, best);
        if (n < best) {
            best = n;
            best_sequence_.swap(sequence_);
            chosen = &best_sequence_;
        } else {
            down_columns_[flipped] = false;
        }
    }
    std::string out;
    out.reserve(best + 16);
    paint(&out, *chosen, SIZE_MAX);
    return out;
}

void TerminalWriter::paint_border(std::string& out, const Style& border) {
    // Rare enough to go by absolute positions.
    auto blank_run = [&](int row, int col, int n) {
        cup(&out, row, col);
        t_.at = At::cell;
        t_.row = row;
        t_.col = col;
        set_style(&out, border);
        out.append(static_cast<std::size_t>(n), ' ');
        t_.col += n;
        if (t_.col > cols_) {
            t_.at = At::wrap_pending;
            t_.col = cols_;
        }
    };
    if (cols_ > SCREEN_COLS)
        for (int row = 1; row <= SCREEN_ROWS; ++row) blank_run(row, SCREEN_COLS + 1, cols_ - SCREEN_COLS);
    for (int row = SCREEN_ROWS + 1; row <= rows_; ++row) blank_run(row, 1, cols_);
}

std::string TerminalWriter::frame(const Console& con) {
    std::string out;
    if (cols_ < SCREEN_COLS || rows_ < SCREEN_ROWS) {
        if (too_small_shown_) return out;
        out = "\x1b[0m\x1b[?25l\x1b[2J\x1b[H";
        // One line: the short form where the long one would wrap.
        // The sign of the product where the character set has it.
        const std::string times = encoding_ == GlyphEncoding::utf8 ? "×" : encoding_ == GlyphEncoding::ascii ? "x" : "\xD7";
        std::string size = std::to_string(cols_) + times + std::to_string(rows_) + ").";
        std::string note = "VelMora braucht ein Terminal von mindestens 80" + times + "25 Zeichen (jetzt " + size;
        const int extra = static_cast<int>(2 * times.size()) - 2;  // bytes beyond one a character
        if (static_cast<int>(note.size()) - extra > cols_) note = "Mindestens 80" + times + "25 Zeichen (jetzt " + size;
        out += note;
        invalidate();
        too_small_shown_ = true;
        cursor_known_ = true;
        cursor_visible_ = false;
        return out;
    }

    const VideoState& video = con.video;
    bool wanted = con.cursor_shape != CURSOR_HIDDEN;
    int cursor_col = std::clamp(con.win_left + con.cur_x - 1, 1, SCREEN_COLS);
    int cursor_row = std::clamp(con.win_top + con.cur_y - 1, 1, SCREEN_ROWS);
    cursor_row_ = wanted ? cursor_row : 0;
    cursor_col_ = wanted ? cursor_col : 0;
    // What each code and attribute shows, worked out once a frame.
    char32_t glyph_of[256];
    for (int ch = 0; ch < 256; ++ch)
        glyph_of[ch] = video.glyph_loaded[ch] ? sent_look_[ch] : sent_plain_[ch];
    Style style_for[256];
    bool have_style[256] = {};
    changes_.clear();
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int col = 0; col < SCREEN_COLS; ++col) {
            const Cell& c = con.cells[row][col];
            if (!have_style[c.attr]) {
                style_for[c.attr] = style_of(video, c.attr);
                have_style[c.attr] = true;
            }
            const char32_t glyph = glyph_of[c.ch];
            if (!looks_same(t_.cells[row][col], row + 1, col + 1, glyph, style_for[c.attr]))
                changes_.push_back({row + 1, col + 1, glyph, style_for[c.attr]});
        }
    std::string cells = paint_shortest(changes_);

    if (cols_ > SCREEN_COLS || rows_ > SCREEN_ROWS) {
        Style border = border_style(video);
        if (!border_valid_ || !(border_ == border)) {
            paint_border(cells, border);
            border_ = border;
            border_valid_ = true;
        }
    }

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
        move_to(&out, cursor_row, cursor_col);
        if (!cursor_known_ || con.cursor_shape != cursor_shape_)
            out += con.cursor_shape == CURSOR_BLOCK ? "\x1b[2 q" : "\x1b[4 q";
        if (!cursor_known_ || !cursor_visible_) out += "\x1b[?25h";
        cursor_visible_ = true;
        cursor_shape_ = con.cursor_shape;
    }
    cursor_known_ = true;
    return out;
}
