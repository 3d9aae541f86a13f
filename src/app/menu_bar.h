// The menu bar on the bottom row and the context-help indicator.
#pragma once

void draw_menu_bar();
void draw_help_indicator();
