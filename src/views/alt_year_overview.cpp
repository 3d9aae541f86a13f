#include "views/alt_year_overview.h"

// Not built yet.
void alt_year_overview(int) {}
