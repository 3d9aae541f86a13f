// velmora-admin init [DIR]: the first data files of a new diary.
#pragma once
#include <string>
#include <vector>

inline constexpr const char* INIT_USAGE = "velmora-admin init [DIR]";

// args: the words after "init". Returns the exit status.
int init_command(std::vector<std::string> args);
