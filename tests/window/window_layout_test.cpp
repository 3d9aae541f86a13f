#include <gtest/gtest.h>

#include <vector>

#include "platform/window/window_layout.h"

namespace {

// The text area (640 x 400 at scale 1) takes the largest whole scale at
// which it fits, and sits centred; the rest is border.
TEST(WindowLayout, LargestWholeScaleCentred) {
    struct Case {
        int w, h;
        WindowLayout want;
    };
    for (Case c : std::vector<Case>{{656, 416, {1, 8, 8}},
                                    {1279, 800, {1, 319, 200}},
                                    {1280, 800, {2, 0, 0}},
                                    {1311, 831, {2, 15, 15}},
                                    {1312, 832, {2, 16, 16}},
                                    {1990, 1290, {3, 35, 45}},
                                    {3000, 900, {2, 860, 50}},
                                    {700, 2000, {1, 30, 800}},
                                    {600, 300, {1, -20, -50}}}) {
        EXPECT_EQ(layout_for(c.w, c.h), c.want) << c.w << "x" << c.h;
    }
}

// A new window: with its border where that fits at the largest scale,
// without it where only that lets the larger scale fit.
TEST(WindowLayout, OpeningScaleForTheScreen) {
    struct Case {
        int w, h;
        int scale;
        bool framed;
    };
    for (Case c : std::vector<Case>{{600, 300, 1, true},
                                    {1024, 768, 1, true},
                                    {1279, 900, 1, true},
                                    {1280, 800, 2, false},
                                    {1280, 900, 2, false},
                                    {1312, 832, 2, true},
                                    {1920, 1080, 2, true},
                                    {1920, 1200, 3, false},
                                    {2560, 1440, 3, true}}) {
        bool framed = !c.framed;
        EXPECT_EQ(opening_scale(c.w, c.h, framed), c.scale) << c.w << "x" << c.h;
        EXPECT_EQ(framed, c.framed) << c.w << "x" << c.h;
    }
}

TEST(WindowLayout, PixelsToCells) {
    const WindowLayout l = layout_for(1990, 1290);  // scale 3 from (35, 45)
    struct Case {
        int x, y;
        bool inside;
        int col, row;
    };
    for (Case c : std::vector<Case>{{35, 45, true, 1, 1},
                                    {35 + 23, 45 + 47, true, 1, 1},
                                    {35 + 24, 45 + 48, true, 2, 2},
                                    {35 + 1919, 45 + 1199, true, 80, 25},
                                    {34, 100, false, 1, 2},
                                    {35 + 1920, 100, false, 80, 2},
                                    {100, 44, false, 3, 1},
                                    {100, 45 + 1200, false, 3, 25},
                                    {0, 0, false, 1, 1}}) {
        int col = 0, row = 0;
        EXPECT_EQ(cell_at(l, c.x, c.y, col, row), c.inside) << c.x << "," << c.y;
        EXPECT_EQ(col, c.col) << c.x << "," << c.y;
        EXPECT_EQ(row, c.row) << c.x << "," << c.y;
    }
}

}  // namespace
