// The entry editor of the day sheet.
#pragma once

int edit_entries(int key);
// The prompt on the sheet while a note is being moved to another day.
void draw_move_prompt();
