// velmora-admin import-ics DIR FILE [--until YYYY-MM-DD] [--as KIND]: the
// events and tasks of an iCalendar file into the diary.
#pragma once
#include <string>
#include <vector>

// Adds what file holds to dir's velmora.dbf and says what it added and what
// it skipped or left out, and why, once the diary is written. Refuses while
// VelMora runs on dir; a file that is not iCalendar, or cannot be read into
// components, changes nothing. options are the words after FILE. Returns
// the exit status: 0, 1 when nothing could be imported, 2 for bad options.
int import_ics(const std::string& dir, const std::string& file, const std::vector<std::string>& options = {});
