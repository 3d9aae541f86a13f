#include "views/alt_year_overview.h"

#include "calendar/dates.h"
#include "entries/entry_table.h"
#include "entries/holiday_dates.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/scan_codes.h"
#include "screen/charset.h"
#include "screen/input.h"
#include "settings/settings.h"
#include "sheet/day_sheet.h"
#include "sheet/help.h"
#include "state/calendar_state.h"
#include "state/selection.h"
#include "views/areas.h"
#include "views/year_overview.h"

int16_t alt_week_numbers = 0;

namespace {

// The strips begin at this column; day d's dot stands at 2d + 15.
constexpr int STRIP_LEFT = 16;
// The pointer cursor and its label need the strips: left of them and on the
// bottom bar the mouse pointer itself shows.
constexpr int FIRST_CURSOR_R = 8, LAST_CURSOR_R = 38;

constexpr uint8_t DOT = 0xF9, HALF_BLOCK = 0xDC;

uint8_t slot(int s) { return settings.slot[s]; }

void whole_screen() { set_window(1, 1, SCREEN_COLS, SCREEN_ROWS); }

int dot_col(int day) { return 2 * day + 15; }
int line_row(int month) { return 2 * month - 1; }
int dot_row(int month) { return 2 * month; }

// The view's background; every mark keeps it.
uint8_t background() { return slot(SLOT_YEAR_ALT) & 0x70; }
uint8_t on_background(uint8_t colour) { return static_cast<uint8_t>(background() | (colour & 0x0F)); }
uint8_t background_number() { return background() >> 4; }
uint8_t cursor_colour() { return static_cast<uint8_t>(background() | (7 - background_number())); }

bool selection_is_today() {
    return cal.sel_day == cal.today_day && cal.sel_month == cal.today_month && cal.sel_year == cal.today_year;
}

void draw_bottom_bar() {
    whole_screen();
    go_to(1, SCREEN_ROWS);
    draw_hotkey_label(" Esc", "∙Zurück      "_cp);
    draw_hotkey_label(" ", "        ");
    draw_hotkey_label("K", "W    ");
    draw_hotkey_label("H", "eute");
    clear_to_eol();
    go_to(70, SCREEN_ROWS);
    draw_hotkey_label("  F1", "∙Hilfe"_cp);
    clear_to_eol();
}

// Kinds of entries on a day, as bits of the day's mark.
constexpr uint8_t MARK_HOLIDAY = 1, MARK_BIRTHDAY = 2, MARK_NOTE = 4;

uint8_t mark_bit(const Entry& e, int year) {
    switch (e.type) {
        case TYPE_HOLIDAY: return MARK_HOLIDAY;
        case TYPE_BIRTHDAY: return MARK_BIRTHDAY;
        case TYPE_NOTE: return e.year == year ? MARK_NOTE : 0;
        default: return 0;
    }
}

// A half block: the holiday colour in the upper half (the background), the
// birthday's or the note's in the lower one, white for both.
uint8_t mark_colour(uint8_t mark) {
    const int plain = background_number();
    const int upper = mark & MARK_HOLIDAY ? slot(SLOT_HOLIDAY) & 7 : plain;
    int lower = plain;
    if ((mark & MARK_BIRTHDAY) && (mark & MARK_NOTE))
        lower = 15;
    else if (mark & MARK_BIRTHDAY)
        lower = slot(SLOT_BIRTHDAY) & 0x0F;
    else if (mark & MARK_NOTE)
        lower = slot(SLOT_NOTE) & 0x0F;
    return static_cast<uint8_t>(upper << 4 | lower);
}

void draw_day_marks(int year) {
    whole_screen();
    if (year == cal.today_year) {
        set_attribute(on_background(slot(SLOT_TODAY)));
        go_to(dot_col(cal.today_day) - 1, dot_row(cal.today_month));
        put_char(0xA6);
        go_to(dot_col(cal.today_day) + 1, dot_row(cal.today_month));
        put_char(0xA7);
    }
    uint8_t marks[13][32] = {};
    for (int index = 0; index < table.entry_count; ++index) {
        const Entry* e = table[index];
        if (!e || !e->active) continue;
        const uint8_t bit = mark_bit(*e, year);
        // Only days the month has in this year: no 29 February in a common
        // year, nothing of a damaged record.
        if (!bit || e->month < 1 || e->month > 12 || e->day < 1 || e->day > days_in_month(e->month, year)) continue;
        marks[e->month][e->day] |= bit;
    }
    for (int m = 1; m <= 12; ++m)
        for (int d = 1; d <= 31; ++d) {
            if (!marks[m][d]) continue;
            set_attribute(mark_colour(marks[m][d]));
            go_to(dot_col(d), dot_row(m));
            put_char(HALF_BLOCK);
        }
}

// The pointer cursor: r is the day + 7, s the month; r 0 is no position.
struct AltView {
    bool keyboard;
    int r = 0, s = 0;
    int drawn_r = 0, drawn_s = 0;  // where the cursor and its label stand
    uint8_t under[3 * 2] = {};     // the three cells under the cursor
    bool force = false;            // the next pass draws it even in place
    bool reopen = false;           // the next cursor start opens the day again
    bool help_shown = false;
};

// Takes the cursor and its label off the screen.
void remove_cursor(AltView& v) {
    if (v.drawn_r == 0) return;
    whole_screen();
    set_attribute(slot(SLOT_YEAR_ALT));
    go_to(5, dot_row(v.drawn_s));
    cprintf("       %.3s", month_names[v.drawn_s]);
    restore_rect(2 * v.drawn_r, dot_row(v.drawn_s), 2 * v.drawn_r + 2, dot_row(v.drawn_s), v.under);
    v.drawn_r = v.drawn_s = 0;
}

// The pointer cursor follows the arrow keys or the mouse; it is drawn anew
// only when it moved.
void move_pointer_cursor(AltView& v) {
    if (v.keyboard) {
        if (input.key == 0) {
            switch (input.ext_key) {
                case SCAN_RIGHT: ++v.r; break;
                case SCAN_LEFT: --v.r; break;
                case SCAN_UP: --v.s; break;
                case SCAN_DOWN: ++v.s; break;
                default: break;
            }
        }
        if (v.r < FIRST_CURSOR_R) v.r = FIRST_CURSOR_R;
        if (v.s > 12) v.s = 12;
    } else {
        // A dot's column and the one left of it give its day; a month's two
        // rows give the month.
        v.r = input.mouse_col / 2;
        v.s = (input.mouse_row + 1) / 2;
    }
    if (v.r > LAST_CURSOR_R) v.r = LAST_CURSOR_R;
    if (v.s < 1) v.s = 1;

    if (v.r == v.drawn_r && v.s == v.drawn_s && !v.force) return;
    v.force = false;
    remove_cursor(v);
    if (v.r < FIRST_CURSOR_R || v.s > 12) return;

    const int day = v.r - 7, row = dot_row(v.s);
    whole_screen();
    set_attribute(cursor_colour());
    go_to(5, row);
    if (day <= days_in_month(v.s, cal.sel_year))
        cprintf("%s %2d. %.3s", weekday_names[day_of_week(day, v.s, cal.sel_year)], day, month_names[v.s]);
    mouse_hide();
    save_rect(2 * v.r, row, 2 * v.r + 2, row, v.under);
    go_to(2 * v.r, row);
    put_char(0x10);
    go_to(2 * v.r + 2, row);
    put_char(0x11);
    v.drawn_r = v.r;
    v.drawn_s = v.s;
}

enum class Next { full_drawing, cursor_start, poll };

void full_drawing(AltView& v) {
    holidays_for_year(cal.sel_year);
    draw_alt_year(cal.sel_year, alt_week_numbers != 0);
    if (cal.context_help && !v.help_shown) {
        v.help_shown = true;
        show_year_help(0);
    }
    save_year_screen();
}

void cursor_start(AltView& v) {
    v.r = cal.sel_day + 7;
    v.s = cal.sel_month;
    v.drawn_r = v.drawn_s = 0;
    v.force = false;
    draw_alt_selection();
}

// Opens the day under the pointer cursor with the sheet floating beside it.
Next open_day(AltView& v) {
    const int day = v.r - 7, month = v.s;
    if (!is_valid_date(day, month, cal.sel_year)) return Next::poll;
    restore_year_screen();
    select_date(day, month, cal.sel_year);
    // The 33 columns of the sheet right of an early day, left of a later one.
    cal.sheet_x = static_cast<int16_t>(day <= 13 ? 2 * day + 19 : 2 * day - 22);
    cal.sheet_y = 3;
    draw_alt_selection();
    // What the cursor will uncover when it moves on: the frame's sides.
    save_rect(2 * v.r, dot_row(month), 2 * v.r + 2, dot_row(month), v.under);
    show_sheet(1);
    v.force = true;
    if (year_day_dialog(1)) {
        v.reopen = true;
        return Next::full_drawing;
    }
    draw_alt_selection();
    return Next::poll;
}

bool is_arrow(int scan) { return scan == SCAN_RIGHT || scan == SCAN_LEFT || scan == SCAN_UP || scan == SCAN_DOWN; }

// A year step; refused at the ends of the calendar.
bool step_year(int delta) { return select_date(cal.sel_day, cal.sel_month, cal.sel_year + delta) != 0; }

}  // namespace

void draw_alt_month(int month, int year, bool week_numbers) {
    const int n = days_in_month(month, year), w = day_of_week(1, month, year);
    const int top = line_row(month), row = dot_row(month);
    const int first_sunday = 8 - w;
    whole_screen();
    set_attribute(slot(SLOT_YEAR_ALT));

    go_to(STRIP_LEFT, top);
    put_text("┌"_cp);
    for (int col = STRIP_LEFT + 1; col <= 2 * n + 15; ++col) put_text("─"_cp);
    put_text("┐  "_cp);
    // The corner stays a corner when the last day is a Sunday.
    for (int p = first_sunday; p < n; p += 7) {
        go_to(2 * p + 16, top);
        put_text("┬"_cp);
    }

    go_to(11, row);
    cprintf(" %.3s", month_names[month]);
    put_text(" │"_cp);
    for (int d = 1; d <= n; ++d) {
        put_char(DOT);
        put_text((d - first_sunday) % 7 == 0 || d == n ? "│"_cp : " ");
    }
    put_text("  ");

    if (week_numbers) {
        if (w < 6) {
            go_to(17, top);
            cprintf("-%02d", week_number(1, month, year));
        }
        // Above the Monday after each Sunday, the week of day 8 + 7k, which
        // lies in that week (counted on into the year past the month's end).
        for (int k = 0, p = first_sunday; p < n - 2; ++k, p += 7) {
            go_to(2 * p + 17, top);
            cprintf("-%02d", week_number(8 + 7 * k, month, year));
        }
    }
}

void draw_alt_longterm(const LongtermSpan& span, int month, int year) {
    whole_screen();
    const int n = days_in_month(month, year);
    for (int d = span.first_day < 1 ? 1 : span.first_day; d <= span.last_day && d <= n; ++d) {
        if (d != span.first_day || span.open_start) {
            go_to(dot_col(d) - 1, dot_row(month));
            put_text("─╪"_cp);
        }
        if (d != span.last_day || span.open_end) {
            go_to(dot_col(d), dot_row(month));
            put_text("╪─"_cp);
        }
    }
}

void draw_alt_year(int year, bool week_numbers) {
    whole_screen();
    set_attribute(slot(SLOT_MONTH));
    go_to(1, 1);
    put_text(" ╞─ "_cp);
    cprintf("%d", year);
    put_text(" ─╟ "_cp);
    draw_bottom_bar();

    for (int m = 1; m <= 12; ++m) draw_alt_month(m, year, week_numbers);

    for (int index = 0; index < table.entry_count; ++index) {
        const Entry* e = table[index];
        if (!e || !e->active || e->type != TYPE_LONGTERM) continue;
        for (int m = 1; m <= 12; ++m) {
            set_attribute(on_background(slot(SLOT_LONGTERM)));
            draw_longterm_range(index, 0, m, year);
        }
    }
    draw_day_marks(year);
    whole_screen();
}

void draw_alt_selection() {
    const int x = dot_col(cal.sel_day) - 1, row = dot_row(cal.sel_month);
    whole_screen();
    set_attribute(on_background(slot(selection_is_today() ? SLOT_TODAY : SLOT_SELECTED)));
    // A bar in the lower half of the line row above, the sides beside the
    // dot, and a bar in the upper half of the next month's line row.
    go_to(x, row - 1);
    put_text("\xCB\xDC\xCC");
    go_to(x, row);
    put_char(0xD6);
    go_to(x + 2, row);
    put_char(0xD7);
    if (cal.sel_month != 12) {
        go_to(x, row + 1);
        put_text("\xC9\xDF\xCA");
    }
}

void alt_year_overview(int key) {
    set_attribute(slot(SLOT_YEAR_ALT));
    whole_screen();
    clear_window();
    // The border in the view's background, as the palette has it.
    program_palette_entry(settings.palette[background_number()], 1);
    cal.active_view = 2;
    if (cal.sheet_mode == SHEET_TODO) cal.sheet_mode = SHEET_NOTES;

    AltView v{key != -1};
    Next next = Next::full_drawing;
    for (;;) {
        if (next == Next::full_drawing) {
            full_drawing(v);
            next = Next::cursor_start;
        }
        if (next == Next::cursor_start) {
            cursor_start(v);
            next = Next::poll;
            if (v.reopen) {
                v.reopen = false;
                next = open_day(v);
                continue;
            }
        }

        // Over the strips the pointer cursor stands in for the mouse pointer.
        poll_input(input.mouse_col < STRIP_LEFT || input.mouse_row > SCREEN_SAVE_ROWS ? 1 : 0);
        const bool click = input.event_kind == 1, typed = input.event_kind == 2;
        if ((click && v.keyboard) || (typed && !v.keyboard)) {
            // The other way of pointing only takes over; the next event acts.
            restore_year_screen();
            v.keyboard = !v.keyboard;
            next = Next::cursor_start;
            continue;
        }
        if (input.event_kind == 0 || (input.key == 0 && is_arrow(input.ext_key))) {
            move_pointer_cursor(v);
            continue;
        }

        if (key_or_click(27, 1, 11, 25)) {
            cal.active_view = 0;
            return;
        }
        if (key_or_click('h', 33, 37, 25)) {
            const int year = cal.sel_year;
            select_date(cal.today_day, cal.today_month, cal.today_year);
            restore_year_screen();
            next = cal.sel_year == year ? Next::cursor_start : Next::full_drawing;
        } else if (key_or_click('k', 27, 28, 25)) {
            alt_week_numbers = !alt_week_numbers;
            restore_year_screen();
            next = Next::full_drawing;
        } else if (key_or_click(SCAN_F1, 72, 80, 25)) {
            show_year_help(0);
        } else if (key_or_click(SCAN_ALT_LEFT, 2, 4, 1) && step_year(-1)) {
            restore_year_screen();
            next = Next::full_drawing;
        } else if (key_or_click(SCAN_ALT_RIGHT, 9, 11, 1) && step_year(1)) {
            restore_year_screen();
            next = Next::full_drawing;
        } else if (input.key == ' ' || click) {
            // A refused year step by click lands here too, on no day.
            next = open_day(v);
        }
    }
}
