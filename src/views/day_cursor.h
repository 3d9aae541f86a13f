// The day cursor and the navigation of the selected date.
#pragma once
#include <cstdint>

// The 6 x 3 cells (character, attribute) under the cursor frame.
extern uint8_t cursor_save[6 * 3 * 2];

// 0 draws the cursor and the sheet; -1 is a click at the mouse position; -2
// goes to today; extended scan codes move by day, week, month or year. Other
// codes are ignored.
void move_day_cursor(int code);
