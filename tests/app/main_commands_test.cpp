// Which rows of the main screen's table take an event, in the order they
// act: the table's order is the precedence.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/main_screen.h"
#include "state/calendar_state.h"

namespace {

InputEvent key_event(int byte) {
    InputEvent e{};
    e.event_kind = 2;
    e.raw_key = static_cast<int16_t>(byte);
    e.key = static_cast<int16_t>(byte >= 'A' && byte <= 'Z' ? byte | 0x20 : byte);
    return e;
}

InputEvent extended_event(int scan) {
    InputEvent e = key_event(0);
    e.ext_key = static_cast<int16_t>(scan);
    return e;
}

InputEvent click_event(int col, int row) {
    InputEvent e{};
    e.event_kind = 1;
    e.key = -1;
    e.raw_key = -1;
    e.mouse_col = static_cast<int16_t>(col);
    e.mouse_row = static_cast<int16_t>(row);
    return e;
}

std::vector<std::string> acting_rows(const InputEvent& event) {
    input = event;
    std::vector<std::string> names;
    std::size_t at = 0;
    while (const MainCommand* c = next_main_command(at)) {
        names.push_back(c->name);
        if (!c->passes_on) break;
    }
    return names;
}

using Names = std::vector<std::string>;

struct Case {
    const char* what;
    InputEvent event;
    Names rows;
};

// The sheet of a day with three lines at column 47, row 5: its lines on rows
// 8 and 9, its buttons on row 10.
void show_sheet_state(int16_t mode, bool moving) {
    cal.sheet_x = 47;
    cal.sheet_y = 5;
    cal.sheet_lines.line_count = 3;
    cal.sheet_mode = mode;
    cal.move_pending = moving ? 1 : 0;
}

void check(const Case& c) { EXPECT_EQ(acting_rows(c.event), c.rows) << c.what; }

TEST(MainCommands, KeysAndClicksOfTheMainScreen) {
    const Case cases[] = {
        {"b", key_event('b'), {"exit"}},
        {"B", key_event('B'), {"exit"}},
        {"Ctrl+C", key_event(3), {"exit: Ctrl+C"}},
        {"Alt+Z", extended_event(SCAN_ALT_Z), {"exit: Alt+Z"}},
        {"click on Beenden", click_event(5, 25), {"exit"}},
        {"d", key_event('d'), {"date"}},
        {"Ctrl+F7, the code of d", extended_event(100), {"cursor keys"}},
        {"click on Datum", click_event(15, 25), {"date"}},
        {"s", key_event('s'), {"search"}},
        {"j", key_event('j'), {"year"}},
        {"click on the panel's year", click_event(35, 2), {"year: the panel's year"}},
        {"y", key_event('y'), {"year: the other overview"}},
        {"o", key_event('o'), {"options"}},
        {"r", key_event('r'), {"colours"}},
        {"F1", extended_event(SCAN_F1), {"help"}},
        {"u", key_event('u'), {"help off"}},
        {"click on Aus", click_event(77, 25), {"help off"}},
        {"h", key_event('h'), {"today"}},
        {"click into the header", click_event(60, 3), {"today"}},
        {"n", key_event('n'), {"add: note"}},
        {"click on [L]", click_event(47 + 7, 10), {"add: long-term"}},
        {"g", key_event('g'), {"add: birthday"}},
        {"e", key_event('e'), {"edit"}},
        {"click on a sheet line", click_event(50, 9), {"edit"}},
        {"click below the buttons", click_event(50, 11), {}},
        {"t", key_event('t'), {"todo"}},
        {"Ctrl+Right, the code of t", extended_event(SCAN_CTRL_RIGHT), {"cursor keys"}},
        {"click on Todo", click_event(39, 25), {"todo"}},
        {"Down", extended_event(SCAN_DOWN), {"cursor keys"}},
        {"click on a day", click_event(10, 7), {"cursor click"}},
        {"click on the title row", click_event(33, 2), {"cursor click"}},
        // The header's middle row is also the panel's title row: the cursor
        // looks at the click first, then the header acts.
        {"click on the header's middle row", click_event(60, 2), {"cursor click", "today"}},
        {"x", key_event('x'), {}},
    };
    show_sheet_state(SHEET_NOTES, false);
    for (const Case& c : cases) check(c);
}

TEST(MainCommands, TheTodoListOffersOnlyItsOwnButton) {
    const Case cases[] = {
        {"a", key_event('a'), {"add: task"}},
        {"click on [A]", click_event(47 + 3, 10), {"add: task"}},
        {"n", key_event('n'), {}},
        {"t", key_event('t'), {"todo"}},
    };
    show_sheet_state(SHEET_TODO, false);
    for (const Case& c : cases) check(c);
}

TEST(MainCommands, WhileANoteIsMovedOnlyThePromptAndTheCursorAct) {
    const Case cases[] = {
        {"Enter", key_event(13), {"move: OK"}},
        {"click on OK", click_event(72, 3), {"move: OK"}},
        {"Esc", key_event(27), {"move: back"}},
        {"click on Zurück", click_event(46, 3), {"move: back"}},
        {"d", key_event('d'), {"move: nothing else"}},
        {"Ctrl+C", key_event(3), {"move: nothing else"}},
        {"Down", extended_event(SCAN_DOWN), {"cursor keys", "move: nothing else"}},
        {"click on a day", click_event(10, 7), {"cursor click", "move: nothing else"}},
        {"click on Beenden", click_event(5, 25), {"move: nothing else"}},
    };
    show_sheet_state(SHEET_NOTES, true);
    for (const Case& c : cases) check(c);
    show_sheet_state(SHEET_NOTES, false);
}

}  // namespace
