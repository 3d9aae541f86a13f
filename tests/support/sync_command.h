// velmora-admin sync as the tests run it, on a diary of their own, the
// diary's records after it, and the other client's changes on the server.
#pragma once
#include <string>
#include <vector>

#include "support/caldav_server.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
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

#define SKIP_WITHOUT_SERVER()                                                                                   \
    if (!caldav_tools_available() || !dbf_reader_available())                                                  \
    GTEST_SKIP() << "radicale, htpasswd, openssl, python3-caldav or python3-dbf is missing "                   \
                    "(tools/ensure-packages.sh installs them)"

// A data directory of first files whose diary holds records.
void make_diary(const TempDir& dir, const std::vector<DbfRecord>& records);
DbfRecord note(int day, int month, int year, const std::string& text);
bool contains(const std::string& text, const std::string& part);

// The items on the server, sorted, each as its kind and summary ("NO Zahnarzt").
std::vector<std::string> summaries(const CalDavServer& server, const std::string& calendar);

// Client code (python3-caldav, see CalDavServer::client): a new all-day
// event, repeating by rrule when one is given.
std::string client_event(const std::string& uid, const std::string& date, const std::string& summary,
                         const std::string& rrule = "");
// Gives the component whose summary is `from` the summary `to`.
std::string client_rename(const std::string& from, const std::string& to);
// Deletes the item whose component has the summary.
std::string client_delete(const std::string& summary);
