#include "platform/window/window_layout.h"

#include <algorithm>

// The border is what the text area leaves: at the largest scale, however
// thin (a window of exactly twice the area has none).
WindowLayout layout_for(int width, int height) {
    WindowLayout l;
    l.scale = std::max(1, std::min(width / IMAGE_WIDTH, height / IMAGE_HEIGHT));
    l.text_x = (width - IMAGE_WIDTH * l.scale) / 2;
    l.text_y = (height - IMAGE_HEIGHT * l.scale) / 2;
    return l;
}

int opening_scale(int width, int height, bool& framed) {
    const int with_border = std::min(width / FRAMED_WIDTH, height / FRAMED_HEIGHT);
    const int bare = std::min(width / IMAGE_WIDTH, height / IMAGE_HEIGHT);
    framed = with_border >= bare || bare < 1;
    return std::max(1, framed ? with_border : bare);
}

bool cell_at(const WindowLayout& layout, int x, int y, int& col, int& row) {
    const int dx = x - layout.text_x, dy = y - layout.text_y;
    const int cw = CELL_WIDTH * layout.scale, ch = CELL_HEIGHT * layout.scale;
    // Floor division, so that a pixel left of or above the area is outside.
    const int c = (dx >= 0 ? dx / cw : -1 - (-dx - 1) / cw) + 1;
    const int r = (dy >= 0 ? dy / ch : -1 - (-dy - 1) / ch) + 1;
    col = std::clamp(c, 1, SCREEN_COLS);
    row = std::clamp(r, 1, SCREEN_ROWS);
    return c == col && r == row;
}
