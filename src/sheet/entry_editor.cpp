#include "sheet/entry_editor.h"

// Not built yet.
int edit_entries(int) { return 0; }
