// The sync's two files beside the diary: its configuration (where the
// calendar is, who logs in, how to get the password) and its state (what
// the server held at the last sync, item by item). Neither holds a password.
#pragma once
#include <string>
#include <vector>

#include "entries/entry_table.h"

inline constexpr const char* SYNC_CONFIG_FILE = "velmora-sync.conf";
inline constexpr const char* SYNC_STATE_FILE = "velmora-sync.state";

struct SyncConfig {
    std::string url;               // as given: the collection's or a server's
    std::string collection;        // found from url; empty until the first sync found it
    std::string user;
    std::string password_command;
    std::string ca_file;
    bool tasks = true;             // the collection takes VTODO
    bool auto_sync = false;        // VelMora syncs before loading and after saving
    // Whether the holidays go up: "off", "on" (last year through ten years
    // ahead, moving with the years) or the years "FROM-TO".
    std::string holidays = "off";
};

// Whether text is a value of the holidays setting (FROM before TO).
bool holiday_setting(const std::string& text);

// Reads path; false with why (missing: why is empty and missing is set). A
// file that others than its owner may read or write, or that belongs to
// someone else, is refused.
bool read_sync_config(const std::string& path, SyncConfig& config, std::string& why, bool& missing);
// Writes it for the user alone (0600), atomically.
bool write_sync_config(const std::string& path, const SyncConfig& config, std::string& why);

// One record as the state keeps it.
struct SyncedRecord {
    int8_t type = 0;
    uint8_t flags = 0;
    int16_t year = 0;
    uint8_t month = 0, day = 0;
    std::string text;  // CP437

    static SyncedRecord of(const Entry& e);
    // What makes a record the same one in the table: a task's year is its
    // place in the todo list, which moves it nowhere.
    std::string key() const;
    bool operator==(const SyncedRecord&) const = default;
};

struct SyncedItem {
    std::string href;   // the path on the server
    std::string etag;
    std::string uid;
    std::vector<SyncedRecord> records;  // none: it stays on the server, for why
    std::string left_out;               // why it does not fit the diary
    std::string holiday_years;          // set: the holiday option sent it, for these years ("FROM-TO")
    // A DELETE of it was on its way: its entries went back to the diary's
    // own (they go up as items of their own), and the item goes once the
    // server has it no more.
    bool pending_delete = false;
};

struct SyncState {
    std::string collection;
    std::string sync_token;
    std::string ctag;
    std::vector<SyncedItem> items;
    // Holidays whose items were deleted on the server: not sent again until
    // the holiday option is given anew.
    std::vector<SyncedRecord> declined;
};

// Reads path; a missing file is an empty state. False with why when it
// cannot be read or is not a state file.
bool read_sync_state(const std::string& path, SyncState& state, std::string& why);
// Writes it for the user alone (0600), atomically.
// The state file's text for state.
std::string sync_state_text(const SyncState& state);
bool write_sync_state(const std::string& path, const SyncState& state, std::string& why);

// Writes text to path atomically; the file is made for the user alone.
bool write_private_file(const std::string& path, const std::string& text, std::string& why);
