#include "dialogs/options.h"

// Not built yet.
int options_dialog() { return 0; }
