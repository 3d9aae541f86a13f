#include "sheet/entry_editor.h"

#include <cstring>

#include "state/calendar_state.h"
#include "entries/entry_table.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen/box.h"
#include "screen/edit_field.h"
#include "settings/settings.h"
#include "sheet/day_sheet.h"
#include "sheet/entry_date.h"
#include "sheet/help.h"
#include "sheet/new_entry.h"

namespace {

constexpr int SHEET_WIDTH = 33;  // frame columns x .. x+32
constexpr int HELP_MAX_SHEET_HEIGHT = 11;  // a taller sheet leaves no room below

// On the frame's bottom row, from sheet_x.
enum { CMD_BACK, CMD_DELETE, CMD_EDIT };
const LabelCommand bottom_commands[] = {
    {"Esc", "∙Zurück   "_cp, 27, 2},
    {"L", "öschen   "_cp, 'l', 15},
    {"E", "ditor", 'e', 25},
};
// On the frame's top row, from sheet_x.
enum { CMD_MOVE, CMD_RAISE, CMD_LOWER };
const LabelCommand top_commands[] = {
    {"  V", "erschieben", 'v', 18},
    {"H", "öher  "_cp, 'h', 18},
    {"T", "iefer", 't', 25},
};

// The buttons of the two boxes stand on the last row of the box's inner
// window, at its columns; on screen they are origin + col with the box's
// left edge as origin.

// The delete confirmation's box, shadow included, on rows sheet_y + 3 .. sheet_y + 6.
constexpr int DELETE_LEFT = 36, DELETE_RIGHT = 70;
enum { DELETE_NO, DELETE_YES };
const LabelCommand delete_buttons[] = {
    {" Esc", "∙Nein       "_cp, 27, 1},
    {"        ╞─┘"_cp, " Ja", 13, 17},
};

// The move prompt's box, shadow included.
constexpr int MOVE_LEFT = 44, MOVE_TOP = 1, MOVE_RIGHT = 78, MOVE_BOTTOM = 4;
constexpr int MOVE_BUTTON_ROW = 3;
const LabelCommand move_buttons[] = {
    {" Esc", "∙Zurück     "_cp, 27, 1},
    {"        ╞─┘"_cp, " OK", 13, 17},
};
constexpr uint8_t GLYPH_ONE_NOTE = 0xE2;  // the month panel's mark of one note

uint8_t under_move_prompt[(MOVE_RIGHT - MOVE_LEFT + 1) * (MOVE_BOTTOM - MOVE_TOP + 1) * 2];

uint8_t slot(int s) { return settings.slot[s]; }

void put_blanks(int n) {
    for (int i = 0; i < n; ++i) put_char(' ');
}

Entry& entry_on_line(int line) { return *table[cal.sheet_lines.line_entry[line]]; }

bool locked(const Entry& e) {
    return (e.type == TYPE_HOLIDAY || e.type == TYPE_BIRTHDAY) && !settings.opt_fixed_editable;
}

// A starred message in the sheet's top strip, until a key or click.
void sheet_message(const char* text) {
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_attribute(slot(SLOT_HELP));
    go_to(cal.sheet_x + 2, cal.sheet_y + 1);
    put_text(text);
    wait_any_input();
}

void frame_window() {
    set_window(cal.sheet_x, cal.sheet_y, cal.sheet_x + SHEET_WIDTH - 1, cal.sheet_y + cal.sheet_height - 1);
}

bool help_fits() {
    return cal.context_help && cal.sheet_height <= HELP_MAX_SHEET_HEIGHT && cal.active_view == 0;
}

// The frame in the editing colour, and the commands that stay while the
// editor runs.
void draw_editing_frame(bool todo, uint8_t bg) {
    const int x = cal.sheet_x, y = cal.sheet_y;
    set_attribute(static_cast<uint8_t>(bg + cal.frame_colour));
    draw_sheet_frame();
    cal.sheet_height = static_cast<int16_t>(sheet_frame_height(cal.sheet_lines.line_count));
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    if (todo) {
        set_attribute(slot(SLOT_BARS));
        go_to(x + 2, y);
        put_text("    Priorität:"_cp);
    }
    for (const LabelCommand& c : bottom_commands) draw_label_command(c, x, y + cal.sheet_height - 1);
    if (todo) {
        draw_label_command(top_commands[CMD_RAISE], x, y);
        draw_label_command(top_commands[CMD_LOWER], x, y);
    }
}

void draw_help_block() {
    const int x = cal.sheet_x, y = cal.sheet_y, h = cal.sheet_height;
    set_window(x, y + h, x + SHEET_WIDTH - 1, y + h + 8);
    set_attribute(slot(SLOT_HELP));
    clear_window();
    const char* const lines[] = {
        " Löschen: Der Eintrag wird un-  "_cp,
        "   sichtbar. (Suchen/Undo",
        "   zum reaktivieren) ",
        " Editor oder Klick auf Eintrag: ",
        "   Text ändern."_cp,
    };
    int row = 1;
    for (const char* line : lines) {
        go_to(1, row++);
        put_text(line);
    }
    if (cal.sheet_mode == SHEET_NOTES) {
        go_to(1, row++);
        put_text(" Verschieben: Ein Notiz zu     ");
        go_to(1, row++);
        put_text("   einem anderen Tag bringen.  ");
    } else if (cal.sheet_mode == SHEET_TODO) {
        go_to(1, row++);
        put_text(" Höher Tiefer: Aufgaben ordnen."_cp);
    }
    go_to(1, 9);
    put_text(" Tasten: ↑ ↓ "_cp);
    frame_window();
}

// What changes with the selection: the kind on the top row, the move
// command, the marks of the selected line, the help.
void draw_selection(int s, bool todo, uint8_t bg) {
    const int x = cal.sheet_x, y = cal.sheet_y;
    const int line_count = cal.sheet_lines.line_count;
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    if (!todo) {
        set_attribute(slot(SLOT_BARS));
        go_to(x + 2, y);
        put_text(entry_type_names[cal.sheet_mode]);
        put_blanks(7);
    }
    if (cal.sheet_mode == SHEET_NOTES && cal.active_view == 0) {
        draw_label_command(top_commands[CMD_MOVE], x, y);
    } else if (cal.sheet_mode != SHEET_NOTES && cal.sheet_mode != SHEET_TODO) {
        set_attribute(slot(SLOT_BARS));
        go_to(x + 18, y);
        put_blanks(13);
    }
    // The buttons give way while the editor runs.
    set_attribute(slot(SLOT_HOLIDAY + cal.sheet_mode));
    go_to(x, y + line_count + 2);
    put_blanks(17);
    for (int row = y + 3; row <= y + line_count + 2; ++row) {
        const bool selected = row == y + s + 2;
        set_attribute(static_cast<uint8_t>(bg + (selected ? slot(SLOT_BARS) & 0x0F : cal.frame_colour)));
        go_to(x, row);
        put_char(0xDD);
        go_to(x + SHEET_WIDTH - 1, row);
        put_char(0xDE);
    }
    if (help_fits()) draw_help_block();
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
}

// A click on a sheet line selects it when it lists an entry; the kind of
// the selection becomes the sheet's. True when the year overview must show
// the new kind first.
bool select_clicked(int& s) {
    const int n = input.mouse_row - cal.sheet_y - 2;
    if (n >= 1 && n <= 16 && cal.sheet_lines.line_entry[n] != -1) s = n;
    if (s == 0) return false;
    const int type = entry_on_line(s).type;
    if (type == cal.sheet_mode) return false;
    cal.sheet_mode = static_cast<int16_t>(type);
    return cal.active_view == 1;
}

// Changes the selected entry's text in a field over its line; a long-term
// text is checked and the field reopened until it passes or is given up.
void edit_text(int s) {
    const int x = cal.sheet_x, y = cal.sheet_y;
    Entry& e = entry_on_line(s);
    const int index = cal.sheet_lines.line_entry[s];
    if (help_fits()) draw_editor_help();
    // The commands give way to the field's own buttons on the bottom row.
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_attribute(slot(SLOT_HOTKEY));
    go_to(x, y + cal.sheet_height - 1);
    put_blanks(SHEET_WIDTH);
    const int from = cal.sheet_mode == SHEET_TODO ? 0 : 20;
    go_to(x + from, y);
    put_blanks(SHEET_WIDTH - from);

    char text[32];
    copy_text(text, sizeof text, e.text);
    const int width = field_width(e.type);
    for (;;) {
        frame_window();
        go_to(2, s + 3);
        if (!edit_field(text, static_cast<int16_t>(width), FIELD_ANY) || is_blank(text)) return;
        if (e.type != TYPE_LONGTERM || check_longterm_text(index, text)) break;
    }
    copy_text(e.text, sizeof e.text, text);
    cal.modified = 1;
}

// The selected note leaves its day: its record stays behind, invisible,
// and the main loop waits for the day it goes to.
void start_move(Entry& e) {
    e.type = TYPE_MOVED;
    cal.modified = 1;
    cal.move_pending = 1;
    copy_text(cal.move_text, sizeof cal.move_text, e.text);
    cal.move_from_day = cal.sel_day;
    cal.move_from_month = cal.sel_month;
    cal.move_from_year = cal.sel_year;
    save_under_move_prompt();
}

// Exchanges the selected task's place with its neighbour's (delta -1 up,
// +1 down) and keeps it selected. The new order is a change the exit must
// write, or the user's priorities would be lost with the next start.
void move_task(int& s, int delta) {
    cal.modified = 1;
    entry_on_line(s).year = static_cast<int16_t>(entry_on_line(s).year + 100 * delta);
    s += delta;
    entry_on_line(s).year = static_cast<int16_t>(entry_on_line(s).year - 100 * delta);
    sort_entries();
    show_sheet(0);
}

int leave(int result) {
    mouse_hide();
    show_sheet(1);
    return result;
}

}  // namespace

ClickSpan label_click_span(const LabelCommand& command, int origin) {
    const std::size_t hot = std::strlen(command.hot);
    const std::size_t all = hot + std::strlen(command.label);
    auto at = [&](std::size_t i) { return i < hot ? command.hot[i] : command.label[i - hot]; };
    std::size_t first = 0, last = all;
    while (first < all && at(first) == ' ') ++first;
    while (last > first && at(last - 1) == ' ') --last;
    const int start = origin + command.col;
    return {start + static_cast<int>(first), start + static_cast<int>(last) - 1};
}

void draw_label_command(const LabelCommand& command, int origin, int row) {
    go_to(origin + command.col, row);
    draw_hotkey_label(command.hot, command.label);
}

bool label_key_or_click(const LabelCommand& command, int origin, int row) {
    const ClickSpan span = label_click_span(command, origin);
    return key_or_click(command.key, span.from, span.to, row);
}

int step_selection(int current, int delta) {
    const int target = current + delta;
    if (target < 1 || target > 16 || cal.sheet_lines.line_entry[target] == -1) return current;
    cal.sheet_mode = entry_on_line(target).type;
    return target;
}

int edit_entries(int key) {
    const int x = cal.sheet_x, y = cal.sheet_y;
    const bool todo = cal.sheet_mode == SHEET_TODO;
    const uint8_t bg = slot(todo ? SLOT_TASKS : SLOT_WEEKDAY) & 0x70;
    int s = 0;

    if (key == -1) {
        if (select_clicked(s)) return leave(1);
        // Only clicks on listed lines open the editor; any other has nothing to select.
        if (s == 0) return leave(0);
    } else {
        s = step_selection(0, 1);
        if (s == 0 || cal.sheet_lines.line_count == 1) {
            sheet_message("   * NICHTS ZU EDITIEREN!    ");
            return leave(0);
        }
    }

    draw_editing_frame(todo, bg);
    for (;;) {
        draw_selection(s, todo, bg);
        const int bottom = y + cal.sheet_height - 1;
        const int listed = cal.sheet_lines.line_count - 1;
        for (bool redraw = false; !redraw;) {
            poll_input(1);
            if (input.event_kind == 0) continue;
            Entry& e = entry_on_line(s);
            const bool line_clicked = input.mouse_col >= x && input.mouse_col <= x + SHEET_WIDTH - 1;

            if (label_key_or_click(bottom_commands[CMD_BACK], x, bottom)) return leave(0);
            if (input.key == 0 && (input.ext_key == SCAN_UP || input.ext_key == SCAN_DOWN)) {
                s = step_selection(s, input.ext_key == SCAN_UP ? -1 : 1);
                redraw = true;
            } else if (label_key_or_click(bottom_commands[CMD_DELETE], x, bottom)) {
                if (locked(e)) continue;
                if (settings.opt_confirm_delete && !confirm_delete(e.text)) return leave(0);
                e.active = 0;
                cal.modified = 1;
                sort_entries();
                return leave(1);
            } else if (e.type == TYPE_NOTE && cal.active_view == 0 &&
                       label_key_or_click(top_commands[CMD_MOVE], x, y)) {
                if (table.entry_count >= MAX_ENTRIES) {
                    sheet_message(" * DATENBANK VOLL! ");
                    return leave(0);
                }
                start_move(e);
                return leave(1);
            } else if (label_key_or_click(bottom_commands[CMD_EDIT], x, bottom) ||
                       (line_clicked && input.mouse_row == y + s + 2)) {
                if (locked(e)) continue;
                const bool longterm = e.type == TYPE_LONGTERM;
                edit_text(s);
                sort_entries();
                return leave(longterm ? 1 : 0);
            } else if (line_clicked && input.mouse_row >= y + 3 && input.mouse_row <= y + cal.sheet_height - 3) {
                if (select_clicked(s)) return leave(1);
                redraw = true;
            } else if (todo && s > 1 && label_key_or_click(top_commands[CMD_RAISE], x, y)) {
                move_task(s, -1);
                redraw = true;
            } else if (todo && s < listed && label_key_or_click(top_commands[CMD_LOWER], x, y)) {
                move_task(s, +1);
                redraw = true;
            }
        }
    }
}

int confirm_delete(const char* text) {
    const int y = cal.sheet_y;
    cal.delete_box = 1;
    Box box = open_box(DELETE_LEFT, y + 3, DELETE_RIGHT, y + 6);
    cal.delete_box = 0;
    set_attribute(slot(SLOT_BARS));
    go_to(1, 1);
    clear_to_eol();
    put_text("    Dieser Eintrag löschen?"_cp);
    go_to(1, 3);
    clear_to_eol();
    for (const LabelCommand& c : delete_buttons) draw_label_command(c, 0, 3);
    set_attribute(slot(SLOT_HOLIDAY + cal.sheet_mode));
    go_to(1, 2);
    clear_to_eol();
    put_char(' ');
    put_glyphs(text);
    int answer = -1;
    while (answer < 0) {
        poll_input(1);
        if (input.event_kind == 0) continue;
        if (label_key_or_click(delete_buttons[DELETE_YES], DELETE_LEFT, y + 5))
            answer = 1;
        else if (label_key_or_click(delete_buttons[DELETE_NO], DELETE_LEFT, y + 5))
            answer = 0;
    }
    box.close();
    return answer;
}

int move_button_key(MoveButton button) { return move_buttons[button].key; }

ClickRect move_button_area(MoveButton button) {
    const ClickSpan span = label_click_span(move_buttons[button], MOVE_LEFT);
    return {span.from, span.to, MOVE_BUTTON_ROW, MOVE_BUTTON_ROW};
}

void draw_move_prompt() {
    Box box = open_box(MOVE_LEFT, MOVE_TOP, MOVE_RIGHT, MOVE_BOTTOM);
    set_attribute(slot(SLOT_BARS));
    go_to(1, 1);
    clear_to_eol();
    cprintf("    vom %d.%d.%02d zum %d.%d.%02d", cal.move_from_day, cal.move_from_month, cal.move_from_year % 100,
            cal.sel_day, cal.sel_month, cal.sel_year % 100);
    go_to(1, MOVE_BUTTON_ROW);
    clear_to_eol();
    for (const LabelCommand& c : move_buttons) draw_label_command(c, 0, MOVE_BUTTON_ROW);
    set_attribute(slot(SLOT_NOTE));
    go_to(1, 2);
    clear_to_eol();
    put_char(GLYPH_ONE_NOTE);
    char text[sizeof cal.move_text];
    copy_text(text, sizeof text, cal.move_text);
    put_glyphs(text);
    // It stays until the move ends, which puts back what lay under it.
    box.leave_standing();
    if (cal.context_help) {
        set_window(MOVE_LEFT, 4, 76, 5);
        set_attribute(slot(SLOT_HELP));
        clear_window();
        put_text(" Klicken Sie jetzt einen neuen \n\r Tag im Monat und OK");
    }
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
}

void save_under_move_prompt() { save_rect(MOVE_LEFT, MOVE_TOP, MOVE_RIGHT, MOVE_BOTTOM, under_move_prompt); }

void restore_under_move_prompt() {
    restore_rect(MOVE_LEFT, MOVE_TOP, MOVE_RIGHT, MOVE_BOTTOM, under_move_prompt);
}
