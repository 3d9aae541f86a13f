#include "views/year_overview.h"

// Not built yet.
void year_overview() {}
