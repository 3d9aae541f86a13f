#include "support/sim_in_process.h"

#include <gtest/gtest.h>

#include <csignal>
#include <sstream>

std::vector<ScriptItem> script_items(const std::string& text) {
    std::istringstream in(text);
    std::vector<ScriptItem> items;
    ScriptError error{};
    EXPECT_TRUE(parse_script(in, items, error)) << error.line << ": " << error.message;
    return items;
}

bool LosingDisplay::key_available(bool may_block) {
    try {
        return SimPlatform::key_available(may_block);
    } catch (const SimPowerOff&) {
        throw DisplayLost{lost_signal};
    }
}
