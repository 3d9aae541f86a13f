// The date and clock header at the top right of the main screen; also the
// main loop's idle wait.
#pragma once
#include "screen/input.h"

// The header box; a click into it, or the key h, selects today.
inline constexpr int HEADER_LEFT = 55, HEADER_TOP = 1, HEADER_RIGHT = 76, HEADER_BOTTOM = 3;
inline constexpr ClickRect HEADER_AREA = {HEADER_LEFT, HEADER_RIGHT, HEADER_TOP, HEADER_BOTTOM};

// Mode 1 reads today's date; 2 draws the header and the clock once; 0 keeps
// the clock running until input is pending. 1 when midnight was seen.
int clock_header(int mode);
