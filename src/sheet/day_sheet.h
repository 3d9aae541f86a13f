// The day sheet and the todo list.
#pragma once

void draw_sheet(int redraw_frame);
