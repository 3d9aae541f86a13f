#include "app/main_screen.h"

#include "app/clock_header.h"
#include "platform/console.h"
#include "platform/platform.h"
#include "settings/settings.h"
#include "sheet/day_sheet.h"
#include "sheet/entry_editor.h"
#include "sheet/new_entry.h"
#include "state/calendar_state.h"
#include "state/selection.h"
#include "views/alt_year_overview.h"
#include "views/day_cursor.h"
#include "views/month_panel.h"
#include "views/year_overview.h"

namespace {

int clock_result = 0;
int waited_month = 0, waited_year = 0;

bool moving() { return cal.move_pending == 1; }
bool month_left() { return cal.sel_month != waited_month || cal.sel_year != waited_year; }

bool anywhere(int, int) { return true; }

template <MenuItem item>
bool on_menu(int col, int row) {
    const ClickSpan span = menu_click_span(item);
    return row == MENU_ROW && col >= span.from && col <= span.to;
}
template <MenuItem item>
Next run_menu() {
    return menu_bar[item].action();
}

template <MoveButton button>
bool on_move_button(int col, int row) {
    return move_button_area(button).contains(col, row);
}

bool on_year_digits(int col, int row) { return PANEL_YEAR_DIGITS.contains(col, row); }
bool on_header(int col, int row) { return HEADER_AREA.contains(col, row); }
bool on_help_off(int col, int row) { return row == MENU_ROW && col >= HELP_OFF_SPAN.from && col <= HELP_OFF_SPAN.to; }
bool on_sheet_text(int col, int row) { return sheet_text_area().contains(col, row); }

bool day_buttons_shown() { return cal.sheet_mode < SHEET_TODO; }
bool todo_buttons_shown() { return cal.sheet_mode == SHEET_TODO; }

template <bool todo, std::size_t i>
bool on_sheet_button(int col, int row) {
    return sheet_button_area(sheet_buttons(todo), i).contains(col, row);
}
template <bool todo, std::size_t i>
Next add_entry() {
    cal.sheet_mode = sheet_buttons(todo)[i].mode;
    return new_entry() ? Next::panel_redraw : Next::tail;
}

Next move_here() {
    new_entry();
    return Next::panel_redraw;
}

Next move_back() {
    select_date(cal.move_from_day, cal.move_from_month, cal.move_from_year);
    show_sheet(0);
    new_entry();
    return Next::panel_redraw;
}

Next cursor_key() {
    move_day_cursor(input.ext_key);
    return Next::tail;
}

Next cursor_click() {
    move_day_cursor(-1);
    return Next::tail;
}

// While a note is being moved only the cursor and the prompt act.
Next moving_on() { return month_left() ? Next::panel_redraw : Next::wait; }

Next other_year_overview() {
    if (settings.opt_alt_year_view)
        year_overview();
    else
        alt_year_overview(input.key);
    return Next::full_redraw;
}

Next help_off() {
    go_to(INDICATOR_COLUMN, MENU_ROW);
    set_attribute(settings.slot[SLOT_BARS]);
    clear_to_eol();
    cal.context_help = 0;
    return Next::wait;
}

Next today() {
    move_day_cursor(-2);
    return Next::tail;
}

Next edit() {
    int changed = edit_entries(input.key);
    return changed && cal.sheet_mode < SHEET_TODO ? Next::panel_redraw : Next::tail;
}

void month_scroll() {
    // The panel slides up before the following month is drawn at the top.
    for (int n = 22; n >= 6; --n) {
        platform().wait_ms(n);
        set_window(1, 2, 42, 24);
        go_to(1, 23);
        set_attribute(settings.slot[SLOT_MONTH]);
        put_text("\n\r");
        if (settings.opt_week_numbers) {
            set_window(43, 2, 46, 24);
            go_to(1, 23);
            set_attribute(settings.slot[SLOT_WEEKNO]);
            put_text("\n\r");
        }
    }
}

bool takes(const MainCommand& c) {
    if (c.offered && !c.offered()) return false;
    if (input.event_kind == 2) return c.key.matches(input);
    return input.event_kind == 1 && c.clicked && c.clicked(input.mouse_col, input.mouse_row);
}

}  // namespace

bool CommandKey::matches(const InputEvent& e) const {
    switch (kind) {
        case none: return false;
        case letter: return e.key == value && e.ext_key == 0;
        case code: return (e.key != 0 ? e.key : e.ext_key) == value;
        case scan: return e.key == 0 && e.ext_key == value;
        case byte: return e.raw_key == value;
        case cursor: return e.key == 0 && e.ext_key >= SCAN_UP;
        case any: return true;
    }
    return false;
}

std::span<const MainCommand> main_commands() {
    using K = CommandKey;
    // Built on first use, when the tables it takes its keys from are set up.
    static const MainCommand rows[] = {
        {"move: OK", {K::code, move_button_key(MOVE_OK)}, on_move_button<MOVE_OK>, moving, move_here},
        {"move: back", {K::code, move_button_key(MOVE_BACK)}, on_move_button<MOVE_BACK>, moving, move_back},
        {"cursor keys", {K::cursor}, nullptr, nullptr, cursor_key, true},
        {"cursor click", {}, panel_click_moves, nullptr, cursor_click, true},
        {"move: nothing else", {K::any}, anywhere, moving, moving_on},
        {"exit: Alt+Z", {K::scan, SCAN_ALT_Z}, nullptr, nullptr, run_menu<MENU_EXIT>},
        // Ctrl+C ends the program the way Beenden does.
        {"exit: Ctrl+C", {K::byte, 3}, nullptr, nullptr, run_menu<MENU_EXIT>},
        {"exit", {K::code, menu_bar[MENU_EXIT].key}, on_menu<MENU_EXIT>, nullptr, run_menu<MENU_EXIT>},
        {"date", {K::letter, menu_bar[MENU_DATE].key}, on_menu<MENU_DATE>, nullptr, run_menu<MENU_DATE>},
        {"search", {K::letter, menu_bar[MENU_SEARCH].key}, on_menu<MENU_SEARCH>, nullptr, run_menu<MENU_SEARCH>},
        {"year", {K::code, menu_bar[MENU_YEAR].key}, on_menu<MENU_YEAR>, nullptr, run_menu<MENU_YEAR>},
        {"year: the panel's year", {}, on_year_digits, nullptr, run_menu<MENU_YEAR>},
        {"year: the other overview", {K::letter, 'y'}, nullptr, nullptr, other_year_overview},
        {"options", {K::code, menu_bar[MENU_OPTIONS].key}, on_menu<MENU_OPTIONS>, nullptr, run_menu<MENU_OPTIONS>},
        {"colours", {K::code, menu_bar[MENU_COLOURS].key}, on_menu<MENU_COLOURS>, nullptr, run_menu<MENU_COLOURS>},
        {"help", {K::code, menu_bar[MENU_HELP].key}, on_menu<MENU_HELP>, nullptr, run_menu<MENU_HELP>},
        {"help off", {K::code, 'u'}, on_help_off, nullptr, help_off},
        {"today", {K::letter, 'h'}, on_header, nullptr, today},
        // The sheet's buttons; f and g also while theirs are not drawn.
        {"add: note", {K::code, day_buttons[0].key}, on_sheet_button<false, 0>, day_buttons_shown, add_entry<false, 0>},
        {"add: long-term", {K::code, day_buttons[1].key}, on_sheet_button<false, 1>, day_buttons_shown,
         add_entry<false, 1>},
        {"add: holiday", {K::code, day_buttons[2].key}, on_sheet_button<false, 2>, day_buttons_shown,
         add_entry<false, 2>},
        {"add: birthday", {K::code, day_buttons[3].key}, on_sheet_button<false, 3>, day_buttons_shown,
         add_entry<false, 3>},
        {"add: task", {K::code, todo_buttons[0].key}, on_sheet_button<true, 0>, todo_buttons_shown, add_entry<true, 0>},
        {"edit", {K::letter, 'e'}, on_sheet_text, nullptr, edit},
        // The key itself: Ctrl+Right has the code of t.
        {"todo", {K::letter, menu_bar[MENU_TODO].key}, on_menu<MENU_TODO>, nullptr, run_menu<MENU_TODO>},
    };
    return rows;
}

const MainCommand* next_main_command(std::size_t& at) {
    const std::span<const MainCommand> rows = main_commands();
    while (at < rows.size()) {
        const MainCommand& c = rows[at++];
        if (takes(c)) return &c;
    }
    return nullptr;
}

Next wait_and_dispatch() {
    cal.month_scroll_pending = 0;
    waited_month = cal.sel_month;
    waited_year = cal.sel_year;
    if (cal.move_pending == 0) clock_result = clock_header(0);
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    if (clock_result == 1) {
        clock_result = 0;
        return Next::full_redraw;
    }
    poll_input(1);
    if (input.event_kind == 0) return Next::wait;

    std::size_t at = 0;
    while (const MainCommand* c = next_main_command(at)) {
        Next next = c->action();
        if (!c->passes_on) return next;
    }
    return Next::tail;
}

Next after_command() {
    if (!month_left()) return Next::wait;
    if (cal.month_scroll_pending == 1) month_scroll();
    return Next::panel_redraw;
}
