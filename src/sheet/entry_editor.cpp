#include "sheet/entry_editor.h"

// Not built yet.
int edit_entries(int) { return 0; }

// Not built yet.
void draw_move_prompt() {}
