#include "dialogs/new_date.h"

// Not built yet.
void new_date_dialog() {}
