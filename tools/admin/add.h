// velmora-admin add [DIR] --date YYYY-MM-DD (--note TEXT | --longterm TT.MM
// TEXT | --birthday TEXT | --holiday TEXT | --task TEXT): one entry, by the
// rules of the day sheet's own new-entry field.
#pragma once
#include <string>
#include <vector>

inline constexpr const char* ADD_USAGE =
    "velmora-admin add [DIR] --date YYYY-MM-DD (--note TEXT | --longterm TT.MM TEXT | --birthday TEXT | --holiday "
    "TEXT | --task TEXT)";

// args: the words after "add". Returns the exit status: 0 when the entry was
// added and saved, 1 when the diary cannot take it (or cannot be read or
// written), 2 for a wrong command line or value.
int add_command(std::vector<std::string> args);
