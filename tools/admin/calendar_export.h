// velmora-admin export-ics [DIR] [FILE] [--years FROM-TO] [--no-holidays]:
// the diary as an iCalendar file, written without libical.
#pragma once
#include <string>
#include <vector>

#include "entries/entry_table.h"

inline constexpr const char* EXPORT_USAGE = "velmora-admin export-ics [DIR] [FILE] [--years FROM-TO] [--no-holidays]";

struct ExportOptions {
    // Whether the holidays go out at all.
    bool holidays = true;
    // The years the movable holidays (and birthdays on a movable date) go
    // out for, one event a year.
    int first_year = 1700, last_year = 2199;
    // A movable date as one event with the window's other years as its
    // RDATEs, for a calendar object of its own.
    bool movable_as_series = false;
};

// What a plain export writes: the movable holidays from last year through
// ten years ahead.
ExportOptions standard_export_options(int this_year);

// "FROM-TO", two years of 1700..2199 with FROM not after TO, into the
// window of options; false (options as they were) otherwise.
bool parse_years(const std::string& text, ExportOptions& options);

// The command with the words after "export-ics"; returns the exit status.
int export_ics_command(std::vector<std::string> args);

// Writes the active entries of dir's velmora.dbf as iCalendar (RFC 5545) to
// file, or to standard output when file is null; velmora.dbf is only read.
// Each event is written as it is made. Entries that cannot be dated are
// named on standard error. Returns the exit status: 0, or 1 when the diary
// cannot be read or the output not written.
int export_ics(const std::string& dir, const char* file, const ExportOptions& options);

// One entry as a VCALENDAR of its own, a movable date as one series over
// the years of window. Empty, with why, when the export leaves the entry out.
std::string entry_calendar_text(const Entry& e, const ExportOptions& window, std::string& why);
