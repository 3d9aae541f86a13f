// The entry editor of the day sheet: selecting, deleting, editing, moving
// notes and ordering tasks; and the prompt while a note is being moved.
#pragma once

#include "screen/input.h"

// A command drawn with draw_hotkey_label from column col; the key, or a
// click from its first to its last character that is not a blank, gives it.
struct LabelCommand {
    const char* hot;
    const char* label;
    int key;
    int col;  // from the origin the user of the table gives
};
ClickSpan label_click_span(const LabelCommand& command, int origin);
void draw_label_command(const LabelCommand& command, int origin, int row);
bool label_key_or_click(const LabelCommand& command, int origin, int row);

// The move prompt's buttons on screen row 3: Zurück puts the note back on
// its day, OK on the selected one. True when the event gives that button.
enum MoveButton { MOVE_BACK, MOVE_OK };
int move_button_key(MoveButton button);
ClickRect move_button_area(MoveButton button);

// Runs the editor on the sheet as last shown. key is the key that opened
// it: 'e', or -1 for a click (mouse_row names the line). Returns 1 when the
// caller must redraw its calendar: after a deletion, after a move was
// started, after an edit of a long-term entry, and in the year overview
// when a click chose another kind than sheet_mode; else 0.
int edit_entries(int key);
// current + delta when that sheet line lists an entry (sheet_mode then
// takes its kind), else current.
int step_selection(int current, int delta);
// Asks whether to delete the entry with this text: 1 for Ja, 0 for Nein.
int confirm_delete(const char* text);
// Draws the move prompt; draw_sheet calls it while move_pending is set.
void draw_move_prompt();

// The screen under the move prompt, kept while a note is being moved.
void save_under_move_prompt();
void restore_under_move_prompt();
