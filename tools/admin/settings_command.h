// velmora-admin settings [DIR] [NAME=VALUE...] and
// velmora-admin standard-settings [DIR] [--overwrite]: the settings file.
#pragma once
#include <string>
#include <vector>

inline constexpr const char* SETTINGS_USAGE = "velmora-admin settings [DIR] [NAME=VALUE...]";
inline constexpr const char* STANDARD_SETTINGS_USAGE = "velmora-admin standard-settings [DIR] [--overwrite]";

// Lists every settings byte as NAME=VALUE, or changes the bytes named.
// args: the words after "settings". Returns the exit status.
int settings_command(std::vector<std::string> args);

// Writes the standard settings over a damaged or missing velmora.bin (a
// sound one only with --overwrite). Returns the exit status.
int standard_settings_command(std::vector<std::string> args);
