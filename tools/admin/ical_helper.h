// velmora-admin's iCalendar commands live in a helper program of their own,
// velmora-ical, so that velmora-admin itself never loads libical.
#pragma once

// Whether velmora-admin's command is one of velmora-ical's.
bool is_ical_command(const char* command);

// Replaces this process with velmora-ical, given the same arguments. Only
// returns when the helper is missing or cannot be started, after saying so
// on standard error; the result is then the exit status (1).
int run_ical_helper(char** argv);
