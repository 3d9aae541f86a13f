#include "sheet/day_sheet.h"

// Not built yet.
void draw_sheet(int) {}
