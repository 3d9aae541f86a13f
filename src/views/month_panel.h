// The month panel of the main screen.
#pragma once

void draw_month_panel();
