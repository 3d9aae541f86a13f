// The day sheet and the todo list.
#pragma once

// "" and "Montag" .. "Sonntag" by weekday number.
extern const char* const weekday_long_names[8];

// Draws the sheet of the selected day (or the todo list) at sheet_x/sheet_y,
// rebuilding sheet_lines; with redraw_frame also the frame.
void draw_sheet(int redraw_frame);
// Sizes the frame from line_count and draws it in the current attribute;
// leaves the frame's window current.
void draw_sheet_frame();
// SLOT_TODAY when day.month of sel_year is today, else SLOT_SELECTED.
void set_day_colour(int day, int month);
