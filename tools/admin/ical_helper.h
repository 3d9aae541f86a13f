// velmora-admin's iCalendar commands live in helper programs of their own,
// so that velmora-admin itself never loads libical: velmora-ical for
// import-ics, velmora-sync (which alone loads libcurl and libxml2) for sync.
#pragma once

// The helper program that runs velmora-admin's command, or nullptr when
// velmora-admin runs it itself.
const char* helper_of(const char* command);

// Replaces this process with the helper of argv[1], given the same
// arguments. Only returns when the helper is missing or cannot be started,
// after saying so on standard error; the result is then the exit status (1).
int run_ical_helper(char** argv);
