// The day cursor and the navigation of the selected date.
#pragma once

void move_day_cursor(int code);
