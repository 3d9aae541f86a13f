#include "sheet/day_sheet.h"

#include <cstdio>
#include <cstring>
#include <span>
#include <string>

#include "state/calendar_state.h"
#include "calendar/dates.h"
#include "entries/entry_table.h"
#include "entries/new_entry_rules.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "settings/settings.h"
#include "sheet/entry_editor.h"
#include "views/month_panel.h"

const SheetButton day_buttons[4] = {
    {" [N]", 'n', SHEET_NOTES, SLOT_NOTE, false},
    {" [L]", 'l', SHEET_LONGTERM, SLOT_LONGTERM, false},
    {" [F]", 'f', SHEET_HOLIDAYS, SLOT_HOLIDAY, true},
    {" [G]", 'g', SHEET_BIRTHDAYS, SLOT_BIRTHDAY, true},
};
const SheetButton todo_buttons[1] = {{" [A]", 'a', SHEET_TODO, SLOT_TASKS, false}};

namespace {

constexpr int SHEET_WIDTH = 33;  // frame columns x .. x+32
constexpr int AGE_COL = 26;      // from x, where a birthday's age stands

uint8_t slot(int s) { return settings.slot[s]; }

// Clears a rectangle, clipped to the screen, in attribute attr.
void clear_rect(int left, int top, int right, int bottom, uint8_t attr) {
    if (left < 1) left = 1;
    if (top < 1) top = 1;
    if (right > SCREEN_COLS) right = SCREEN_COLS;
    if (bottom > SCREEN_ROWS) bottom = SCREEN_ROWS;
    if (left > right || top > bottom) return;
    set_attribute(attr);
    set_window(left, top, right, bottom);
    clear_window();
}

bool listed(const Entry& e, bool todo) { return listed_on_sheet(e, todo, cal.sel_day, cal.sel_month, cal.sel_year); }

// Sheet line `line` (window row line + 2) for entry e.
void draw_entry_line(const Entry& e, int line, int index) {
    const int row = line + 2;
    set_attribute(slot(SLOT_HOLIDAY + e.type));
    go_to(1, row);
    clear_to_eol();
    go_to(1, row);
    if (e.type == TYPE_HOLIDAY) {
        char line[48];
        std::snprintf(line, sizeof line, " %29s", e.text);
        put_glyphs(line);
    } else {
        put_char(' ');
        put_glyphs(e.text);
    }
    if (e.type == TYPE_BIRTHDAY) {
        int age = cal.sel_year - e.year;
        go_to(AGE_COL, row);
        if (age == 0) {
            put_text("  >");
            put_char(0x02);
            put_text("<");
        } else if (age > 0) {
            cprintf("%3d J.", age);
        }
    }
    if (index == cal.search_hit_index) {
        const int text_len = static_cast<int>(std::strlen(e.text));
        int col = e.type == TYPE_HOLIDAY ? SHEET_WIDTH - 2 - text_len + cal.search_hit_offset
                                         : 2 + cal.search_hit_offset;
        // Screen column x + c is window column c.
        if (col < 1 || col > SHEET_WIDTH - 2) return;
        go_to(col, row);
        set_attribute(slot(SLOT_MONTH));
        if (cal.search_key_length == 0) put_glyphs(e.text);
        std::string hit(cal.search_hit_text, strnlen(cal.search_hit_text, sizeof cal.search_hit_text));
        put_glyphs(hit.c_str());
    }
}

void draw_header(bool todo) {
    if (todo) {
        set_attribute(slot(SLOT_TASKS));
        go_to(1, 1);
        clear_to_eol();
        go_to(1, 2);
        clear_to_eol();
        put_text(" ───────────-Todo─────────────"_cp);
        return;
    }
    const int w = day_of_week(cal.sel_day, cal.sel_month, cal.sel_year);
    set_attribute(slot(w >= 6 ? SLOT_WEEKEND : SLOT_WEEKDAY));
    go_to(1, 1);
    clear_to_eol();
    char text[64];
    std::snprintf(text, sizeof text, " %s %d. %s %02d \n\r", weekday_long_names[w], cal.sel_day,
                  month_names[cal.sel_month], cal.sel_year);
    const int len = static_cast<int>(std::strlen(text));
    go_to(1, 2);
    clear_to_eol();
    // Screen column x + 17 - len/2 is window column 17 - len/2.
    go_to(17 - len / 2, 2);
    put_text(text);
}

void draw_buttons(bool todo) {
    for (const SheetButton& b : sheet_buttons(todo)) {
        if (b.fixed && !settings.opt_fixed_editable) continue;
        set_attribute(slot(b.slot));
        put_text(b.label);
    }
}

void draw_frame(int line_count) {
    const int x = cal.sheet_x, y = cal.sheet_y;
    const uint8_t frame = get_text_info().attribute;
    const int right = x + SHEET_WIDTH - 1;
    const int frame_bottom = y + 19 <= SCREEN_ROWS ? y + 19 : SCREEN_ROWS;
    set_window(x, y, right, frame_bottom);

    const int height = sheet_frame_height(line_count);

    for (int i = 0; i < 3; ++i) put_text("███████████"_cp);
    move_rect(x, y, right, y, x, y + height - 1);
    for (int r = 2; r <= height - 1; ++r) {
        go_to(1, r);
        put_char(0xDD);
        go_to(SHEET_WIDTH, r);
        put_char(0xDE);
    }

    if (cal.active_view != 0) {
        clear_rect(x + 33, y + 1, x + 34, y + height, 0);
        clear_rect(x + 2, y + height, x + 34, y + height, 0);
    } else if (y + height <= 24) {
        clear_rect(x, y + height, right, 24, slot(SLOT_SCREEN));
    }
    set_attribute(frame);
    set_window(x, y, right, frame_bottom);
}

}  // namespace

std::span<const SheetButton> sheet_buttons(bool todo) {
    if (todo) return todo_buttons;
    return day_buttons;
}

ClickSpan button_click_span(std::span<const SheetButton> buttons, std::size_t i) {
    int col = 1;
    for (std::size_t b = 0; b < i; ++b) col += static_cast<int>(std::strlen(buttons[b].label));
    return {col + 1, col + static_cast<int>(std::strlen(buttons[i].label)) - 1};
}

ClickRect sheet_text_area() {
    const int x = cal.sheet_x, y = cal.sheet_y;
    return {x, x + 32, y + 3, y + cal.sheet_lines.line_count + 1};
}

ClickRect sheet_button_area(std::span<const SheetButton> buttons, std::size_t i) {
    const ClickSpan span = button_click_span(buttons, i);
    const int row = cal.sheet_y + cal.sheet_lines.line_count + 2;
    return {cal.sheet_x + span.from, cal.sheet_x + span.to, row, row};
}

void set_day_colour(int day, int month) {
    bool today = day == cal.today_day && month == cal.today_month && cal.sel_year == cal.today_year;
    set_attribute(slot(today ? SLOT_TODAY : SLOT_SELECTED));
}

SheetListing sheet_listing() {
    const bool todo = cal.sheet_mode == SHEET_TODO;
    SheetListing listing{};
    for (int16_t& e : listing.lines.line_entry) e = -1;
    int count = 0;
    for (int index = 0; index < table.entry_count; ++index) {
        const Entry* e = table[index];
        if (!e || !listed(*e, todo)) continue;
        if (count == MAX_SHEET_LINES) {
            listing.overflow = true;
            break;
        }
        listing.lines.line_entry[++count] = static_cast<int16_t>(index);
    }
    listing.lines.line_count = static_cast<int16_t>(count + 1);
    return listing;
}

int sheet_frame_height(int line_count) { return line_count <= 4 ? 8 : line_count + 4; }

void show_sheet(int redraw_frame) {
    cal.sheet_lines = sheet_listing().lines;
    if (cal.sheet_mode == SHEET_TODO) {
        // Priority keys of the todo list: 100, 200, ... in listing order.
        for (int n = 1; n < cal.sheet_lines.line_count; ++n)
            table[cal.sheet_lines.line_entry[n]]->year = static_cast<int16_t>(100 * n);
    }
    if (redraw_frame) cal.sheet_height = static_cast<int16_t>(sheet_frame_height(cal.sheet_lines.line_count));
    draw_sheet(redraw_frame);
}

void draw_sheet(int redraw_frame) {
    const int x = cal.sheet_x, y = cal.sheet_y;
    const bool todo = cal.sheet_mode == SHEET_TODO;
    set_window(x + 1, y + 1, x + SHEET_WIDTH - 2, 24);

    draw_header(todo);

    const SheetListing listing = sheet_listing();
    const int count = listing.lines.line_count - 1;
    for (int n = 1; n <= count; ++n) {
        const int index = listing.lines.line_entry[n];
        draw_entry_line(*table[index], n, index);
    }

    if (listing.overflow) {
        set_attribute(slot(SLOT_HELP));
        go_to(1, 1);
        put_text(" BLATT VOLL: EINTRÄGE LÖSCHEN! "_cp);
    }

    const uint8_t mode_colour = slot(todo ? SLOT_TASKS : SLOT_HOLIDAY + cal.sheet_mode);
    set_attribute(mode_colour);
    go_to(1, count + 3);
    clear_to_eol();
    if (count < MAX_SHEET_LINES) draw_buttons(todo);
    set_attribute(mode_colour);
    for (int row = count + 4; row <= 6; ++row) {
        go_to(1, row);
        clear_to_eol();
    }

    if (todo)
        set_attribute(static_cast<uint8_t>((slot(SLOT_TASKS) & 0x70) + cal.frame_colour));
    else
        set_day_colour(cal.sel_day, cal.sel_month);
    if (redraw_frame) draw_frame(listing.lines.line_count);
    if (cal.move_pending) draw_move_prompt();
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
}

void draw_sheet_frame() { draw_frame(cal.sheet_lines.line_count); }
