#include "views/day_cursor.h"

#include "state/calendar_state.h"
#include "state/selection.h"
#include "calendar/dates.h"
#include "platform/console.h"
#include "screen/input.h"
#include "sheet/day_sheet.h"

uint8_t cursor_save[6 * 3 * 2];

namespace {

// The frame around day d of the month whose 1st is weekday w: columns
// left .. left+5, rows row-1 .. row+1.
struct FramePlace {
    int left, row;
};

FramePlace frame_place(int d, int w) {
    int i = w + d - 2;
    return {6 * (i % 7) + 1, 5 + 2 * (i / 7)};
}

void put_back(int d, int w) {
    FramePlace f = frame_place(d, w);
    restore_rect(f.left, f.row - 1, f.left + 5, f.row + 1, cursor_save);
}

void draw_cursor(int w) {
    FramePlace f = frame_place(cal.sel_day, w);
    save_rect(f.left, f.row - 1, f.left + 5, f.row + 1, cursor_save);
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_day_colour(cal.sel_day, cal.sel_month);
    go_to(f.left, f.row);
    put_char(0xD6);
    go_to(f.left + 5, f.row);
    put_char(0xD7);
    static const uint8_t top[] = {0xD0, 0xD1, 0xD1, 0xD1, 0xD1, 0xD2};
    static const uint8_t bottom[] = {0xD3, 0xD4, 0xD4, 0xD4, 0xD4, 0xD5};
    go_to(f.left, f.row - 1);
    for (uint8_t ch : top) put_char(ch);
    go_to(f.left, f.row + 1);
    for (uint8_t ch : bottom) put_char(ch);
    cal.sheet_x = 48;
    cal.sheet_y = 5;
    show_sheet(1);
}

void month_back(int& m, int& y) {
    if (--m < 1) {
        m = 12;
        --y;
    }
}

void month_on(int& m, int& y) {
    if (++m > 12) {
        m = 1;
        ++y;
    }
}

// A click on the panel: the arrows of row 2, a day of the first month, or a
// day of the following month below it. Anything else changes nothing.
void click(int& d, int& m, int& y, int w, int n) {
    const int col = input.mouse_col, row = input.mouse_row;
    const int bottom = cal.month_panel_bottom;
    if (row == 2) {
        if (col >= 3 && col <= 4) month_back(m, y);
        else if (col >= 16 && col <= 17) month_on(m, y);
        else if (col >= 30 && col <= 32) --y;
        else if (col >= 39 && col <= 41) ++y;
        return;
    }
    if (row < bottom) {
        int day = (col - 1) / 6 + 7 * (row - 5) / 2 - w + 2;
        if (day >= 1 && day <= n) d = day;
        return;
    }
    if (cal.show_next_month) {
        int next_m = m, next_y = y;
        month_on(next_m, next_y);
        int w_next = day_of_week(1, next_m, next_y);
        // No more than four week rows of the following month are ever visible.
        int day = (col - 1) / 6 + 7 * (row - 5 - bottom) / 2 - w_next + 2;
        if (day >= 1 && day <= 28) {
            d = day;
            m = next_m;
            y = next_y;
            cal.month_scroll_pending = 1;
        }
    }
}

}  // namespace

void move_day_cursor(int code) {
    const int w = day_of_week(1, cal.sel_month, cal.sel_year);
    const int n = days_in_month(cal.sel_month, cal.sel_year);
    int d = cal.sel_day, m = cal.sel_month, y = cal.sel_year;

    if (code == 0) {
        draw_cursor(w);
        return;
    }
    switch (code) {
        case -1: click(d, m, y, w, n); break;
        case -2:
            d = cal.today_day;
            m = cal.today_month;
            y = cal.today_year;
            break;
        case 75: --d; break;
        case 77: ++d; break;
        case 72: d -= 7; break;
        case 80: d += 7; break;
        case 73:
        case 115: month_back(m, y); break;
        case 81:
        case 116: month_on(m, y); break;
        case 155: --y; break;
        case 157: ++y; break;
        default: return;
    }

    // Carry over the ends of the month; today's day is never carried, it may
    // exceed the length of the month on screen.
    if (d < 1) {
        month_back(m, y);
        d += days_in_month(m, y);
    } else if (d > n && code != -2) {
        month_on(m, y);
        d -= n;
    }

    const int old_day = cal.sel_day, old_month = cal.sel_month, old_year = cal.sel_year;
    select_date(d, m, y);
    const bool moved_within_month =
        cal.sel_day != old_day && cal.sel_month == old_month && cal.sel_year == old_year;
    if (cal.sheet_mode < SHEET_TODO && !moved_within_month) return;

    if (cal.sheet_mode == SHEET_TODO) cal.sheet_mode = SHEET_NOTES;
    put_back(old_day, w);
    draw_cursor(w);
}
