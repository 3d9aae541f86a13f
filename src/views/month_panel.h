// The month panel of the main screen, and the long-term ranges that every
// calendar view draws.
#pragma once

#include "entries/longterm.h"
#include "screen/input.h"

// The span of the long-term entry at index in month of year; false when the
// range does not touch that month or the text gives no end month.
bool longterm_span(int index, int month, int year, LongtermSpan& span);

// The year's digits in the panel's title row; a click there opens the year.
inline constexpr ClickRect PANEL_YEAR_DIGITS = {34, 37, 2, 2};
// Whether a click there is one the day cursor takes (move_day_cursor(-1)):
// the panel's odd rows, where the days and the month titles stand, and the
// title row beside the year's digits.
bool panel_click_moves(int col, int row);

// The last screen row of the first month's area: 12, 14 or 16 for four, five
// or six week rows.
int month_panel_bottom_for(int month, int year);

// Brings what the panel shows up to date with the selection (the movable
// holidays of sel_year, month_panel_bottom) and draws it.
void show_month_panel();

// The drawing reads the state and the table and writes neither.
// The whole panel for sel_month/sel_year, with the following month below it
// when show_next_month is set.
void draw_month_panel();
// One month with its title on title_row.
void draw_month(int month, int year, int title_row);
// The covered days of a long-term entry in month of year, in the form of the
// active view; title_row places the month-panel form.
void draw_longterm_range(int index, int title_row, int month, int year);
