// The day sheet and the todo list.
#pragma once

#include <cstddef>
#include <span>

#include "screen/input.h"
#include "state/calendar_state.h"

// What the sheet of the selected day (or the todo list) lists, from the
// table and the selection: the entry of each line, as sheet_lines holds it.
struct SheetListing {
    SheetLines lines;
    bool overflow;  // more entries qualified than fit
};
SheetListing sheet_listing();

// The frame's height for a sheet of line_count lines.
int sheet_frame_height(int line_count);

// Brings the sheet's state up to date with the table and the selection
// (sheet_lines; the priority keys 100, 200, ... of the listed tasks in the
// todo list; sheet_height when the frame is redrawn) and draws it.
void show_sheet(int redraw_frame);

// The drawing reads the state and the table and writes neither.
// The sheet at sheet_x/sheet_y; with redraw_frame also the frame.
void draw_sheet(int redraw_frame);
// The frame for line_count lines in the current attribute; leaves the
// frame's window current.
void draw_sheet_frame();
// A button of the sheet's button row. The buttons stand one after another
// from column sheet_x + 1; each adds an entry: sheet_mode = mode, then
// new_entry.
struct SheetButton {
    const char* label;  // " [N]"
    int key;
    int16_t mode;       // SheetMode
    int slot;           // its colour
    bool fixed;         // drawn only while holidays and birthdays are editable
};
extern const SheetButton day_buttons[4];
extern const SheetButton todo_buttons[1];

// The buttons the sheet offers: todo_buttons in the todo list, else day_buttons.
std::span<const SheetButton> sheet_buttons(bool todo);
// Where a click gives buttons[i], in columns from sheet_x: the button without
// its leading blank, at its place as if every button before it were drawn.
ClickSpan button_click_span(std::span<const SheetButton> buttons, std::size_t i);

// The sheet's lines as last shown, where a click opens the editor.
ClickRect sheet_text_area();
// Where a click gives buttons[i] on the sheet as last shown.
ClickRect sheet_button_area(std::span<const SheetButton> buttons, std::size_t i);

// SLOT_TODAY when day.month of sel_year is today, else SLOT_SELECTED.
void set_day_colour(int day, int month);
