#include "admin/sync_config.h"

#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

#include "admin/admin.h"
#include "admin/calendar_export.h"
#include "i18n.h"
#include "platform/files.h"

namespace {

constexpr std::size_t LARGEST_FILE = 64u << 20;

// A field of a line: printable ASCII but for the blank and '%', the rest as
// %XX; "-" for an empty field.
std::string field(const std::string& s) {
    if (s.empty()) return "-";
    std::string out;
    for (unsigned char c : s) {
        if (c > 0x20 && c < 0x7F && c != '%' && !(c == '-' && s.size() == 1)) {
            out += static_cast<char>(c);
        } else {
            char hex[4];
            std::snprintf(hex, sizeof hex, "%%%02X", c);
            out += hex;
        }
    }
    return out;
}

bool unfield(const std::string& s, std::string& out) {
    out.clear();
    if (s == "-") return true;
    for (std::size_t i = 0; i < s.size(); ++i) {
        if (s[i] != '%') {
            out += s[i];
            continue;
        }
        if (i + 2 >= s.size()) return false;
        unsigned v = 0;
        if (std::sscanf(s.substr(i + 1, 2).c_str(), "%2x", &v) != 1) return false;
        out += static_cast<char>(v);
        i += 2;
    }
    return true;
}

std::vector<std::string> words_of(const std::string& line) {
    std::vector<std::string> words;
    std::istringstream in(line);
    for (std::string w; in >> w;) words.push_back(w);
    return words;
}

bool read_text(const std::string& path, std::string& text, std::string& why, bool& missing) {
    std::vector<uint8_t> bytes;
    FileResult read = read_regular_file(path.c_str(), LARGEST_FILE, bytes);
    missing = read.error == ENOENT;
    if (!read) {
        why = missing ? std::string() : "cannot read " + path + ": " + error_text(read.error);
        return false;
    }
    text.assign(bytes.begin(), bytes.end());
    return true;
}

// A record line's words after its name: type, flags, year, month, day, text.
bool read_record(const std::vector<std::string>& w, SyncedRecord& r) {
    if (w.size() != 7) return false;
    int v[5];
    for (int i = 0; i < 5; ++i) {
        const std::string& word = w[i + 1];
        const auto [end, error] = std::from_chars(word.data(), word.data() + word.size(), v[i]);
        if (error != std::errc() || end != word.data() + word.size()) return false;
    }
    const int type = v[0], flags = v[1], year = v[2], month = v[3], day = v[4];
    if (!unfield(w[6], r.text) || type < TYPE_HOLIDAY || type > TYPE_TASK || flags < 0 || flags > 255 || month < 0 ||
        month > 255 || day < 0 || day > 255 || year < -32768 || year > 32767 || r.text.size() > 29)
        return false;
    r.type = static_cast<int8_t>(type);
    r.flags = static_cast<uint8_t>(flags);
    r.year = static_cast<int16_t>(year);
    r.month = static_cast<uint8_t>(month);
    r.day = static_cast<uint8_t>(day);
    return true;
}

std::string record_line(const char* name, const SyncedRecord& r) {
    return std::string(name) + " " + std::to_string(r.type) + " " + std::to_string(r.flags) + " " +
           std::to_string(r.year) + " " + std::to_string(r.month) + " " + std::to_string(r.day) + " " +
           field(r.text) + "\n";
}

}  // namespace

bool holiday_setting(const std::string& text) {
    // Two years at least: a movable holiday's series of one day would come
    // back as a holiday of that day only, not by its rule.
    ExportOptions window;
    return text == "on" || text == "off" || (parse_years(text, window) && window.first_year < window.last_year);
}

bool write_private_file(const std::string& path, const std::string& text, std::string& why) {
    // A new file is made for the user alone by the umask of the write, never
    // as an empty file beforehand: a sync killed in between would leave one
    // that the next sync cannot read. An old file others may read is made
    // private first, as the write keeps its permissions.
    struct stat st {};
    if (lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 077) != 0) chmod(path.c_str(), 0600);
    const mode_t mask = umask(077);
    FileResult written = write_file_atomically(path.c_str(), text.data(), text.size());
    umask(mask);
    if (!written) {
        why = written.in_place ? unsynced_directory(path, written)
                               : fill(tr("cannot write {}: {}"), {path, error_text(written.error)});
        return false;
    }
    return true;
}

bool read_sync_config(const std::string& path, SyncConfig& config, std::string& why, bool& missing) {
    struct stat st {};
    missing = false;
    if (stat(path.c_str(), &st) == 0) {
        if (st.st_uid != getuid()) {
            why = path + " belongs to someone else; it is not used";
            return false;
        }
        if ((st.st_mode & 077) != 0) {
            why = path + " may be read or changed by others; 'chmod 600 " + path + "' makes it yours alone";
            return false;
        }
    }
    std::string text;
    if (!read_text(path, text, why, missing)) return false;
    std::istringstream in(text);
    int number = 0;
    for (std::string line; std::getline(in, line);) {
        ++number;
        if (line.empty() || line[0] == '#') continue;
        const std::size_t eq = line.find('=');
        if (eq == std::string::npos) {
            why = path + " line " + std::to_string(number) + ": expected NAME=VALUE";
            return false;
        }
        const std::string name = line.substr(0, eq), value = line.substr(eq + 1);
        if (name == "url") config.url = value;
        else if (name == "collection") config.collection = value;
        else if (name == "user") config.user = value;
        else if (name == "password-command") config.password_command = value;
        else if (name == "ca") config.ca_file = value;
        else if (name == "tasks") config.tasks = value == "yes";
        else if (name == "auto-sync") config.auto_sync = value == "yes";
        else if (name == "holidays" && holiday_setting(value)) config.holidays = value;
        else if (name == "holidays") {
            why = path + " line " + std::to_string(number) + ": holidays is on, off or FROM-TO";
            return false;
        } else {
            why = path + " line " + std::to_string(number) + ": unknown setting '" + name + "'";
            return false;
        }
    }
    if (config.url.empty()) {
        why = path + " names no url";
        return false;
    }
    return true;
}

bool write_sync_config(const std::string& path, const SyncConfig& c, std::string& why) {
    std::string text = "# velmora-admin sync: the calendar this diary is synced with. No password here.\n";
    text += "url=" + c.url + "\n";
    if (!c.collection.empty()) text += "collection=" + c.collection + "\n";
    if (!c.user.empty()) text += "user=" + c.user + "\n";
    if (!c.password_command.empty()) text += "password-command=" + c.password_command + "\n";
    if (!c.ca_file.empty()) text += "ca=" + c.ca_file + "\n";
    text += std::string("tasks=") + (c.tasks ? "yes" : "no") + "\n";
    text += std::string("auto-sync=") + (c.auto_sync ? "yes" : "no") + "\n";
    text += "holidays=" + c.holidays + "\n";
    return write_private_file(path, text, why);
}

SyncedRecord SyncedRecord::of(const Entry& e) {
    SyncedRecord r;
    r.type = e.type;
    r.flags = e.flags;
    r.year = e.year;
    r.month = e.month;
    r.day = e.day;
    r.text = e.text;
    return r;
}

std::string SyncedRecord::key() const {
    std::string k = std::to_string(type) + "|" + std::to_string(flags) + "|" + std::to_string(day) + "." +
                    std::to_string(month);
    if (type != TYPE_TASK) k += "." + std::to_string(year);
    return k + "|" + text;
}

bool read_sync_state(const std::string& path, SyncState& state, std::string& why) {
    state = {};
    std::string text;
    bool missing = false;
    if (!read_text(path, text, why, missing)) return missing;
    std::istringstream in(text);
    std::string line;
    auto bad = [&](int number) {
        why = path + " line " + std::to_string(number) + " is not a sync state line";
        return false;
    };
    if (!std::getline(in, line) || line != "velmora-sync-state 1") return bad(1);
    int number = 1;
    while (std::getline(in, line)) {
        ++number;
        const std::vector<std::string> w = words_of(line);
        if (w.empty()) continue;
        std::string v;
        if (w[0] == "collection" && w.size() == 2 && unfield(w[1], v)) {
            state.collection = v;
        } else if (w[0] == "token" && w.size() == 2 && unfield(w[1], v)) {
            state.sync_token = v;
        } else if (w[0] == "ctag" && w.size() == 2 && unfield(w[1], v)) {
            state.ctag = v;
        } else if (w[0] == "item" && w.size() == 5) {
            SyncedItem item;
            if (!unfield(w[1], item.href) || !unfield(w[2], item.etag) || !unfield(w[3], item.uid) ||
                !unfield(w[4], item.left_out))
                return bad(number);
            state.items.push_back(item);
        } else if (w[0] == "pending-delete" && w.size() == 1 && !state.items.empty()) {
            state.items.back().pending_delete = true;
        } else if (w[0] == "record" && !state.items.empty()) {
            SyncedRecord r;
            if (!read_record(w, r)) return bad(number);
            state.items.back().records.push_back(r);
        } else if (w[0] == "holidays" && w.size() == 2 && !state.items.empty() && unfield(w[1], v)) {
            state.items.back().holiday_years = v;
        } else if (w[0] == "declined") {
            SyncedRecord r;
            if (!read_record(w, r)) return bad(number);
            state.declined.push_back(r);
        } else {
            return bad(number);
        }
    }
    return true;
}

std::string sync_state_text(const SyncState& state) {
    std::string text = "velmora-sync-state 1\n";
    text += "collection " + field(state.collection) + "\n";
    text += "token " + field(state.sync_token) + "\n";
    text += "ctag " + field(state.ctag) + "\n";
    for (const SyncedItem& item : state.items) {
        text += "item " + field(item.href) + " " + field(item.etag) + " " + field(item.uid) + " " +
                field(item.left_out) + "\n";
        if (item.pending_delete) text += "pending-delete\n";
        for (const SyncedRecord& r : item.records) text += record_line("record", r);
        if (!item.holiday_years.empty()) text += "holidays " + field(item.holiday_years) + "\n";
    }
    for (const SyncedRecord& r : state.declined) text += record_line("declined", r);
    return text;
}

bool write_sync_state(const std::string& path, const SyncState& state, std::string& why) {
    return write_private_file(path, sync_state_text(state), why);
}
