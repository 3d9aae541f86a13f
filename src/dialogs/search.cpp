#include "dialogs/search.h"

// Not built yet.
void search_dialog() {}
