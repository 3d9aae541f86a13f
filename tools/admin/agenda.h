// velmora-admin agenda [DIR] [--from YYYY-MM-DD] [--days N] [--todo]
#pragma once
#include <string>
#include <vector>

inline constexpr const char* AGENDA_USAGE = "velmora-admin agenda [DIR] [--from YYYY-MM-DD] [--days N] [--todo]";

// The entries of each day from a date on, as plain UTF-8 text for a shell,
// a login message or a mail; args are the words after "agenda". Returns the
// exit status.
int agenda_command(std::vector<std::string> args);
