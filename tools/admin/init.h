// velmora-admin init [DIR] [--land CODE]: the first data files of a new
// diary, with the public holidays of one federal state or of all.
#pragma once
#include <string>
#include <vector>

inline constexpr const char* INIT_USAGE = "velmora-admin init [DIR] [--land CODE]";

// args: the words after "init". Returns the exit status.
int init_command(std::vector<std::string> args);
