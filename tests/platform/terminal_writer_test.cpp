#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/terminal/terminal_writer.h"
#include "support/term_emulator.h"
#include "support/terminal_check.h"

namespace {

int count(const std::string& s, const std::string& what) {
    int n = 0;
    for (std::size_t p = s.find(what); p != std::string::npos; p = s.find(what, p + 1)) ++n;
    return n;
}

// A console of its own with the cursor hidden, already shown once.
struct Shown {
    std::unique_ptr<Console> con = std::make_unique<Console>();
    TerminalWriter writer;
    explicit Shown(ColourMode mode = ColourMode::ansi16, int cols = 80, int rows = 25) : writer(mode) {
        con->cursor_shape = CURSOR_HIDDEN;
        writer.resize(cols, rows);
        writer.frame(*con);
    }
    void put(int col, int row, uint8_t ch, uint8_t attr = 0x07) { con->cells[row - 1][col - 1] = {ch, attr}; }
    std::string frame() { return writer.frame(*con); }
};

TEST(TerminalWriter, FirstFrameShowsEveryCellAndTheCursor) {
    auto con = std::make_unique<Console>();
    TerminalWriter w(ColourMode::ansi16);
    w.resize(80, 25);
    std::string expected = "\x1b[H\x1b[0;37;40m" + std::string(80, ' ');
    for (int row = 2; row <= 25; ++row) expected += "\r\n" + std::string(80, ' ');
    expected += "\x1b[H\x1b[4 q\x1b[?25h";
    EXPECT_EQ(w.frame(*con), expected);
    EXPECT_EQ(w.frame(*con), "") << "an unchanged console sends nothing";
}

TEST(TerminalWriter, ChangedCellsAsBytes) {
    struct Case {
        const char* what;
        std::function<void(Shown&)> change;
        std::string bytes;
    };
    // The frame before each case leaves the cursor after (80, 25), the
    // style 37 on 40.
    const std::vector<Case> cases = {
        {"one cell, new colour (DOS BGR to ANSI RGB)", [](Shown& s) { s.put(5, 3, 'A', 0x1E); },
         "\x1b[3;5H\x1b[93;44mA"},
        {"red and blue swap", [](Shown& s) { s.put(1, 1, 'r', 0x04); s.put(2, 1, 'b', 0x01); },
         "\x1b[H\x1b[31mr\x1b[34mb"},
        {"dark foregrounds 30..37, bright 90..97",
         [](Shown& s) { s.put(1, 1, 'c', 0x03); s.put(2, 1, 'w', 0x0F); s.put(3, 1, 'g', 0x08); },
         "\x1b[H\x1b[36mc\x1b[97mw\x1b[90mg"},
        {"only what differs from the style before", [](Shown& s) { s.put(1, 1, 'a', 0x1E); s.put(2, 1, 'b', 0x1F); },
         "\x1b[H\x1b[93;44ma\x1b[97mb"},
        {"background 40..47", [](Shown& s) { s.put(1, 1, ' ', 0x60); }, "\x1b[H\x1b[43m "},
        {"same attribute: no SGR", [](Shown& s) { s.put(1, 2, 'a'); s.put(2, 2, 'b'); }, "\x1b[2Hab"},
        {"a gap of three is written again", [](Shown& s) { s.put(1, 1, 'x'); s.put(5, 1, 'y'); }, "\x1b[Hx   y"},
        {"a gap of four is stepped over", [](Shown& s) { s.put(1, 1, 'x'); s.put(6, 1, 'y'); },
         "\x1b[Hx\x1b[4Cy"},
        {"a long gap", [](Shown& s) { s.put(1, 1, 'x'); s.put(70, 1, 'y'); }, "\x1b[Hx\x1b[68Cy"},
        {"the next row from its start", [](Shown& s) { s.put(5, 2, 'a'); s.put(1, 3, 'b'); s.put(3, 4, 'c'); },
         "\x1b[2;5Ha\r\nb\n\x1b[Cc"},
        {"down a column by line feeds", [](Shown& s) { s.put(10, 2, 'a'); s.put(10, 3, 'b'); s.put(10, 4, 'c'); },
         "\x1b[2;10Ha\n\bb\n\bc"},
        {"back along the row", [](Shown& s) { s.put(9, 2, 'a', 0x04); s.put(10, 2, 'b'); s.put(3, 2, 'c', 0x04); },
         "\x1b[2;3H\x1b[31mc\x1b[5Ca\x1b[37mb"},
        {"one style after the other when that is shorter",
         [](Shown& s) { s.put(1, 1, 'a', 0x04); s.put(2, 1, 'b', 0x01); s.put(3, 1, 'c', 0x04); s.put(4, 1, 'd', 0x01); },
         "\x1b[H\x1b[31ma c\b\b\x1b[34mb\x1b[Cd"},
        {"runs on two rows, the nearer first", [](Shown& s) { s.put(80, 1, 'x'); s.put(1, 25, 'y'); },
         "\ry\x1b[1;80Hx"},
        {"blink is SGR 5", [](Shown& s) { s.put(10, 2, 'x', 0x87); }, "\x1b[2;10H\x1b[5mx"},
        {"a blank shows no foreground and no blinking",
         [](Shown& s) { s.put(10, 2, ' ', 0x8F); s.put(11, 2, ' ', 0x01); }, ""},
        {"attribute only", [](Shown& s) { s.put(1, 1, ' ', 0x70); }, "\x1b[H\x1b[47m "},
        {"CP437 glyphs as UTF-8", [](Shown& s) { s.put(1, 1, 0xC4); s.put(2, 1, 0x84); s.put(3, 1, 0xDB); },
         "\x1b[H─ä█"},
        {"control codes are glyphs", [](Shown& s) { s.put(1, 1, 0x01); s.put(2, 1, 0x18); s.put(3, 1, 0x7F); },
         "\x1b[H☺↑⌂"},
        {"byte 0 is a blank", [](Shown& s) { s.put(1, 1, 'x'); s.frame(); s.put(1, 1, 0x00); }, "\b "},
        {"a change undone before the frame", [](Shown& s) { s.put(1, 1, 'x'); s.put(1, 1, ' '); }, ""},
    };
    for (const Case& c : cases) {
        Shown s;
        c.change(s);
        EXPECT_EQ(s.frame(), c.bytes) << c.what;
        EXPECT_EQ(s.frame(), "") << c.what << ": the frame after it";
    }
}

TEST(TerminalWriter, RedrawnGlyphsShowAsLookAlikes) {
    Shown s;
    const uint8_t day_cursor[] = {208, 209, 210, 214, 215, 211, 212, 213};
    for (int i = 0; i < 8; ++i) s.put(1 + i, 1, day_cursor[i]);
    s.put(10, 1, 226);
    s.put(11, 1, 229);
    s.put(12, 1, 222);
    EXPECT_EQ(s.frame(), "\x1b[H╨╤╥╓╫╙╘╒ Γσ▐") << "the ROM's glyphs while the program's are not loaded";
    for (const LookAlike& l : look_alike_table()) s.con->video.glyph_loaded[l.code] = true;
    // 222 looks the same either way and is not sent again.
    EXPECT_EQ(s.frame(), "\r▐█▌▐▌▐▇▌ ⡀⣤") << "loading them repaints the cells that use them";
    for (bool& loaded : s.con->video.glyph_loaded) loaded = false;
    s.con->video.glyph_loaded[209] = true;
    EXPECT_EQ(s.frame(), "\r╨\x1b[C╥╓╫╙╘╒ Γσ") << "one glyph loaded, one look-alike";
    EXPECT_EQ(shown_glyph(s.con->video, 'A'), U'A');
    EXPECT_EQ(shown_glyph(s.con->video, 0), U' ');
}

TEST(TerminalWriter, CursorFollowsTheConsole) {
    Shown s;
    Console& con = *s.con;
    con.win_left = 10;
    con.win_top = 5;
    con.cur_x = 3;
    con.cur_y = 2;
    con.cursor_shape = CURSOR_UNDERLINE;
    EXPECT_EQ(s.frame(), "\x1b[6;12H\x1b[4 q\x1b[?25h");
    con.cur_x = 4;
    EXPECT_EQ(s.frame(), "\x1b[C");
    con.cursor_shape = CURSOR_BLOCK;
    EXPECT_EQ(s.frame(), "\x1b[2 q");
    // Cells are written with the cursor out of sight, then it comes back.
    s.put(1, 1, 'x');
    EXPECT_EQ(s.frame(), "\x1b[?25l\x1b[Hx\x1b[6;13H\x1b[?25h");
    // The cursor takes the colour of the cell it stands on, blank or not.
    s.put(13, 6, ' ', 0x0E);
    EXPECT_EQ(s.frame(), "\x1b[?25l\x1b[93m \b\x1b[?25h");
    s.put(14, 6, ' ', 0x0C);
    EXPECT_EQ(s.frame(), "") << "a blank beside it shows no foreground";
    con.cursor_shape = CURSOR_HIDDEN;
    EXPECT_EQ(s.frame(), "\x1b[?25l");
    EXPECT_EQ(s.frame(), "");
}

TEST(TerminalWriter, TrueColourTakesTheColourRegisters) {
    Shown s(ColourMode::truecolor);
    s.put(1, 1, 'A', 0x1E);
    EXPECT_EQ(s.frame(), "\x1b[H\x1b[38;2;255;255;85;48;2;0;0;170mA");

    // Reprogramming a register repaints every cell that uses it, and only those.
    Shown t(ColourMode::truecolor);
    for (int col = 1; col <= 80; ++col) t.put(col, 4, ' ', 0x17);
    t.frame();
    t.con->video.dac[colour_register(1)] = {63, 32, 0};
    EXPECT_EQ(t.frame(), "\r\x1b[48;2;255;129;0m" + std::string(80, ' '));
}

TEST(TerminalWriter, Palette256TakesTheNearestEntry) {
    struct Case {
        int r, g, b, index;
    };
    for (Case c : std::vector<Case>{{0, 0, 0, 16},
                                    {255, 255, 255, 231},
                                    {128, 128, 128, 244},
                                    {170, 0, 0, 124},
                                    {0, 0, 170, 19},
                                    {255, 255, 85, 227},
                                    {8, 8, 8, 232},
                                    {85, 85, 85, 240}})
        EXPECT_EQ(nearest_256(c.r, c.g, c.b), c.index) << c.r << "," << c.g << "," << c.b;

    Shown s(ColourMode::palette256);
    s.put(1, 1, 'A', 0x1E);
    EXPECT_EQ(s.frame(), "\x1b[H\x1b[38;5;227;48;5;19mA");
}

TEST(TerminalWriter, SixteenColoursIgnoreTheRegisters) {
    Shown s;
    s.put(1, 1, 'A', 0x1E);
    s.frame();
    s.con->video.dac[colour_register(1)] = {63, 0, 0};
    EXPECT_EQ(s.frame(), "");
}

TEST(TerminalWriter, LargerTerminalGetsABorder) {
    struct Case {
        const char* what;
        ColourMode mode;
        int cols, rows;
        std::function<void(VideoState&)> set;
        TermColour border;
    };
    const std::vector<Case> cases = {
        {"16 colours: the colour number whose register holds it", ColourMode::ansi16, 100, 30,
         [](VideoState& v) { v.border_register = 1; }, {TermColour::ansi, 4}},
        {"16 colours: a mixed colour in register 240 as the nearest colour number", ColourMode::ansi16, 90, 27,
         [](VideoState& v) {
             v.dac[240] = {3, 35, 35};
             v.border_register = 240;
         },
         {TermColour::ansi, 6}},
        {"24 bit: the register's colour", ColourMode::truecolor, 81, 25,
         [](VideoState& v) {
             v.dac[240] = {1, 10, 33};
             v.border_register = 240;
         },
         {TermColour::rgb, 0x04288500}},
        {"256 colours: the nearest entry", ColourMode::palette256, 80, 26,
         [](VideoState& v) {
             v.dac[240] = {3, 35, 35};
             v.border_register = 240;
         },
         {TermColour::indexed, static_cast<uint32_t>(nearest_256(12, 141, 141))}},
    };
    for (const Case& c : cases) {
        Shown s(c.mode, c.cols, c.rows);
        TermEmulator term(c.cols, c.rows);
        s.writer.invalidate();
        term.feed(s.frame());
        TermColour border = c.border;
        if (border.kind == TermColour::rgb) border.value = 4 << 16 | 40 << 8 | 133;
        c.set(s.con->video);
        std::string f = s.frame();
        EXPECT_FALSE(f.empty()) << c.what;
        term.feed(f);
        EXPECT_EQ(s.frame(), "") << c.what;
        int wrong = 0;
        for (int row = 1; row <= c.rows; ++row)
            for (int col = 1; col <= c.cols; ++col)
                if ((row > 25 || col > 80) && !(term.at(col, row).bg == border && term.at(col, row).ch == U' ')) ++wrong;
        EXPECT_EQ(wrong, 0) << c.what;
        EXPECT_EQ(differences(term, *s.con, c.mode), "") << c.what;
    }
}

TEST(TerminalWriter, SmallTerminalShowsOneLineUntilLargeEnough) {
    Shown s(ColourMode::ansi16, 79, 25);
    s.writer.resize(79, 25);
    EXPECT_EQ(s.frame(),
              "\x1b[0m\x1b[?25l\x1b[2J\x1b[HVelMora braucht ein Terminal von mindestens 80×25 Zeichen (jetzt 79×25).");
    // Narrower than that line: the short form, so that it stays one line.
    s.writer.resize(60, 20);
    EXPECT_EQ(s.frame(), "\x1b[0m\x1b[?25l\x1b[2J\x1b[HMindestens 80×25 Zeichen (jetzt 60×20).");
    s.put(1, 1, 'x');
    EXPECT_EQ(s.frame(), "");
    s.writer.resize(80, 24);
    EXPECT_NE(s.frame().find("(jetzt 80×24)"), std::string::npos);
    s.writer.resize(80, 25);
    // Everything painted again, over whatever the note left.
    TermEmulator term(80, 25);
    term.feed("\x1b[0m\x1b[?25l\x1b[2J\x1b[HMindestens 80×25 Zeichen (jetzt 80×24).");
    std::string f = s.frame();
    term.feed(f);
    EXPECT_EQ(f.substr(0, 14), "\x1b[H\x1b[0;37;40mx");
    EXPECT_EQ(differences(term, *s.con, ColourMode::ansi16), "");
}

TEST(TerminalWriter, ResizeAndInvalidateRepaintEverything) {
    Shown s;
    s.writer.resize(80, 25);
    EXPECT_EQ(count(s.frame(), std::string(80, ' ')), 25);
    s.writer.invalidate();
    std::string f = s.frame();
    EXPECT_EQ(count(f, std::string(80, ' ')), 25);
    EXPECT_NE(f.find("\x1b[?25l"), std::string::npos) << "the cursor state is sent again";
}

// Frame after frame of random changes, fed into a terminal of the test's own:
// after every frame it shows what the console holds.
TEST(TerminalWriter, TheTerminalShowsTheConsoleAfterEveryFrame) {
    struct Case {
        ColourMode mode;
        int cols, rows;
    };
    for (Case c : std::vector<Case>{{ColourMode::ansi16, 80, 25},
                                    {ColourMode::palette256, 80, 25},
                                    {ColourMode::truecolor, 80, 25},
                                    {ColourMode::truecolor, 83, 27}}) {
        std::mt19937 rng(1996 + static_cast<int>(c.mode) * 7 + c.cols);
        auto pick = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
        auto con = std::make_unique<Console>();
        TerminalWriter writer(c.mode);
        writer.resize(c.cols, c.rows);
        TermEmulator term(c.cols, c.rows);
        // A few attributes, many blanks: as on the real screens, where runs
        // of one colour and blanks between words are the rule.
        const uint8_t attrs[] = {0x07, 0x1F, 0x17, 0x1E, 0x31, 0x3E, 0x70, 0x74, 0x4F, 0x9C, 0x2F};
        const uint8_t chars[] = {' ', ' ', ' ', 'a', 'Z', '7', 0x84, 0xC4, 0xDB, 0xD0, 0xE2, 0x02, 0xF9, 0x00, 0xFF};
        for (int frame = 0; frame < 150; ++frame) {
            int edits = pick(0, 3) == 0 ? pick(100, 600) : pick(1, 40);
            for (int e = 0; e < edits; ++e) {
                int row = pick(1, 25), col = pick(1, 80), len = pick(1, 12);
                uint8_t attr = attrs[pick(0, sizeof attrs - 1)];
                for (int k = 0; k < len && col + k <= 80; ++k)
                    con->cells[row - 1][col + k - 1] = {chars[pick(0, sizeof chars - 1)], attr};
            }
            if (pick(0, 9) == 0) con->video.glyph_loaded[chars[pick(0, sizeof chars - 1)]] ^= true;
            if (pick(0, 9) == 0)
                con->video.dac[colour_register(pick(0, 7))] = {static_cast<uint8_t>(pick(0, 63)),
                                                               static_cast<uint8_t>(pick(0, 63)),
                                                               static_cast<uint8_t>(pick(0, 63))};
            if (pick(0, 4) == 0) {
                con->cursor_shape = static_cast<CursorShape>(pick(0, 2));
                con->cur_x = pick(1, 80);
                con->cur_y = pick(1, 25);
            }
            term.feed(writer.frame(*con));
            ASSERT_EQ(differences(term, *con, c.mode), "") << "frame " << frame << ", mode " << static_cast<int>(c.mode);
            if (con->cursor_shape != CURSOR_HIDDEN) {
                ASSERT_TRUE(term.cursor_visible()) << frame;
                ASSERT_EQ(term.cursor_col(), con->cur_x) << frame;
                ASSERT_EQ(term.cursor_row(), con->cur_y) << frame;
            } else {
                ASSERT_FALSE(term.cursor_visible()) << frame;
            }
        }
    }
}

TEST(TerminalWriter, ColourModeFromTheEnvironment) {
    struct Case {
        const char *velmora, *colorterm, *term;
        ColourMode mode;
    };
    for (Case c : std::vector<Case>{
             {nullptr, "truecolor", "xterm", ColourMode::truecolor},
             {nullptr, "24bit", "xterm", ColourMode::truecolor},
             {nullptr, nullptr, "xterm-256color", ColourMode::palette256},
             {nullptr, nullptr, "tmux-256color", ColourMode::palette256},
             {nullptr, "truecolor", "xterm-256color", ColourMode::truecolor},
             {nullptr, nullptr, "xterm", ColourMode::ansi16},
             {nullptr, nullptr, "linux", ColourMode::ansi16},
             {nullptr, nullptr, nullptr, ColourMode::ansi16},
             {"16", "truecolor", "xterm-256color", ColourMode::ansi16},
             {"256", nullptr, "linux", ColourMode::palette256},
             {"24bit", nullptr, "xterm", ColourMode::truecolor},
             {"bogus", nullptr, "xterm-256color", ColourMode::palette256},
         })
        EXPECT_EQ(colour_mode_from(c.velmora, c.colorterm, c.term), c.mode)
            << (c.velmora ? c.velmora : "-") << " " << (c.colorterm ? c.colorterm : "-") << " "
            << (c.term ? c.term : "-");
}

}  // namespace
