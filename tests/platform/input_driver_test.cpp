#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "platform/sim/sim_platform.h"
#include "support/sim_in_process.h"

namespace {

struct Report {
    int mask, buttons, x, y;
};
std::vector<Report> reports;
void record(int mask, int buttons, int x, int y) { reports.push_back({mask, buttons, x, y}); }

// The headless backend hands mouse reports to the same driver as the
// terminal and the window: only the conditions the handler asked for reach
// it, and a reset takes the handler away.
TEST(InputDriver, TheScriptedMouseReachesTheHandlerAsItsMaskSelects) {
    struct Case {
        int mask;
        std::vector<int> seen;  // the masks of the reports that reached the handler
    };
    const Case cases[] = {
        {2, {2}},
        {4, {4}},
        {1, {1, 1}},
        {6, {2, 4}},
        {7, {1, 2, 4, 1}},
    };
    for (const Case& c : cases) {
        reports.clear();
        std::ostringstream out;
        SimPlatform sim(".", 0, true, script_items("click 3 4\nmove 9 9\nkey q\n"), out);
        EXPECT_EQ(sim.mouse_reset(), 2);
        sim.install_mouse_handler(c.mask, record);
        EXPECT_EQ(sim.read_key_byte(), 'q') << "mask " << c.mask;
        std::vector<int> seen;
        for (const Report& r : reports) seen.push_back(r.mask);
        EXPECT_EQ(seen, c.seen) << "mask " << c.mask;
    }
    // The last case's last report: the move, in virtual pixels.
    ASSERT_FALSE(reports.empty());
    EXPECT_EQ(reports.back().x, 64);
    EXPECT_EQ(reports.back().y, 64);
}

TEST(InputDriver, AfterAResetOrWithoutAMouseNoReportArrives) {
    for (bool mouse : {true, false}) {
        reports.clear();
        std::ostringstream out;
        SimPlatform sim(".", 0, mouse, script_items("click 3 4\nkey a\nclick 5 6\nkey b\n"), out);
        sim.install_mouse_handler(7, record);
        EXPECT_EQ(sim.read_key_byte(), 'a');
        EXPECT_EQ(reports.size(), mouse ? 3u : 0u);
        EXPECT_EQ(sim.mouse_reset(), mouse ? 2 : 0);
        reports.clear();
        EXPECT_EQ(sim.read_key_byte(), 'b');
        EXPECT_TRUE(reports.empty());
    }
}

TEST(InputDriver, ThePointerLevelCountsHidesButNoShowsBeyondVisible) {
    std::ostringstream out;
    SimPlatform sim(".", 0, true, {}, out);
    sim.mouse_reset();
    // Each step: show (+1) or hide (-1), and whether the pointer shows after it.
    const std::pair<int, bool> steps[] = {{+1, true}, {+1, true}, {-1, false}, {-1, false},
                                          {+1, false}, {+1, true}, {-1, false}};
    EXPECT_FALSE(sim.pointer_visible());
    for (auto [step, visible] : steps) {
        if (step > 0)
            sim.mouse_show();
        else
            sim.mouse_hide();
        EXPECT_EQ(sim.pointer_visible(), visible);
    }
    sim.mouse_show();
    sim.mouse_reset();
    EXPECT_FALSE(sim.pointer_visible()) << "a reset hides the pointer";
}

}  // namespace
