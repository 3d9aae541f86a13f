#include "sheet/new_entry.h"

// Not built yet.
int new_entry() { return 0; }
