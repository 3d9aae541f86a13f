// The framed box with drop shadow that every dialog opens.
#pragma once
#include <cstdint>

#include "platform/console.h"

// One save buffer for all boxes: boxes do not nest.
extern uint8_t box_save[SCREEN_COLS * SCREEN_ROWS * 2];

// The rectangle includes the shadow; leaves the inner window current and the
// attribute 0.
void open_box(int left, int top, int right, int bottom);
// Puts back what open_box saved and makes the whole screen the window.
void close_box(int left, int top, int right, int bottom);
