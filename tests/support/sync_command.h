// velmora-admin sync as the tests run it, on a diary of their own, and the
// diary's records after it.
#pragma once
#include <string>
#include <vector>

#include "support/caldav_server.h"
#include "support/fixtures.h"

struct SyncRun {
    int status = -1;
    std::string out;  // standard output and error
};

// velmora-admin sync on dir with the words given; HOME is the diary's
// directory, so that no ~/.netrc of the machine comes in.
SyncRun sync(const TempDir& dir, const std::string& words = "", const std::string& env = "");

// --user and --password-command for the server's user; nothing for a
// server without a login.
std::string login(const CalDavServer& server);
// The words of a first sync with url.
std::string first(const CalDavServer& server, const std::string& url);

// The active records of a diary as python3-dbf reads them, sorted:
// "N|2027|1|5|Zahnarzt|0".
std::vector<std::string> diary(const TempDir& dir);
