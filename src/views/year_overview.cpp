#include "views/year_overview.h"

#include <cstdlib>
#include <cstring>
#include <span>

#include "calendar/dates.h"
#include "entries/entry_table.h"
#include "entries/holiday_dates.h"
#include "platform/cp437.h"
#include "platform/scan_codes.h"
#include "screen/clear.h"
#include "screen/input.h"
#include "settings/settings.h"
#include "sheet/day_sheet.h"
#include "sheet/entry_editor.h"
#include "sheet/help.h"
#include "sheet/new_entry.h"
#include "state/calendar_state.h"
#include "state/selection.h"
#include "views/areas.h"

uint8_t screen_save[SCREEN_COLS * SCREEN_SAVE_ROWS * 2];

SheetCommands sheet_commands = {new_entry, edit_entries};

void save_year_screen() { save_rect(1, 1, SCREEN_COLS, SCREEN_SAVE_ROWS, screen_save); }
void restore_year_screen() { restore_rect(1, 1, SCREEN_COLS, SCREEN_SAVE_ROWS, screen_save); }

namespace {

constexpr int BLOCK_WIDTH = 24;
// The sheet floats this far down in both year views.
constexpr int SHEET_ROW = 3;

// Thin brackets for today, thick ones for the selection.
const char TODAY_LEFT[] = "\xA4", TODAY_RIGHT[] = "\xA5";
const char SELECTED_LEFT[] = "\xA6", SELECTED_RIGHT[] = "\xA7";
const char NO_BRACKET[] = " ";

uint8_t slot(int s) { return settings.slot[s]; }

void whole_screen() { set_window(1, 1, SCREEN_COLS, SCREEN_ROWS); }

// The top-left cell of a month's block: three blocks a row, the first three
// months of a half above the last three.
struct Block {
    int left, top;
};

Block block_of(int month) {
    const int m6 = (month - 1) % 6;
    return {26 * (m6 % 3) + 3, 10 * (m6 / 3) + 4};
}

int first_month_of(int half) { return 6 * half + 1; }

void draw_entries(int half) {
    const int year = cal.sel_year, mode = cal.sheet_mode;
    const int first = first_month_of(half), last = first + 5;
    for (int index = 0; index < table.entry_count; ++index) {
        const Entry* e = table[index];
        if (!e || !e->active || e->type != mode) continue;
        if (e->type == TYPE_LONGTERM) {
            for (int m = first; m <= last; ++m) draw_longterm_range(index, 0, m, year);
            continue;
        }
        if (e->month < first || e->month > last) continue;
        if (e->type == TYPE_NOTE && e->year != year) continue;
        // A day the month does not have (29 February, or a damaged record).
        if (e->day < 1 || e->day > days_in_month(e->month, year)) continue;
        const YearDayPlace p = year_day_place(e->day, e->month, year);
        whole_screen();
        set_attribute(slot(SLOT_HOLIDAY + mode));
        go_to(p.col, p.row);
        cprintf("%2d", e->day);
    }
}

// Takes the selection's brackets away from old_day.old_month and puts them
// at the selected day; today's come back in case they were in the way.
void move_brackets(int old_day, int old_month) {
    mark_year_day(old_day, old_month, NO_BRACKET, NO_BRACKET);
    if (old_month == cal.today_month && cal.sel_year == cal.today_year)
        mark_year_day(cal.today_day, cal.today_month, TODAY_LEFT, TODAY_RIGHT);
    mark_year_day(cal.sel_day, cal.sel_month, SELECTED_LEFT, SELECTED_RIGHT);
}

struct YearView {
    int half;                  // 0 January..June, 1 July..December
    bool clear_blocks = true;  // off for the one drawing after a mode change
    bool help_shown = false;
};

void draw_bars() {
    whole_screen();
    set_attribute(slot(SLOT_HOTKEY));
    go_to(1, 1);
    clear_to_eol();
    go_to(73, 1);
    draw_hotkey_label("H", "eute");
    go_to(1, SCREEN_ROWS);
    clear_to_eol();
    draw_hotkey_label(" Esc", "∙Zurück"_cp);
}

// Brings the holiday dates up to the shown year and draws the view; the
// context help's page comes once.
void show_year_view(YearView& v) {
    holidays_for_year(cal.sel_year);
    draw_year_view(v.half, v.clear_blocks);
    v.clear_blocks = true;
    if (cal.context_help && !v.help_shown) {
        v.help_shown = true;
        show_year_help(1);
    }
}

// The sheet stands left of the selected day's block when that block is on
// the right, or in the middle with the day in its right part.
int sheet_column(int day, int month) { return month % 3 == 0 || (month % 3 == 2 && day > 15) ? 2 : 45; }

// Opens day.month of the shown year with the sheet floating over the view,
// again after every change made from the sheet. A day the month does not
// have is no day to open.
void open_day(YearView& v, int day, int month) {
    while (is_valid_date(day, month, cal.sel_year)) {
        const int old_day = cal.sel_day, old_month = cal.sel_month;
        select_date(day, month, cal.sel_year);
        move_brackets(old_day, old_month);
        save_year_screen();
        cal.sheet_x = static_cast<int16_t>(sheet_column(day, month));
        cal.sheet_y = SHEET_ROW;
        show_sheet(1);
        if (year_day_dialog(0) == 0) return;
        show_year_view(v);
    }
}

// The day under a click on the rows of the weekdays: each week column
// answers to its two digits and the bracket column right of them.
void open_clicked_day(YearView& v) {
    const int col = input.mouse_col, row = input.mouse_row;
    const int month = (col + 18) / 26 + 3 * ((row - 6) / 10) + 6 * v.half;
    const int week = ((col + 18) % 26) / 3, weekday = (row - 6) % 10;
    open_day(v, weekday + 7 * week - day_of_week(1, month, cal.sel_year) + 2, month);
}

bool on_weekday_rows(int row) { return (row >= 6 && row <= 12) || (row >= 16 && row <= 22); }

// The target of a selection move: a week back or on by Left and Right (the
// weeks are columns), a day by Up and Down, a block by Ctrl with an arrow
// while it stays in the half.
void step_target(int scan, int& day, int& month) {
    const int column = (month - 1) % 3;
    const bool upper = (month - 1) / 3 % 2 == 0;
    switch (scan) {
        case SCAN_LEFT: day -= 7; break;
        case SCAN_RIGHT: day += 7; break;
        case SCAN_UP: --day; break;
        case SCAN_DOWN: ++day; break;
        case SCAN_CTRL_LEFT:
            if (column > 0) --month;
            break;
        case SCAN_CTRL_RIGHT:
            if (column < 2) ++month;
            break;
        case SCAN_CTRL_UP:
            if (!upper) month -= 3;
            break;
        case SCAN_CTRL_DOWN:
            if (upper) month += 3;
            break;
        default: break;
    }
}

bool selection_key(int scan) {
    return (scan >= SCAN_UP && scan <= SCAN_DOWN) || (scan >= SCAN_CTRL_LEFT && scan <= SCAN_CTRL_DOWN);
}

// Six months on in the same half of the next or previous year, or over to
// the other half of this one.
void previous_half(YearView& v) {
    if (v.half == 0) {
        if (select_date(cal.sel_day, cal.sel_month + 6, cal.sel_year - 1)) v.half = 1;
    } else if (select_date(cal.sel_day, cal.sel_month - 6, cal.sel_year)) {
        v.half = 0;
    }
}

void next_half(YearView& v) {
    if (v.half == 1) {
        if (select_date(cal.sel_day, cal.sel_month - 6, cal.sel_year + 1)) v.half = 0;
    } else if (select_date(cal.sel_day, cal.sel_month + 6, cal.sel_year)) {
        v.half = 1;
    }
}

}  // namespace

YearDayPlace year_day_place(int day, int month, int year) {
    const Block b = block_of(month);
    const int i = day_of_week(1, month, year) + day - 2;
    return {b.left + 5 + 3 * (i / 7), b.top + 2 + i % 7, i % 7};
}

void draw_mode_line() {
    const TextInfo caller = get_text_info();
    whole_screen();
    go_to(50, SCREEN_ROWS);
    draw_hotkey_label(" M", "odus∙"_cp);
    set_attribute(slot(SLOT_HOLIDAY + cal.sheet_mode));
    put_text("             ");
    go_to(57, SCREEN_ROWS);
    cprintf(" %.11s ", entry_type_names[cal.sheet_mode]);
    go_to(70, SCREEN_ROWS);
    draw_hotkey_label("  F1", "∙Hilfe"_cp);
    clear_to_eol();
    set_window(caller.left, caller.top, caller.right, caller.bottom);
}

void mark_year_day(int day, int month, const char* left, const char* right) {
    const YearDayPlace p = year_day_place(day, month, cal.sel_year);
    whole_screen();
    set_day_colour(day, month);
    go_to(day >= 10 ? p.col - 1 : p.col, p.row);
    put_text(left);
    go_to(p.col + 2, p.row);
    put_text(right);
}

void draw_year_month(int month, int year, bool clear) {
    const Block b = block_of(month);
    const int right = b.left + BLOCK_WIDTH - 1;
    const int n = days_in_month(month, year), w = day_of_week(1, month, year);

    if (settings.opt_week_numbers) {
        // Above each week column the week of its Sunday, or of the last day.
        set_window(b.left, b.top, right, b.top);
        set_attribute(slot(SLOT_WEEKNO));
        put_text("  KW ");
        const int weeks = (w + n + 5) / 7;
        for (int k = 0; k < weeks; ++k) {
            const int sunday = 7 * k + 8 - w;
            cprintf("%2d ", week_number(sunday < n ? sunday : n, month, year));
        }
        clear_to_eol();
    }
    if (clear) {
        fill_area(b.left, b.top + 1, right, b.top + 8, slot(SLOT_WEEKDAY));
        fill_area(b.left, b.top + 1, right, b.top + 1, slot(SLOT_MONTH));
    }
    whole_screen();
    set_attribute(slot(SLOT_MONTH));
    const char* name = month_names[month];
    go_to(b.left + 12 - static_cast<int>(std::strlen(name)) / 2, b.top + 1);
    put_text(name);

    static const char* const labels[7] = {"  Mo", "  Di", "  Mi", "  Do", "  Fr", "  Sa", "  So"};
    for (int j = 0; j < 7; ++j) {
        set_attribute(slot(j < 5 ? SLOT_WEEKDAY : SLOT_WEEKEND));
        go_to(b.left, b.top + 2 + j);
        put_text(labels[j]);
    }
    for (int d = 1; d <= n; ++d) {
        const YearDayPlace p = year_day_place(d, month, year);
        set_attribute(slot(p.weekday_index < 5 ? SLOT_WEEKDAY : SLOT_WEEKEND));
        go_to(p.col, p.row);
        cprintf("%2d", d);
    }
}

void draw_year_longterm(const LongtermSpan& span, int month, int year) {
    whole_screen();
    set_attribute(slot(SLOT_LONGTERM));
    // A damaged text may name days the month does not have.
    const int n = days_in_month(month, year);
    for (int d = span.first_day < 1 ? 1 : span.first_day; d <= span.last_day && d <= n; ++d) {
        const YearDayPlace p = year_day_place(d, month, year);
        go_to(p.col, p.row);
        cprintf("%2d", d);
    }
}

void draw_year_view(int half, bool clear_blocks) {
    const int year = cal.sel_year, first = first_month_of(half);
    draw_mode_line();
    whole_screen();
    set_attribute(slot(SLOT_MONTH));
    go_to(11, 1);
    put_text(" ╞─ "_cp);
    cprintf("%d", year);
    put_text(" ─╟ "_cp);
    go_to(38, 1);
    put_text("  \x18  ");
    go_to(38, SCREEN_ROWS);
    put_text("  \x19  ");

    for (int m = first; m < first + 6; ++m) draw_year_month(m, year, clear_blocks);
    draw_entries(half);

    if (year == cal.today_year && cal.today_month >= first && cal.today_month < first + 6)
        mark_year_day(cal.today_day, cal.today_month, TODAY_LEFT, TODAY_RIGHT);
    mark_year_day(cal.sel_day, cal.sel_month, SELECTED_LEFT, SELECTED_RIGHT);
    whole_screen();
}

int year_day_dialog(int flag) {
    const int from_col = input.mouse_col, from_row = input.mouse_row;
    int result = 0;
    for (;;) {
        poll_input(1);
        if (input.event_kind == 0) {
            // The pointer stays hidden over the day it opened until it moves away.
            if (flag == 1) {
                if (std::abs(input.mouse_col - from_col) < 3 && std::abs(input.mouse_row - from_row) < 2)
                    mouse_hide();
                else
                    flag = 0;
            }
            continue;
        }
        const int x = cal.sheet_x;
        const int button_row = cal.sheet_y + cal.sheet_lines.line_count + 2;
        int changed = -1;  // -1: no command of the sheet
        const std::span<const SheetButton> buttons = sheet_buttons(false);
        for (std::size_t i = 0; i < buttons.size() && changed < 0; ++i) {
            const ClickSpan span = button_click_span(buttons, i);
            if (key_or_click(buttons[i].key, x + span.from, x + span.to, button_row)) {
                cal.sheet_mode = buttons[i].mode;
                changed = sheet_commands.add();
            }
        }
        const bool on_lines = input.mouse_col >= x && input.mouse_col <= x + 32 &&
                              input.mouse_row >= cal.sheet_y + 3 &&
                              input.mouse_row <= cal.sheet_y + cal.sheet_lines.line_count + 1;
        if (changed < 0 && (input.key == 'e' || on_lines)) changed = sheet_commands.edit(input.key);
        if (changed != 0) {
            result = changed > 0 ? 1 : 0;
            break;
        }
    }
    restore_year_screen();
    return result;
}

void year_overview() {
    cal.active_view = 1;
    clear_screen();
    if (cal.sheet_mode == SHEET_TODO) cal.sheet_mode = SHEET_NOTES;
    draw_bars();
    YearView v{cal.sel_month / 7};
    show_year_view(v);

    for (;;) {
        poll_input(1);
        if (input.event_kind == 0) continue;

        if (key_or_click(27, 1, 12, 25)) {
            cal.active_view = 0;
            return;
        }
        if (key_or_click(SCAN_F1, 72, 80, 25)) {
            show_year_help(1);
        } else if (key_or_click(SCAN_PGUP, 38, 42, 1)) {
            previous_half(v);
            show_year_view(v);
        } else if (key_or_click(SCAN_PGDN, 38, 42, 25)) {
            next_half(v);
            show_year_view(v);
        } else if (key_or_click(SCAN_ALT_LEFT, 12, 13, 1)) {
            select_date(cal.sel_day, cal.sel_month, cal.sel_year - 1);
            show_year_view(v);
        } else if (key_or_click(SCAN_ALT_RIGHT, 20, 21, 1)) {
            select_date(cal.sel_day, cal.sel_month, cal.sel_year + 1);
            show_year_view(v);
        } else if (key_or_click('m', 51, 68, 25)) {
            cal.sheet_mode = static_cast<int16_t>((cal.sheet_mode + 1) % 4);
            draw_mode_line();
            v.clear_blocks = false;
            show_year_view(v);
        } else if (key_or_click('h', 72, 80, 1)) {
            // Refused only when today lies outside the calendar; the half
            // follows the selection then.
            select_date(cal.today_day, cal.today_month, cal.today_year);
            v.half = cal.sel_month / 7;
            show_year_view(v);
        } else if (input.key == 0 && selection_key(input.ext_key)) {
            int day = cal.sel_day, month = cal.sel_month;
            const int old_day = day, old_month = month;
            step_target(input.ext_key, day, month);
            if (select_date(day, month, cal.sel_year)) move_brackets(old_day, old_month);
        } else if (input.key == ' ') {
            open_day(v, cal.sel_day, cal.sel_month);
        } else if (input.event_kind == 1 && on_weekday_rows(input.mouse_row)) {
            open_clicked_day(v);
        }
    }
}
