#include "views/day_cursor.h"

// Not built yet.
void move_day_cursor(int) {}
