#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/terminal/terminal_writer.h"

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
    std::string expected;
    for (int row = 1; row <= 25; ++row) {
        expected += "\x1b[" + std::to_string(row) + ";1H";
        if (row == 1) expected += "\x1b[0;37;40m";
        expected += std::string(80, ' ');
    }
    expected += "\x1b[1;1H\x1b[4 q\x1b[?25h";
    EXPECT_EQ(w.frame(*con), expected);
    EXPECT_EQ(w.frame(*con), "") << "an unchanged console sends nothing";
}

TEST(TerminalWriter, ChangedCellsAsBytes) {
    struct Case {
        const char* what;
        std::function<void(Shown&)> change;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"one cell, new colour (DOS BGR to ANSI RGB)", [](Shown& s) { s.put(5, 3, 'A', 0x1E); },
         "\x1b[3;5H\x1b[0;93;44mA"},
        {"red and blue swap", [](Shown& s) { s.put(1, 1, 'r', 0x04); s.put(2, 1, 'b', 0x01); },
         "\x1b[1;1H\x1b[0;31;40mr\x1b[0;34;40mb"},
        {"dark foregrounds 30..37, bright 90..97",
         [](Shown& s) { s.put(1, 1, 'c', 0x03); s.put(2, 1, 'w', 0x0F); s.put(3, 1, 'g', 0x08); },
         "\x1b[1;1H\x1b[0;36;40mc\x1b[0;97;40mw\x1b[0;90;40mg"},
        {"background 40..47", [](Shown& s) { s.put(1, 1, ' ', 0x60); }, "\x1b[1;1H\x1b[0;30;43m "},
        {"same attribute: no SGR", [](Shown& s) { s.put(1, 2, 'a'); s.put(2, 2, 'b'); }, "\x1b[2;1Hab"},
        {"gap of four joined", [](Shown& s) { s.put(1, 1, 'x'); s.put(6, 1, 'y'); }, "\x1b[1;1Hx    y"},
        {"gap of five: two runs", [](Shown& s) { s.put(1, 1, 'x'); s.put(7, 1, 'y'); },
         "\x1b[1;1Hx\x1b[1;7Hy"},
        {"runs on two rows", [](Shown& s) { s.put(80, 1, 'x'); s.put(1, 25, 'y'); },
         "\x1b[1;80Hx\x1b[25;1Hy"},
        {"blink is SGR 5", [](Shown& s) { s.put(10, 2, ' ', 0x87); }, "\x1b[2;10H\x1b[0;5;37;40m "},
        {"attribute only", [](Shown& s) { s.put(1, 1, ' ', 0x70); }, "\x1b[1;1H\x1b[0;30;47m "},
        {"CP437 glyphs as UTF-8", [](Shown& s) { s.put(1, 1, 0xC4); s.put(2, 1, 0x84); s.put(3, 1, 0xDB); },
         "\x1b[1;1H─ä█"},
        {"control codes are glyphs", [](Shown& s) { s.put(1, 1, 0x01); s.put(2, 1, 0x18); s.put(3, 1, 0x7F); },
         "\x1b[1;1H☺↑⌂"},
        {"byte 0 is a blank", [](Shown& s) { s.put(1, 1, 'x'); s.frame(); s.put(1, 1, 0x00); }, "\x1b[1;1H "},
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
    EXPECT_EQ(s.frame(), "\x1b[1;1H╨╤╥╓╫╙╘╒ Γσ▐") << "the ROM's glyphs while the program's are not loaded";
    s.con->video.custom_glyphs = true;
    EXPECT_EQ(s.frame(), "\x1b[1;1H┏━┓┃┃┗━┛ ⡀⣤▕") << "loading them repaints the cells that use them";
    s.con->video.custom_glyphs = false;
    s.con->video.glyph_loaded[209] = true;
    EXPECT_EQ(s.frame(), "\x1b[1;1H╨━╥╓╫╙╘╒ Γσ▐");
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
    EXPECT_EQ(s.frame(), "\x1b[6;13H");
    con.cursor_shape = CURSOR_BLOCK;
    EXPECT_EQ(s.frame(), "\x1b[2 q");
    // Cells are written with the cursor out of sight, then it comes back.
    s.put(1, 1, 'x');
    EXPECT_EQ(s.frame(), "\x1b[?25l\x1b[1;1Hx\x1b[6;13H\x1b[?25h");
    con.cursor_shape = CURSOR_HIDDEN;
    EXPECT_EQ(s.frame(), "\x1b[?25l");
    EXPECT_EQ(s.frame(), "");
}

TEST(TerminalWriter, TrueColourTakesTheColourRegisters) {
    Shown s(ColourMode::truecolor);
    s.put(1, 1, 'A', 0x1E);
    EXPECT_EQ(s.frame(), "\x1b[1;1H\x1b[0;38;2;255;255;85;48;2;0;0;170mA");

    // Reprogramming a register repaints every cell that uses it, and only those.
    Shown t(ColourMode::truecolor);
    for (int col = 1; col <= 80; ++col) t.put(col, 4, ' ', 0x17);
    t.frame();
    t.con->video.dac[colour_register(1)] = {63, 32, 0};
    std::string f = t.frame();
    EXPECT_EQ(f, "\x1b[4;1H\x1b[0;38;2;170;170;170;48;2;255;129;0m" + std::string(80, ' '));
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
    EXPECT_EQ(s.frame(), "\x1b[1;1H\x1b[0;38;5;227;48;5;19mA");
}

TEST(TerminalWriter, SixteenColoursIgnoreTheRegisters) {
    Shown s;
    s.put(1, 1, 'A', 0x1E);
    s.frame();
    s.con->video.dac[colour_register(1)] = {63, 0, 0};
    EXPECT_EQ(s.frame(), "");
}

TEST(TerminalWriter, LargerTerminalGetsABorder) {
    Shown s(ColourMode::ansi16, 100, 30);
    // The first frame painted the border; now give it another colour.
    s.con->video.border_register = 1;
    std::string expected = "\x1b[0;37;44m";
    for (int row = 1; row <= 25; ++row) expected += "\x1b[" + std::to_string(row) + ";81H" + std::string(20, ' ');
    for (int row = 26; row <= 30; ++row) expected += "\x1b[" + std::to_string(row) + ";1H" + std::string(100, ' ');
    EXPECT_EQ(s.frame(), expected);
    EXPECT_EQ(s.frame(), "");

    Shown t(ColourMode::truecolor, 81, 25);
    t.con->video.dac[0] = {0, 0, 63};
    std::string f = t.frame();
    EXPECT_EQ(count(f, "48;2;0;0;255m"), 2) << "the cells with background 0 and the border";
    EXPECT_EQ(count(f, ";81H "), 25);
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
    std::string f = s.frame();
    EXPECT_EQ(count(f, ";1H"), 25) << "everything painted again";
    EXPECT_EQ(f.substr(0, 17), "\x1b[1;1H\x1b[0;37;40mx");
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
