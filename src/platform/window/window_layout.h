// Where the text area sits in a window of any size: scaled by the largest
// whole factor at which it fits, square pixels, centred; the rest of the
// window is border.
#pragma once

#include "platform/screen_image.h"

// The border around the text area at scale 1, in pixels on every side.
inline constexpr int BORDER_PIXELS = 8;
inline constexpr int FRAMED_WIDTH = IMAGE_WIDTH + 2 * BORDER_PIXELS;
inline constexpr int FRAMED_HEIGHT = IMAGE_HEIGHT + 2 * BORDER_PIXELS;

struct WindowLayout {
    int scale = 1;
    int text_x = BORDER_PIXELS, text_y = BORDER_PIXELS;  // the text area's top left in the window
    bool operator==(const WindowLayout&) const = default;
};

WindowLayout layout_for(int width, int height);

// The scale a new window opens at on a screen of that size: the largest
// whole one at which it fits with its border, or without it where only that
// lets a larger scale fit (framed tells which).
int opening_scale(int width, int height, bool& framed);

// The text cell (1-based) under a window pixel; false when it is outside the
// text area (col and row then hold the nearest cell).
bool cell_at(const WindowLayout& layout, int x, int y, int& col, int& row);
