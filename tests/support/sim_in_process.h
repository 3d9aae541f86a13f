// The scripted platform inside the test's own process: the items of a
// script, and a display that goes away when the script is used up.
#pragma once
#include <csignal>
#include <string>
#include <vector>

#include "platform/sim/script.h"
#include "platform/sim/sim_platform.h"

// The items of a script text; a line that does not parse fails the test
// (the items before it come back).
std::vector<ScriptItem> script_items(const std::string& text);

// The display goes away while the program runs (a hang-up, a closed
// terminal window): once the script is used up, the wait for a key throws
// DisplayLost for lost_signal (0: the user closed the window) instead of
// switching the machine off.
class LosingDisplay : public SimPlatform {
public:
    using SimPlatform::SimPlatform;
    bool key_available(bool may_block) override;
    int lost_signal = SIGHUP;
};
