// The scripted platform, in process, keeping the screen as it stood at every
// wait of the program.
#pragma once
#include <array>
#include <vector>

#include "platform/console.h"
#include "platform/sim/sim_platform.h"

using Screen = std::array<std::array<Cell, SCREEN_COLS>, SCREEN_ROWS>;

class WaitRecorder : public SimPlatform {
public:
    using SimPlatform::SimPlatform;
    struct Wait {
        int ms;
        Screen screen;
    };
    std::vector<Wait> waits;

    void wait_ms(int ms) override {
        Wait w{ms, {}};
        for (int r = 0; r < SCREEN_ROWS; ++r)
            for (int c = 0; c < SCREEN_COLS; ++c) w.screen[r][c] = console().cells[r][c];
        waits.push_back(w);
        SimPlatform::wait_ms(ms);
    }
};
