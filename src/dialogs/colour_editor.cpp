#include "dialogs/colour_editor.h"

// Not built yet.
void colour_editor() {}
