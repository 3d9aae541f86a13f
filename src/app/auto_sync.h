// The calendar sync VelMora runs by itself when the diary is set up for it
// (velmora-admin sync --auto-sync on): before it loads the diary, and after
// the save at its exit.
#pragma once
#include <string>

// Whether the diary in the current directory syncs by itself: its
// velmora-sync.conf says auto-sync=yes.
bool auto_sync_wanted();

// Runs velmora-admin sync on the current directory, beside this program's
// executable, for at most seconds. The wait blocks until the sync ends, the
// time is up or a termination signal is noted (see pending_termination);
// the last two cut the sync off, which then stops as it does when the server
// goes away (the diary stays whole). Empty when it synced, else why not, in
// CP437 German.
std::string run_auto_sync(int seconds);
