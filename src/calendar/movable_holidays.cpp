#include "calendar/movable_holidays.h"

// Not built yet: coded holidays keep the dates they were loaded with.
void compute_movable_holidays() {}
