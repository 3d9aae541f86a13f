// velmora-admin sync [DIR] [--url URL] [--user NAME] [--password-command CMD]
// [--ca FILE] [--auto-sync on|off] [--holidays on|off|FROM-TO]: the diary and
// one CalDAV calendar brought into step, both ways.
#pragma once
#include <string>
#include <vector>

inline constexpr const char* SYNC_USAGE =
    "velmora-admin sync [DIR] [--url URL] [--user NAME] [--password-command CMD] [--ca FILE] [--auto-sync on|off]"
    " [--holidays on|off|FROM-TO]";

// args: the words after "sync". Returns the exit status: 0 when diary and
// calendar are in step, 1 when the sync could not be done or stopped half
// way (diary and state stay consistent; the next sync goes on), 2 for a
// wrong command line.
int sync_command(const std::vector<std::string>& args);
