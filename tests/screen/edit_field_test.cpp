#include "screen/edit_field.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include "platform/cp437.h"
#include "screen/fed_platform.h"
#include "settings/settings.h"
#include "support/fixtures.h"

namespace {

// The field runs in the window (21, 10)-(60, 14): 40 columns, last row 5.
// Its first cell is window (3, 2): the margin at screen column 23, the text
// from column 24 on row 11.
constexpr int WIN_LEFT = 21, WIN_TOP = 10, WIN_RIGHT = 60, WIN_BOTTOM = 14;
constexpr int X0 = 3, Y0 = 2;
constexpr int TEXT_COL = WIN_LEFT + X0;  // screen column of text index 0
constexpr int ROW = WIN_TOP + Y0 - 1;    // screen row 11
constexpr uint8_t CALLER_ATTR = 0x1E;

struct Outcome {
    int result;
    std::string text;
};

class EditFieldTest : public ::testing::Test {
protected:
    FedPlatform fed;
    void SetUp() override {
        set_platform(&fed);
        input = InputEvent{};
        console().reset();
        settings = first_settings_block();
    }

    // Runs the field on a buffer of exactly length + 1 bytes, so that any
    // access outside it is caught.
    Outcome run(const std::string& initial, int length, char kind, const std::vector<Fed>& events) {
        fed.feed(events);
        fed.seen.clear();
        fed.waits.clear();
        std::unique_ptr<char[]> buffer(new char[length + 1]);
        std::memset(buffer.get(), 'Z', length + 1);
        std::memcpy(buffer.get(), initial.c_str(), initial.size() + 1);
        set_window(WIN_LEFT, WIN_TOP, WIN_RIGHT, WIN_BOTTOM);
        set_attribute(CALLER_ATTR);
        go_to(X0, Y0);
        int result = edit_field(buffer.get(), static_cast<int16_t>(length), kind);
        EXPECT_TRUE(fed.events.empty()) << "input left over";
        return {result, std::string(buffer.get())};
    }
};

const Fed ENTER = key(13), ESC = key(27), BACKSPACE = key(8), TAB = key(9);
const Fed HOME = ext(71), END = ext(79), LEFT = ext(75), RIGHT = ext(77), INS = ext(82), DEL = ext(83);

std::vector<Fed> then(std::vector<Fed> a, const std::vector<Fed>& b) {
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

TEST_F(EditFieldTest, KeysEditTheText) {
    struct Case {
        const char* name;
        std::string initial;
        int length;
        char kind;
        std::vector<Fed> events;
        std::string expected;
    } cases[] = {
        {"append", "abc", 10, 'a', {key('x'), ENTER}, "abcx"},
        {"home inserts at the start", "abc", 10, 'a', {HOME, key('x'), ENTER}, "xabc"},
        {"left twice", "abc", 10, 'a', {LEFT, LEFT, key('x'), ENTER}, "axbc"},
        {"left stops at the start", "ab", 10, 'a', {LEFT, LEFT, LEFT, key('x'), ENTER}, "xab"},
        {"end after home", "abc", 10, 'a', {HOME, END, key('x'), ENTER}, "abcx"},
        {"ins overwrites", "abc", 10, 'a', {INS, HOME, key('x'), key('y'), ENTER}, "xyc"},
        {"ins twice is insert again", "abc", 10, 'a', {INS, INS, HOME, key('x'), ENTER}, "xabc"},
        {"overwrite extends at the end", "ab", 5, 'a', {INS, key('x'), key('y'), ENTER}, "abxy"},
        {"del under the cursor", "abc", 10, 'a', {HOME, RIGHT, DEL, ENTER}, "ac"},
        {"del at the end does nothing", "abc", 10, 'a', {DEL, ENTER}, "abc"},
        {"backspace before the cursor", "abc", 10, 'a', {LEFT, BACKSPACE, ENTER}, "ac"},
        {"backspace at the start does nothing", "abc", 10, 'a', {HOME, BACKSPACE, ENTER}, "abc"},
        {"right behind the end pads", "abc", 10, 'a', {RIGHT, RIGHT, key('x'), ENTER}, "abc  x"},
        {"padding alone is dropped at the end", "abc", 10, 'a', {RIGHT, RIGHT, ENTER}, "abc"},
        {"a typed blank behind the cursor stays", "ab", 10, 'a', {key(' '), key('c'), ENTER}, "ab c"},
        {"trailing blanks of the initial text go", "ab  ", 10, 'a', {ENTER}, "ab"},
        {"full field in insert mode", "abcde", 5, 'a', {key('x'), HOME, key('y'), ENTER}, "abcde"},
        {"overwrite at the end of a full field", "abcde", 5, 'a', {INS, key('x'), ENTER}, "abcde"},
        {"overwrite inside a full field", "abcde", 5, 'a', {INS, HOME, key('x'), ENTER}, "xbcde"},
        {"umlaut and section sign in kind a", "", 10, 'a', {key(132), key(21), ENTER}, "\x84\x15"},
        {"control codes refused in kind a", "", 10, 'a', {TAB, key(1), key(31), key('q'), ENTER}, "q"},
        {"other extended keys do nothing", "ab", 10, 'a', {ext(72), ext(59), key('c'), ENTER}, "abc"},
        {"kind d takes a date", "", 10, 'd', then(typed("12.3.1997"), {ENTER}), "12.3.1997"},
        {"kind d refuses letters and signs", "", 10, 'd',
         {key('a'), key('-'), key('/'), key(132), key(' '), key('1'), key('.'), ENTER}, "1."},
    };
    for (const Case& c : cases) {
        Outcome o = run(c.initial, c.length, c.kind, c.events);
        EXPECT_EQ(o.result, 1) << c.name;
        EXPECT_EQ(o.text, c.expected) << c.name;
    }
}

TEST_F(EditFieldTest, CancelEmptiesTheBuffer) {
    Outcome by_key = run("abc", 10, 'a', {key('x'), ESC});
    EXPECT_EQ(by_key.result, 0);
    EXPECT_EQ(by_key.text, "");
    // Abbrechen spans window columns 2..14 of the last row.
    for (int col : {WIN_LEFT + 1, WIN_LEFT + 13}) {
        Outcome by_click = run("abc", 10, 'a', {click(col, WIN_BOTTOM)});
        EXPECT_EQ(by_click.result, 0) << col;
        EXPECT_EQ(by_click.text, "") << col;
    }
}

TEST_F(EditFieldTest, OkButtonAcceptsAndOtherButtonRowClicksDoNothing) {
    // OK spans window columns W - 6 .. W - 1 = 34..39, screen 54..59.
    Outcome o = run("abc", 10, 'a', {click(WIN_LEFT + 14, WIN_BOTTOM), click(WIN_RIGHT, WIN_BOTTOM), key('d'),
                                     click(WIN_LEFT + 33, WIN_BOTTOM)});
    EXPECT_EQ(o.result, 1);
    EXPECT_EQ(o.text, "abcd");
    Outcome right_end = run("", 10, 'a', {click(WIN_LEFT + 38, WIN_BOTTOM)});
    EXPECT_EQ(right_end.result, 1);
    // Clicks on other rows of the window are ignored.
    Outcome elsewhere = run("ab", 10, 'a', {click(TEXT_COL, ROW + 1), click(TEXT_COL, WIN_TOP), ENTER});
    EXPECT_EQ(elsewhere.text, "ab");
    EXPECT_EQ(fed.seen[1].cur_x, X0 + 3);  // the cursor stayed behind the text
}

TEST_F(EditFieldTest, DrawsButtonsAndFieldAndRestoresTheCallersState) {
    run("abc", 8, 'a', {ENTER});
    EXPECT_EQ(screen_bytes(WIN_LEFT + 1, WIN_BOTTOM, 13), "Esc∙Abbrechen"_cp);
    EXPECT_EQ(cell_at(WIN_LEFT + 1, WIN_BOTTOM).attr, settings.slot[SLOT_HOTKEY]);
    EXPECT_EQ(cell_at(WIN_LEFT + 4, WIN_BOTTOM).attr, settings.slot[SLOT_MOUSEFIELD]);
    EXPECT_EQ(screen_bytes(WIN_LEFT + 33, WIN_BOTTOM, 6), "╞─┘ OK"_cp);
    EXPECT_EQ(cell_at(WIN_LEFT + 35, WIN_BOTTOM).attr, settings.slot[SLOT_HOTKEY]);
    EXPECT_EQ(cell_at(WIN_LEFT + 36, WIN_BOTTOM).attr, settings.slot[SLOT_MOUSEFIELD]);
    // Margin, eight text cells and the end cell, all in the editor colour.
    EXPECT_EQ(screen_bytes(TEXT_COL - 1, ROW, 11), " abc       ");
    for (int col = TEXT_COL - 1; col <= TEXT_COL + 8; ++col)
        EXPECT_EQ(cell_at(col, ROW).attr, settings.slot[SLOT_EDITOR]) << col;
    EXPECT_NE(cell_at(TEXT_COL + 9, ROW).attr, settings.slot[SLOT_EDITOR]);
    EXPECT_EQ(text_window(), (TextWindow{WIN_LEFT, WIN_TOP, WIN_RIGHT, WIN_BOTTOM}));
    const TextInfo t = get_text_info();
    EXPECT_EQ(t.cur_x, X0);
    EXPECT_EQ(t.cur_y, Y0);
    EXPECT_EQ(t.attribute, CALLER_ATTR);
    EXPECT_EQ(console().cursor_shape, CURSOR_HIDDEN);
    // While waiting the cursor stood behind the text, as an underline.
    ASSERT_EQ(fed.seen.size(), 1u);
    EXPECT_EQ(fed.seen[0].shape, CURSOR_UNDERLINE);
    EXPECT_EQ(fed.seen[0].cur_x, X0 + 4);
    EXPECT_EQ(fed.seen[0].cur_y, Y0);
}

TEST_F(EditFieldTest, ClickPositionsAndPadsBehindTheText) {
    // Text index 5 of "abc": two blanks of padding, then the typed x.
    Outcome o = run("abc", 8, 'a', {click(TEXT_COL + 5, ROW), key('x'), ENTER});
    EXPECT_EQ(o.text, "abc  x");
    EXPECT_EQ(fed.seen[1].cur_x, X0 + 6);
    EXPECT_EQ(fed.seen[1].shape, CURSOR_UNDERLINE);
    EXPECT_EQ(screen_bytes(TEXT_COL - 1, ROW, 10), " abc  x   ");

    // The margin is index 0, the end cell index L; beside the field nothing moves.
    Outcome margin = run("abc", 8, 'a', {click(TEXT_COL - 1, ROW), key('x'), ENTER});
    EXPECT_EQ(margin.text, "xabc");
    Outcome end_cell = run("abc", 8, 'a', {click(TEXT_COL + 8, ROW), key('x'), ENTER});
    EXPECT_EQ(end_cell.text, "abc");  // x does not fit the padded field; the padding goes
    Outcome beside = run("abc", 8, 'a', {HOME, click(TEXT_COL + 12, ROW), key('x'), ENTER});
    EXPECT_EQ(beside.text, "xabc");

    // Moving back before the padding drops it again.
    Outcome back = run("abc", 8, 'a', {click(TEXT_COL + 5, ROW), LEFT, LEFT, ENTER});
    EXPECT_EQ(back.text, "abc");
}

TEST_F(EditFieldTest, SecondClickOnTheCursorCellOverwrites) {
    Outcome o = run("abcd", 10, 'a',
                    {click(TEXT_COL + 1, ROW), click(TEXT_COL + 1, ROW), key('x'), RIGHT, key('y'), ENTER});
    EXPECT_EQ(o.text, "axcyd");
    ASSERT_EQ(fed.seen.size(), 6u);
    EXPECT_EQ(fed.seen[1].shape, CURSOR_UNDERLINE);  // after the first click
    EXPECT_EQ(fed.seen[2].shape, CURSOR_BLOCK);      // after the second
    EXPECT_EQ(fed.seen[2].cur_x, X0 + 2);
    EXPECT_EQ(fed.seen[3].shape, CURSOR_BLOCK);      // typing keeps overwrite
    EXPECT_EQ(fed.seen[4].shape, CURSOR_UNDERLINE);  // an arrow returns to insert

    // Ins shows the block, a click elsewhere returns to insert.
    Outcome ins = run("abcd", 10, 'a', {INS, click(TEXT_COL, ROW), key('x'), ENTER});
    EXPECT_EQ(ins.text, "xabcd");
    EXPECT_EQ(fed.seen.back().shape, CURSOR_UNDERLINE);
    EXPECT_EQ(fed.seen[fed.seen.size() - 3].shape, CURSOR_BLOCK);
}

TEST_F(EditFieldTest, ClicksOutsideTheTextClampAndKeepTheMode) {
    // A click on the margin lands on index 0; with the cursor already there it
    // is the second click and switches to overwrite. A click beside the field
    // leaves the mode alone.
    Outcome o = run("abc", 8, 'a',
                    {HOME, click(TEXT_COL - 1, ROW), key('x'), click(TEXT_COL + 12, ROW), key('y'), ENTER});
    EXPECT_EQ(o.text, "xyc");
    ASSERT_EQ(fed.seen.size(), 6u);
    EXPECT_EQ(fed.seen[2].shape, CURSOR_BLOCK);
    EXPECT_EQ(fed.seen[2].cur_x, X0 + 1);
    EXPECT_EQ(fed.seen[4].shape, CURSOR_BLOCK);
    EXPECT_EQ(fed.seen[4].cur_x, X0 + 2);

    // Home drops the padding behind the text again; End then stands right
    // behind it.
    Outcome home = run("abc", 8, 'a', {click(TEXT_COL + 6, ROW), HOME, END, key('x'), ENTER});
    EXPECT_EQ(home.text, "abcx");
    EXPECT_EQ(fed.seen[2].cur_x, X0 + 1);
    EXPECT_EQ(fed.seen[3].cur_x, X0 + 4);
}

TEST_F(EditFieldTest, FullFieldFlashesTheEndCell) {
    fed.watch_col = TEXT_COL + 5;
    fed.watch_row = ROW;
    Outcome o = run("abcde", 5, 'a', {key('x'), ENTER});
    EXPECT_EQ(o.text, "abcde");
    ASSERT_EQ(fed.waits.size(), 1u);
    EXPECT_EQ(fed.waits[0].ms, 50);
    EXPECT_EQ(fed.waits[0].end_cell.ch, 219);
    EXPECT_EQ(fed.waits[0].shape, CURSOR_HIDDEN);
    EXPECT_EQ(cell_at(TEXT_COL + 5, ROW).ch, ' ');  // gone again after the redisplay

    // Overwrite at the end of a full field: nothing at all.
    fed.waits.clear();
    run("abcde", 5, 'a', {INS, key('x'), ENTER});
    EXPECT_TRUE(fed.waits.empty());
}

TEST_F(EditFieldTest, StaysInsideTheCallersBuffer) {
    // An initial text longer than the field shows as far as the field
    // reaches; left as it was it comes back whole, edited it is cut to the
    // field, and given up it is gone.
    struct Case {
        std::vector<Fed> keys;
        int result;
        const char* text;
    } cases[] = {
        {{ENTER}, 1, "abcdefghij"},
        {{HOME, RIGHT, LEFT, key('x'), ENTER}, 1, "abcdefghij"},  // typing into the full field changes nothing
        {{BACKSPACE, ENTER}, 1, "abcd"},
        {{INS, HOME, key('x'), ENTER}, 1, "xbcde"},
        {{ESC}, 0, ""},
    };
    for (const Case& c : cases) {
        fed.seen.clear();
        fed.feed(c.keys);
        char buffer[16] = "abcdefghij";
        set_window(WIN_LEFT, WIN_TOP, WIN_RIGHT, WIN_BOTTOM);
        go_to(X0, Y0);
        EXPECT_EQ(edit_field(buffer, 5, 'a'), c.result) << c.text;
        EXPECT_STREQ(buffer, c.text);
        EXPECT_EQ(std::string(buffer + std::strlen(buffer), buffer + sizeof buffer), std::string(sizeof buffer - std::strlen(buffer), '\0'))
            << c.text << ": nothing behind the text";
        ASSERT_FALSE(fed.seen.empty());
        EXPECT_EQ(fed.seen[0].bytes(TEXT_COL, ROW, 6), "abcde ") << c.text;
    }
    // Padding up to the end cell and a full text in an exact buffer
    // (checked by the address sanitizer).
    Outcome o = run("", 4, 'a', {click(TEXT_COL + 4, ROW), LEFT, key('x'), RIGHT, RIGHT, INS, key('y'), ENTER});
    EXPECT_EQ(o.text, "   x");
}

}  // namespace
