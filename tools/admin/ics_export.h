// velmora-admin export-ics DIR [FILE]: the diary as an iCalendar file.
#pragma once
#include <string>

// Writes the active entries of dir's velmora.dbf as iCalendar (RFC 5545) to
// file, or to standard output when file is null; velmora.dbf is only read.
// Entries that cannot be dated are named on standard error. Returns the
// exit status: 0, or 1 when the diary cannot be read or the output not
// written.
int export_ics(const std::string& dir, const char* file);

struct Entry;
// One entry as a calendar object of its own (for a CalDAV server): the
// VCALENDAR the export makes of it, its components given uid. Empty, with
// why, when the export leaves the entry out.
std::string entry_calendar_object(const Entry& e, const std::string& uid, std::string& why);
