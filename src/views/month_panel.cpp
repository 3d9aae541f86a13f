#include "views/month_panel.h"

#include <cstring>

#include "state/calendar_state.h"
#include "calendar/dates.h"
#include "entries/holiday_dates.h"
#include "entries/entry_table.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "settings/settings.h"
#include "sheet/entry_date.h"
#include "views/alt_year_overview.h"
#include "views/areas.h"
#include "views/year_overview.h"

namespace {

// Nothing of a month is drawn below this row.
constexpr int LAST_PANEL_ROW = 24;
constexpr int WEEKNO_COL = 44;

constexpr uint8_t GLYPH_ARROW_LINE_START = 0xC8;  // a line starting two pixels into the cell
constexpr uint8_t GLYPH_LINE = 0xC4;
constexpr uint8_t GLYPH_BIRTHDAY = 0xF8;
constexpr uint8_t GLYPH_NO_NOTES = 0xE1;  // + 1..4 notes gives one to four dots

void fill(int left, int top, int right, int bottom, ColourSlot slot) {
    fill_area(left, top, right, bottom, settings.slot[slot]);
}

// Where day d of a month whose 1st is weekday w stands below title row t.
struct DayPlace {
    int weekday_index;  // 0 Monday .. 6 Sunday
    int col;            // first column of the cell
    int row;
};

DayPlace day_place(int d, int w, int t) {
    int i = w + d - 2;
    return {i % 7, 6 * (i % 7) + 1, t + 3 + 2 * (i / 7)};
}

void draw_today_box(int w, int t) {
    DayPlace p = day_place(cal.today_day, w, t);
    if (p.row > LAST_PANEL_ROW - 1) return;
    set_attribute(settings.slot[SLOT_TODAY]);
    go_to(p.col, p.row - 1);
    put_text("┌────┐"_cp);
    go_to(p.col, p.row);
    put_text("│"_cp);
    go_to(p.col + 5, p.row);
    put_text("│"_cp);
    go_to(p.col, p.row + 1);
    put_text("└────┘"_cp);
}

}  // namespace

bool longterm_span(int index, int month, int year, LongtermSpan& span) {
    const Entry* e = table[index];
    return e && longterm_span(*e, month, year, span);
}

void draw_longterm_range(int index, int title_row, int month, int year) {
    LongtermSpan span;
    if (!longterm_span(index, month, year, span)) return;
    switch (cal.active_view) {
        case 0: break;
        case 1: return draw_year_longterm(span, month, year);
        case 2: return draw_alt_longterm(span, month, year);
        default: return;
    }

    const int w = day_of_week(1, month, year);
    // A damaged text may name days the month does not have.
    const int n = days_in_month(month, year);
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_attribute(settings.slot[SLOT_LONGTERM]);
    for (int d = span.first_day < 1 ? 1 : span.first_day; d <= span.last_day && d <= n; ++d) {
        DayPlace p = day_place(d, w, title_row);
        if (p.row > LAST_PANEL_ROW) break;
        if (d != span.first_day || span.open_start) {
            go_to(p.col, p.row);
            put_char(p.weekday_index == 0 ? GLYPH_ARROW_LINE_START : GLYPH_LINE);
            put_text(d < 10 ? "─-"_cp : "-");
        }
        if (d != span.last_day || span.open_end) {
            go_to(p.col + 4, p.row);
            put_text(p.weekday_index == 6 ? "─-"_cp : "──"_cp);
        }
    }
}

void draw_month(int month, int year, int title_row) {
    const int t = title_row;
    const int n = days_in_month(month, year);
    const int w = day_of_week(1, month, year);
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);

    set_attribute(settings.slot[SLOT_MONTH]);
    const char* name = month_names[month];
    go_to(10 - static_cast<int>(std::strlen(name)) / 2, t);
    put_text(name);
    if (t == 2 || month == 1) {
        go_to(34, t);
        cprintf("%04d", year);
    }

    go_to(2, t + 1);
    set_attribute(settings.slot[SLOT_WEEKDAY]);
    put_text(" Mo    Di    Mi    Do    Fr  ");
    set_attribute(settings.slot[SLOT_WEEKEND]);
    put_text("  Sa    So ");

    if (year == cal.today_year && month == cal.today_month) draw_today_box(w, t);

    for (int d = 1; d <= n; ++d) {
        DayPlace p = day_place(d, w, t);
        if (p.row > LAST_PANEL_ROW) break;
        set_attribute(settings.slot[p.weekday_index >= 5 ? SLOT_WEEKEND : SLOT_WEEKDAY]);
        go_to(p.col + 2, p.row);
        cprintf("%2d", d);
        if (settings.opt_week_numbers && (p.weekday_index == 6 || d == n)) {
            set_attribute(settings.slot[SLOT_WEEKNO]);
            go_to(WEEKNO_COL, p.row);
            cprintf("%2d", week_number(d, month, year));
        }
    }

    // Entries from the end of the table to its start: the lower index is drawn
    // last and so wins a shared place.
    int notes[32] = {};
    for (int index = table.entry_count - 1; index >= 0; --index) {
        const Entry* e = table[index];
        if (!e || !e->active) continue;
        if (e->type == TYPE_LONGTERM) {
            draw_longterm_range(index, t, month, year);
            continue;
        }
        if (e->type < TYPE_HOLIDAY || e->type > TYPE_NOTE) continue;
        if (e->day < 1 || e->day > n || e->month != month) continue;
        if (e->type == TYPE_NOTE && e->year != year) continue;
        DayPlace p = day_place(e->day, w, t);
        if (p.row > LAST_PANEL_ROW) continue;
        set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
        set_attribute(settings.slot[SLOT_HOLIDAY + e->type]);
        switch (e->type) {
            case TYPE_HOLIDAY:
                go_to(p.col + (e->day >= 10 ? 2 : 3), p.row);
                cprintf("%d", e->day);
                break;
            case TYPE_BIRTHDAY:
                go_to(p.col + (e->day >= 10 ? 1 : 2), p.row);
                put_char(GLYPH_BIRTHDAY);
                break;
            case TYPE_NOTE:
                if (notes[e->day] < 4) ++notes[e->day];
                go_to(p.col + 4, p.row);
                put_char(static_cast<uint8_t>(GLYPH_NO_NOTES + notes[e->day]));
                break;
        }
    }
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
}

int month_panel_bottom_for(int month, int year) {
    return (day_of_week(1, month, year) + days_in_month(month, year) + 5) / 7 * 2 + 4;
}

void show_month_panel() {
    holidays_for_year(cal.sel_year);
    cal.month_panel_bottom = static_cast<int16_t>(month_panel_bottom_for(cal.sel_month, cal.sel_year));
    draw_month_panel();
}

void draw_month_panel() {
    const int month = cal.sel_month, year = cal.sel_year;
    const int bottom = month_panel_bottom_for(month, year);

    if (settings.opt_week_numbers) {
        fill(43, 2, 46, bottom, SLOT_WEEKNO);
        go_to(WEEKNO_COL, 3);
        put_text("KW");
    }
    fill(1, 2, 42, bottom, SLOT_MONTH);
    go_to(3, 2);
    put_text("╞─           ─╟"_cp);
    go_to(31, 2);
    put_text("╞─      ─╟"_cp);

    draw_month(month, year, 2);

    if (!cal.show_next_month) {
        // What a taller month drawn before left below this one.
        if (bottom <= 15) fill(1, bottom + 1, 46, 16, SLOT_SCREEN);
        return;
    }

    fill(1, bottom + 1, 46, bottom + 1, SLOT_SCREEN);
    if (settings.opt_week_numbers) {
        fill(43, bottom + 2, 46, LAST_PANEL_ROW, SLOT_WEEKNO);
        go_to(WEEKNO_COL, bottom + 3);
        put_text("KW");
    }
    fill(1, bottom + 2, 42, LAST_PANEL_ROW, SLOT_MONTH);

    const int next_month = month == 12 ? 1 : month + 1;
    const int next_year = month == 12 ? year + 1 : year;
    // January after the last year of the calendar stays empty.
    if (next_year >= FIRST_YEAR && next_year <= LAST_YEAR) draw_month(next_month, next_year, bottom + 2);
}

bool panel_click_moves(int col, int row) {
    if (col >= 1 && col <= 42 && row <= 23 && row % 2 == 1) return true;
    return row == 2 && !PANEL_YEAR_DIGITS.contains(col, row);
}
