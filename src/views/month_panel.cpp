#include "views/month_panel.h"

// Not built yet.
void draw_month_panel() {}
