#include "admin/sync_run.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <sys/wait.h>
#include <unistd.h>

#include "admin/admin.h"
#include "admin/content_hash.h"
#include "admin/caldav_client.h"
#include "admin/calendar_export.h"
#include "admin/diary.h"
#include "admin/ics_diary.h"
#include "admin/ics_export.h"
#include "admin/sync_config.h"
#include "admin/sync_map.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "i18n.h"
#include "platform/cp437.h"
#include "platform/data_directory.h"
#include "platform/files.h"

namespace {

struct Options {
    std::string dir;
    bool has_dir = false;
    std::string url, user, password_command, ca;
    bool has_url = false, has_user = false, has_password_command = false, has_ca = false;
    std::string auto_sync;
    bool has_auto_sync = false;
    std::string holidays;
    bool has_holidays = false;
};

void say(const std::string& text) { std::printf("%s\n", text.c_str()); }
void complain(const std::string& text) { std::fprintf(stderr, "velmora-admin: %s\n", text.c_str()); }

bool parse_options(const std::vector<std::string>& args, Options& o) {
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        auto value = [&](std::string& out, bool& has) {
            if (i + 1 >= args.size()) return false;
            out = args[++i];
            has = true;
            return true;
        };
        bool ok = true;
        if (a == "--url") ok = value(o.url, o.has_url);
        else if (a == "--user") ok = value(o.user, o.has_user);
        else if (a == "--password-command") ok = value(o.password_command, o.has_password_command);
        else if (a == "--ca") ok = value(o.ca, o.has_ca);
        else if (a == "--auto-sync") ok = value(o.auto_sync, o.has_auto_sync) && (o.auto_sync == "on" || o.auto_sync == "off");
        else if (a == "--holidays") {
            ok = value(o.holidays, o.has_holidays) && holiday_setting(o.holidays);
            if (!ok)
                complain(fill(tr("--holidays takes on, off or FROM-TO, two years of {}..{} with FROM before TO"),
                              {std::to_string(FIRST_YEAR), std::to_string(LAST_YEAR)}));
        }
        else if (a.rfind("--", 0) == 0 || o.has_dir) ok = false;
        else o.dir = a, o.has_dir = true;
        if (!ok) return false;
    }
    return true;
}

std::string default_directory() {
    char exe[4096];
    const ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    std::string dir = n > 0 ? std::string(exe, static_cast<std::size_t>(n)) : std::string();
    dir = dir.substr(0, dir.rfind('/') == std::string::npos ? 0 : dir.rfind('/'));
    return choose_data_directory(dir).path;
}

// The first line the password command prints; false with why.
bool run_password_command(const std::string& command, std::string& password, std::string& why) {
    FILE* p = popen(command.c_str(), "r");
    if (p == nullptr) {
        why = fill(tr("cannot run the password command: {}"), {std::strerror(errno)});
        return false;
    }
    std::string out;
    char buf[512];
    for (std::size_t n; (n = std::fread(buf, 1, sizeof buf, p)) > 0;) out.append(buf, n);
    const int status = pclose(p);
    if (status == -1 || !WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        why = tr("the password command failed; no password, no sync");
        return false;
    }
    password = out.substr(0, out.find('\n'));
    if (!password.empty() && password.back() == '\r') password.pop_back();
    if (password.empty()) {
        why = tr("the password command printed no password");
        return false;
    }
    return true;
}

Date today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

std::string describe(const Entry& e) {
    std::string date;
    if (e.type == TYPE_TASK) date = "";
    else if (e.type <= TYPE_BIRTHDAY && e.holiday_code() != 0) date = " (movable)";
    else if (e.type == TYPE_HOLIDAY) date = " " + std::to_string(e.day) + "." + std::to_string(e.month) + ".";
    else date = " " + date_text({e.day, e.month, e.year});
    const char* type = e.type >= TYPE_HOLIDAY && e.type <= TYPE_TASK ? entry_type_names[e.type] : "?";
    return cp437_to_utf8(type) + date + " \"" + entry_text_utf8(e) + "\"";
}

std::string key_of(const Entry& e) { return SyncedRecord::of(e).key(); }

std::string describe(const SyncedRecord& r) {
    Entry e{};
    e.type = r.type;
    e.flags = r.flags;
    e.year = r.year;
    e.month = r.month;
    e.day = r.day;
    std::memcpy(e.text, r.text.data(), std::min(r.text.size(), sizeof e.text - 1));
    return describe(e);
}

// A server item fetched in this sync, and what it means for the diary.
struct Fetched {
    std::string href, etag;
    std::string uid;    // of its event or task; an edit here must keep it
    std::string dates;  // its DTSTART and RDATE values, sorted
    bool readable = false;
    std::vector<Entry> entries;
    std::vector<bool> holiday;  // of each entry: the server says it is one
    std::string why;     // set: it does not fit the diary
    std::string source;  // for the report
};

// A state item during the sync.
struct Known {
    SyncedItem item;
    std::vector<Entry*> present;          // the table's entries of its records
    std::vector<SyncedRecord> missing;    // its records the table lost
    Entry* edit = nullptr;                // the entry its one missing record became
    enum Remote { same, changed, removed } remote = same;
    int fetched = -1;                     // into the fetched items, when changed
    bool settled = false;                 // the server's version is what the table holds
    SyncedItem before;                    // the item as the state had it, while a DELETE is pending
    bool handled = false;                 // the sync came to it
    bool local_changed() const { return !missing.empty(); }
};

// An item of the new state, with the table's entries it stands for.
struct NewItem {
    SyncedItem item;
    std::vector<Entry*> entries;
};

class Sync {
public:
    Sync(LoadedDiary& diary, SyncState& state, HttpClient& http)
        : diary_(diary), table(*diary.entries), old_(state), dav_(http) {}

    // Whether the holidays go up, and for which years: setting as the
    // configuration holds it; given: the command line named it just now,
    // which sends again what the server's deletions kept back.
    void holidays(const std::string& setting, bool given) {
        send_holidays_ = setting != "off";
        window_ = standard_export_options(today_.year);
        parse_years(setting, window_);
        window_text_ = std::to_string(window_.first_year) + "-" + std::to_string(window_.last_year);
        if (!given)
            for (const SyncedRecord& r : old_.declined) declined_.insert(r.key());
    }

    int run(Collection collection, bool first) {
        c_ = collection;
        journal_ = old_;
        // What the table holds against what the state says it held.
        for (int i = 0; i < table.entry_count; ++i) {
            Entry* e = table.entries[i].get();
            if (e->active && e->type >= TYPE_HOLIDAY && e->type <= TYPE_TASK) pool_[key_of(*e)].push_back(e);
        }
        for (const SyncedItem& item : old_.items) {
            Known k;
            k.item = item;
            // A pending deletion's records are what the server held; the
            // table's entries are its own now.
            if (!item.pending_delete)
                for (const SyncedRecord& r : item.records) {
                    if (Entry* e = take(r.key())) k.present.push_back(e);
                    else k.missing.push_back(r);
                }
            known_.push_back(std::move(k));
        }

        Listing listing;
        std::string why;
        if (!dav_.list(c_, first ? std::string() : old_.sync_token, first ? std::string() : old_.ctag, listing, why))
            return stop(why);
        std::map<std::string, std::size_t> by_href;
        for (std::size_t i = 0; i < known_.size(); ++i) by_href[decoded_path(known_[i].item.href)] = i;
        std::set<std::string> listed;
        std::vector<std::string> wanted;
        for (const RemoteItem& r : listing.items) {
            const std::string path = decoded_path(r.href);
            listed.insert(path);
            taken_hrefs_.insert(path);
            auto it = by_href.find(path);
            if (r.removed) {
                if (it != by_href.end()) known_[it->second].remote = Known::removed;
                continue;
            }
            if (it != by_href.end() && !r.etag.empty() && known_[it->second].item.etag == r.etag) continue;
            wanted.push_back(r.href);
        }
        if (listing.complete)
            for (Known& k : known_)
                if (!listed.count(decoded_path(k.item.href))) k.remote = Known::removed;
        for (const Known& k : known_) taken_hrefs_.insert(decoded_path(k.item.href));

        if (!wanted.empty()) {
            std::vector<DavResponse> got;
            if (!dav_.fetch(c_, wanted, got, why)) return stop(why);
            std::set<std::string> answered;
            for (const DavResponse& d : got) {
                const std::string path = decoded_path(d.href);
                if (d.status == 404 || d.calendar_data.empty()) continue;
                answered.insert(path);
                const int index = static_cast<int>(fetched_.size());
                fetched_.push_back(read_item(d));
                auto it = by_href.find(path);
                if (it != by_href.end()) {
                    known_[it->second].remote = Known::changed;
                    known_[it->second].fetched = index;
                } else {
                    fresh_.push_back(index);
                }
            }
            // Gone between the listing and the fetch.
            for (const std::string& h : wanted)
                if (!answered.count(decoded_path(h))) {
                    auto it = by_href.find(decoded_path(h));
                    if (it != by_href.end()) known_[it->second].remote = Known::removed;
                }
        }
        new_state_.collection = c_.url;
        if (listing.tokens_refused) c_.sync_token.clear();
        new_state_.sync_token = listing.tokens_refused         ? std::string()
                                : listing.sync_token.empty() ? old_.sync_token
                                                             : listing.sync_token;
        new_state_.ctag = listing.ctag;

        settle_remote_versions();
        pair_edits();
        apply_removals();
        add_remote_versions();
        if (!send_local_changes(why)) {
            if (save() != 0) return 1;
            return stop(why + "; " + tr("what was done is kept, the next sync goes on from there"));
        }
        confirm_own_changes();
        if (save() != 0) return 1;
        report();
        // What the server refused is named above and tried again next time;
        // a file whose directory could not be flushed is named too.
        return failed_ || unsynced_ ? 1 : 0;
    }

private:
    Entry* take(const std::string& key) {
        auto it = pool_.find(key);
        if (it == pool_.end() || it->second.empty()) return nullptr;
        Entry* e = it->second.front();
        it->second.erase(it->second.begin());
        return e;
    }

    // Takes entries of all these keys from the pool, or none.
    bool take_all(const std::vector<Entry>& entries, std::vector<Entry*>& out) {
        std::map<std::string, std::size_t> need;
        for (const Entry& e : entries) ++need[key_of(e)];
        for (const auto& [key, n] : need) {
            auto it = pool_.find(key);
            if (it == pool_.end() || it->second.size() < n) return false;
        }
        for (const Entry& e : entries) out.push_back(take(key_of(e)));
        return true;
    }

    int stop(const std::string& why) {
        complain(fill(tr("sync with {} stopped: {}"), {c_.url, why}));
        return 1;
    }

    Fetched read_item(const DavResponse& d) {
        Fetched f;
        f.href = d.href;
        f.etag = d.etag;
        f.source = d.href;
        f.dates = occurrence_dates(d.calendar_data);
        std::vector<ImportedEntry> got;
        std::string error;
        if (!calendar_entries(d.calendar_data, today_, got, f.uid, error)) {
            f.why = error;
            return f;
        }
        f.readable = true;
        for (const ImportedEntry& g : got) {
            if (f.source == d.href) f.source = g.source;
            if (!g.refusal.empty() && f.why.empty()) f.why = g.source + ": " + g.refusal;
            f.entries.push_back(g.entry);
            f.holiday.push_back(g.holiday);
        }
        if (got.empty()) f.why = tr("holds neither an event nor a task");
        return f;
    }

    // The dates an object names in DTSTART and RDATE lines, sorted, to tell
    // whether a holiday on the server went up for this window.
    static std::string occurrence_dates(const std::string& text) {
        std::vector<std::string> dates;
        std::size_t at = 0;
        while (at < text.size()) {
            std::size_t end = text.find('\n', at);
            if (end == std::string::npos) end = text.size();
            std::string line = text.substr(at, end - at);
            at = end + 1;
            if (!line.empty() && line.back() == '\r') line.pop_back();
            if (line.rfind("DTSTART", 0) != 0 && line.rfind("RDATE", 0) != 0) continue;
            const std::size_t colon = line.find(':');
            if (colon == std::string::npos) continue;
            std::size_t from = colon + 1;
            while (from <= line.size()) {
                std::size_t comma = line.find(',', from);
                if (comma == std::string::npos) comma = line.size();
                dates.push_back(line.substr(from, comma - from));
                from = comma + 1;
            }
        }
        std::sort(dates.begin(), dates.end());
        std::string out;
        for (const std::string& d : dates) out += d + " ";
        return out;
    }

    static bool same_records(const std::vector<Entry>& entries, const std::vector<SyncedRecord>& records) {
        std::vector<std::string> a, b;
        for (const Entry& e : entries) a.push_back(key_of(e));
        for (const SyncedRecord& r : records) b.push_back(r.key());
        std::sort(a.begin(), a.end());
        std::sort(b.begin(), b.end());
        return a == b;
    }

    static std::vector<SyncedRecord> records_of(const std::vector<Entry*>& entries) {
        std::vector<SyncedRecord> out;
        for (const Entry* e : entries) out.push_back(SyncedRecord::of(*e));
        return out;
    }

    // uid: the server's, where it was read.
    void keep(const SyncedItem& base, const std::vector<Entry*>& entries, const std::string& etag,
              const std::string& uid = {}) {
        NewItem n;
        n.item = base;
        n.item.etag = etag;
        if (!uid.empty()) n.item.uid = uid;
        n.entries = entries;
        items_.push_back(std::move(n));
    }

    void keep_left_out(const Fetched& f, const std::string& uid) {
        NewItem n;
        n.item.href = f.href;
        n.item.etag = f.etag;
        n.item.uid = uid;
        n.item.left_out = f.source + ": " + (f.why.empty() ? std::string("does not fit the diary") : f.why);
        items_.push_back(std::move(n));
    }

    // Server versions the table holds already (a sync cut off after it wrote
    // the diary, or after a PUT whose answer was lost) are paired with what
    // holds them, never added a second time.
    void settle_remote_versions() {
        for (Known& k : known_) {
            if (k.remote != Known::changed) continue;
            if (k.item.pending_delete) {
                const Fetched& f = fetched_[k.fetched];
                if (f.readable && same_records(f.entries, k.item.records)) {
                    // Only its ETag moved: the deletion stands.
                    k.item.etag = f.etag;
                    k.remote = Known::same;
                    continue;
                }
                // Changed by another client before our DELETE came: its
                // version is a new item, the diary's entries stay theirs.
                ++conflicts_;
                say(fill(tr("conflict: {} changed on the server before its deletion from here went through; both "
                            "versions kept"),
                         {fetched_[k.fetched].source}));
                fresh_.push_back(k.fetched);
                k.settled = k.handled = true;
                continue;
            }
            const Fetched& f = fetched_[k.fetched];
            if (!f.readable || !f.why.empty()) continue;
            // Our own write that the server answered without an ETag: with
            // the records unchanged the server's version is still ours, and
            // an edit made here since goes up on the ETag now known.
            if (k.item.etag.empty() && k.local_changed() && same_records(f.entries, k.item.records)) {
                k.item.etag = f.etag;
                k.remote = Known::same;
                continue;
            }
            if (!k.local_changed() && same_records(f.entries, k.item.records)) {
                keep(k.item, k.present, f.etag, f.uid);
                k.settled = k.handled = true;
                continue;
            }
            if (k.local_changed()) {
                // The local version may be the server's already.
                std::vector<Entry*> held;
                std::vector<Entry> rest;
                std::vector<Entry*> present = k.present;
                for (const Entry& e : f.entries) {
                    auto it = std::find_if(present.begin(), present.end(),
                                           [&](Entry* p) { return key_of(*p) == key_of(e); });
                    if (it != present.end()) {
                        held.push_back(*it);
                        present.erase(it);
                    } else {
                        rest.push_back(e);
                    }
                }
                std::vector<Entry*> taken;
                if (present.empty() && take_all(rest, taken)) {
                    held.insert(held.end(), taken.begin(), taken.end());
                    keep(k.item, held, f.etag, f.uid);
                    k.settled = k.handled = true;
                }
            }
        }
        std::vector<int> still;
        for (int index : fresh_) {
            const Fetched& f = fetched_[index];
            std::vector<Entry*> taken;
            if (f.readable && f.why.empty() && take_all(f.entries, taken)) {
                SyncedItem base;
                base.href = f.href;
                // A holiday this sync would send as it stands there: the
                // answer to its PUT was lost, its years are this window's.
                if (send_holidays_ && taken.size() == 1 && taken[0]->type == TYPE_HOLIDAY &&
                    own_name(f.href, key_of(*taken[0]))) {
                    std::string skip;
                    const std::string body = entry_calendar_object(*taken[0], f.uid, window_, skip);
                    if (!body.empty() && occurrence_dates(body) == f.dates) base.holiday_years = window_text_;
                }
                keep(base, taken, f.etag, f.uid);
            } else {
                still.push_back(index);
            }
        }
        fresh_ = still;
    }

    static bool pushable_kind(const Entry& e) { return e.type != TYPE_HOLIDAY; }

    // An entry whose one record is gone from the table, and an entry of the
    // table the state does not know, of its kind and with its text (moved)
    // or on its date (edited), are one entry changed.
    void pair_edits() {
        for (int pass = 0; pass < 2; ++pass) {
            for (Known& k : known_) {
                if (k.settled || k.edit || k.item.records.size() != 1 || k.missing.size() != 1) continue;
                const SyncedRecord& r = k.missing[0];
                for (auto& [key, entries] : pool_) {
                    auto it = std::find_if(entries.begin(), entries.end(), [&](Entry* e) {
                        if (e->type != r.type) return false;
                        if (pass == 0) return r.text == e->text;
                        return e->type == TYPE_TASK ? e->day == r.day && e->month == r.month
                                                    : e->day == r.day && e->month == r.month && e->year == r.year;
                    });
                    if (it != entries.end()) {
                        k.edit = *it;
                        entries.erase(it);
                        break;
                    }
                }
            }
        }
    }

    void doom(Entry* e) { doomed_.insert(e); }

    // The listing's token (or ctag) predates this sync's own writes, so the
    // next sync would be told of them all again. When the changes since
    // are just ours, the server's newer token is taken; with any other
    // change among them the old one stays, so that nothing is missed.
    void confirm_own_changes() {
        if (!wrote_) return;
        std::map<std::string, std::string> ours;
        for (const NewItem& n : items_) ours[decoded_path(n.item.href)] = n.item.etag;
        std::string why;
        if (c_.sync_token.empty()) {
            // Without a token: the whole listing must be what this sync left.
            Listing now;
            if (!dav_.list(c_, std::string(), std::string(), now, why) || now.ctag.empty() ||
                now.items.size() != ours.size())
                return;
            for (const RemoteItem& r : now.items) {
                auto it = ours.find(decoded_path(r.href));
                if (r.etag.empty() || it == ours.end() || it->second != r.etag) return;
            }
            new_state_.ctag = now.ctag;
            return;
        }
        if (new_state_.sync_token.empty()) return;
        Listing since;
        if (!dav_.list(c_, new_state_.sync_token, std::string(), since, why) || since.complete ||
            since.sync_token.empty())
            return;
        for (const RemoteItem& r : since.items) {
            const std::string path = decoded_path(r.href);
            if (r.removed ? deleted_paths_.count(path) == 0
                          : r.etag.empty() || !ours.count(path) || ours[path] != r.etag)
                return;
        }
        new_state_.sync_token = since.sync_token;
    }

    // Takes the doomed entries out of the table.
    void compact() {
        if (doomed_.empty()) return;
        int to = 0;
        for (int i = 0; i < table.entry_count; ++i) {
            if (doomed_.count(table.entries[i].get())) {
                table.entries[i].reset();
                continue;
            }
            if (to != i) table.entries[to] = std::move(table.entries[i]);
            ++to;
        }
        table.entry_count = static_cast<int16_t>(to);
        doomed_.clear();
        changed_diary_ = true;
        room_.reset();
    }

    DiaryRoom& room() {
        if (!room_) room_ = std::make_unique<DiaryRoom>(table);
        return *room_;
    }

    // What the server's deletions and changes take out of the table.
    void apply_removals() {
        for (Known& k : known_) {
            if (k.handled) continue;
            if (k.remote != Known::same) k.handled = true;
            if (k.remote == Known::removed) {
                // Ours, going off as the option asked (a sync cut off
                // before it heard that its deletion went through).
                if (!send_holidays_ && !k.item.holiday_years.empty() && sent_holiday(k)) continue;
                if (sent_holiday(k)) {
                    // A copy the holiday option sent: whoever deleted it
                    // (a phone that shows holidays of its own, a diary that
                    // switched the option off) wants it off the server, not
                    // out of the diary's calendar.
                    for (Entry* e : k.present) {
                        say(fill(tr("holiday deleted on the server, kept here and not sent again: {}"),
                                 {describe(*e)}));
                        declined_.insert(key_of(*e));
                    }
                    if (k.edit) additions_.push_back(k.edit);
                    continue;
                }
                for (Entry* e : k.present) {
                    say(fill(tr("deleted on the server, so here too: {}"), {describe(*e)}));
                    ++deleted_here_;
                    doom(e);
                }
                if (k.edit) {
                    say(fill(tr("conflict: deleted on the server, changed here; sent again: {}"), {describe(*k.edit)}));
                    ++conflicts_;
                    additions_.push_back(k.edit);
                }
                continue;
            }
            if (k.remote == Known::changed) {
                for (Entry* e : k.present) doom(e);
                if (k.local_changed()) {
                    ++conflicts_;
                    if (k.edit) {
                        say(fill(tr("conflict: changed here and on the server; both kept, here as {}"),
                                 {describe(*k.edit)}));
                        additions_.push_back(k.edit);
                    } else {
                        say(fill(tr("conflict: deleted here, changed on the server; the server's version is back: {}"),
                                 {describe(k.missing[0])}));
                    }
                }
            }
        }
        compact();
    }

    // Adds the entries of a server item; false (and nothing added) when
    // they do not fit.
    bool add_item(const Fetched& f, std::vector<Entry*>& added, std::string& why) {
        for (std::size_t i = 0; i < f.entries.size(); ++i) {
            const Entry& e = f.entries[i];
            std::string refused = room().refusal(e, f.holiday[i]);
            Entry* a = refused.empty() ? room().add(e) : nullptr;
            if (a == nullptr) {
                why = refused.empty() ? std::string("out of memory") : describe(e) + ": " + refused;
                for (Entry* x : added) doom(x);
                added.clear();
                compact();
                return false;
            }
            added.push_back(a);
        }
        changed_diary_ = true;
        return true;
    }

    void take_in(Fetched& f, const SyncedItem* base) {
        std::vector<Entry*> added;
        std::string why = f.why;
        if (f.readable && why.empty() && add_item(f, added, why)) {
            SyncedItem item;
            if (base) item = *base;
            item.href = f.href;
            item.left_out.clear();
            keep(item, added, f.etag, f.uid);
            for (Entry* e : added) {
                say(fill(tr(base ? "changed on the server: {}" : "received: {}"), {describe(*e)}));
                ++received_;
            }
            return;
        }
        f.why = why;
        say(fill(tr("left on the server, does not fit the diary: {}: {}"), {f.source, why}));
        keep_left_out(f, !f.uid.empty() ? f.uid : base ? base->uid : std::string());
    }

    void add_remote_versions() {
        for (Known& k : known_)
            if (!k.settled && k.remote == Known::changed) take_in(fetched_[k.fetched], &k.item);
        for (int index : fresh_) take_in(fetched_[index], nullptr);
    }

    std::string object_href(const std::string& uid) const { return url_path(c_.url) + uid + ".ics"; }

    static std::string new_uid(const std::string& key, int n) {
        return "velmora-" + hex64(fnv1a(key)) + (n > 1 ? "-" + std::to_string(n) : "");
    }

    // Whether k is a holiday the holiday option sent, from this diary or
    // another with the same holiday (the name it gives the item tells).
    bool sent_holiday(const Known& k) const {
        if (k.item.records.size() != 1 || k.item.records[0].type != TYPE_HOLIDAY) return false;
        if (!k.item.holiday_years.empty()) return true;
        return own_name(k.item.href, k.item.records[0].key());
    }

    // Whether href is a name this sync gives the entry with that key.
    bool own_name(const std::string& href, const std::string& key) const {
        const std::string path = decoded_path(href);
        for (int n = 1; n <= 20; ++n)
            if (path == decoded_path(object_href(new_uid(key, n)))) return true;
        return false;
    }

    // Why an entry stays here, or empty when it goes up.
    // Holidays stay here unless they came from the server or the holiday
    // option sends them.
    std::string stays_local(const Entry& e, bool new_item) const {
        if (e.type == TYPE_HOLIDAY && new_item && (!send_holidays_ || declined_.count(key_of(e)))) return "holiday";
        if (e.type == TYPE_TASK && !c_.tasks) return tr("the calendar on the server takes no tasks");
        if (e.type == TYPE_BIRTHDAY && e.holiday_code() >= 1 && e.holiday_code() <= 9)
            return tr("a birthday on a movable holiday has no date of its own in other calendars");
        return {};
    }

    // The server's version of an item whose conditional request failed.
    bool refetch(const std::string& href, Fetched& out, bool& exists, std::string& why) {
        std::vector<DavResponse> got;
        if (!dav_.fetch(c_, {href}, got, why)) return false;
        exists = false;
        for (const DavResponse& d : got)
            if (d.status != 404 && !d.calendar_data.empty()) {
                out = read_item(d);
                exists = true;
            }
        return true;
    }

    // A new item for e; false only when the server could not be reached.
    bool send_new(Entry* e, std::string& why) {
        std::string skip;
        const std::string key = key_of(*e);
        for (int n = 1; n <= 20; ++n) {
            const std::string uid = new_uid(key, n);
            const std::string href = object_href(uid);
            if (taken_hrefs_.count(decoded_path(href))) continue;
            std::string body = entry_calendar_object(*e, uid + "@velmora", window_, skip);
            if (body.empty()) {
                say(fill(tr("stays here: {}: {}"), {describe(*e), skip}));
                return true;
            }
            CalDav::Written w = dav_.put(c_, href, body, "");
            wrote_ = true;
            if (w.status == 0) {
                why = w.why;
                return false;
            }
            if (w.status == 412) {
                // Something is there already: ours from a sync cut off
                // before it could note it, or another item.
                taken_hrefs_.insert(decoded_path(href));
                Fetched f;
                bool exists = false;
                if (!refetch(href, f, exists, why)) return false;
                if (exists && f.readable && f.entries.size() == 1 && key_of(f.entries[0]) == key) {
                    SyncedItem item;
                    item.href = href;
                    item.uid = uid + "@velmora";
                    // Its years are not known: the next sync sends it anew.
                    if (e->type == TYPE_HOLIDAY) item.holiday_years = "?";
                    keep(item, {e}, f.etag);
                    return true;
                }
                continue;
            }
            if (!w.why.empty()) {
                say(fill(tr("not sent: {}: {}"), {describe(*e), w.why}));
                failed_ = true;
                return true;
            }
            taken_hrefs_.insert(decoded_path(href));
            SyncedItem item;
            item.href = href;
            item.uid = uid + "@velmora";
            if (e->type == TYPE_HOLIDAY) item.holiday_years = window_text_;
            keep(item, {e}, w.etag);
            say(fill(tr("sent: {}"), {describe(*e)}));
            ++sent_;
            return true;
        }
        say(fill(tr("not sent: {}: no free name on the server"), {describe(*e)}));
        failed_ = true;
        return true;
    }

    // Takes in the server's version after a conditional request failed:
    // the local one stays and goes up as an item of its own.
    bool conflict_after_412(Known& k, std::vector<Entry*> local, std::string& why) {
        Fetched f;
        bool exists = false;
        if (!refetch(k.item.href, f, exists, why)) return false;
        std::vector<Entry*> mine = local;
        if (exists && f.readable && f.why.empty() && same_records(f.entries, records_of(local))) {
            keep(k.item, local, f.etag, f.uid);
            return true;
        }
        ++conflicts_;
        say(fill(tr("conflict: {} changed on the server while this sync ran; both versions kept"), {k.item.href}));
        if (exists) {
            fetched_.push_back(f);
            take_in(fetched_.back(), &k.item);
        }
        for (Entry* e : mine) additions_.push_back(e);
        return true;
    }

    // An edited entry into its own item; false only when the server could
    // not be reached.
    bool send_edit(Known& k, bool& done, std::string& why) {
        done = false;
        if (!k.edit || !k.present.empty() || !stays_local(*k.edit, false).empty()) return true;
        return put_again(k, k.edit, done, why);
    }

    // e as the new version of k's item.
    bool put_again(Known& k, Entry* e, bool& done, std::string& why) {
        done = false;
        std::string skip;
        const std::string body = entry_calendar_object(*e, k.item.uid.empty() ? "velmora" : k.item.uid, window_, skip);
        if (body.empty()) return true;
        CalDav::Written w = dav_.put(c_, k.item.href, body, k.item.etag);
        wrote_ = true;
        if (w.status == 0) {
            why = w.why;
            return false;
        }
        done = true;
        if (w.status == 412) return conflict_after_412(k, {e}, why);
        if (!w.why.empty()) {
            // The old item stays as it was; the next sync tries again.
            say(fill(tr("not sent: {}: {}"), {describe(*e), w.why}));
            failed_ = true;
            k.handled = false;
            return true;
        }
        say(fill(tr("changed on the server: {}"), {describe(*e)}));
        ++sent_;
        SyncedItem item = k.item;
        if (sent_holiday(k)) item.holiday_years = window_text_;
        keep(item, {e}, w.etag);
        return true;
    }

    // A holiday the option sent: off the server when the option is off
    // (the diary keeps it), sent anew when the years it went up for are
    // not the window's. False only when the server could not be reached.
    bool follow_holiday_option(Known& k, bool& done, std::string& why) {
        done = false;
        if (!sent_holiday(k)) return true;
        if (send_holidays_) {
            if (k.local_changed() || k.item.holiday_years == window_text_) return true;
            Entry* e = k.present[0];
            if (e->holiday_code() == 0) {
                // A fixed holiday's item is the same for every window.
                SyncedItem item = k.item;
                item.holiday_years = window_text_;
                keep(item, k.present, k.item.etag);
                done = true;
                return true;
            }
            return put_again(k, e, done, why);
        }
        // Another diary's, found here: that one takes it off.
        if (k.item.holiday_years.empty()) return true;
        CalDav::Written w = dav_.remove(c_, k.item.href, k.item.etag);
        wrote_ = true;
        if (w.status == 0) {
            why = w.why;
            return false;
        }
        done = true;
        std::vector<Entry*> here = k.present;
        if (k.edit) here.push_back(k.edit);
        if (w.status == 412) return conflict_after_412(k, here, why);
        if (!w.why.empty()) {
            say(fill(tr("not deleted on the server: {}"), {w.why}));
            failed_ = true;
            k.handled = false;
            return true;
        }
        deleted_paths_.insert(decoded_path(k.item.href));
        for (const SyncedRecord& r : k.item.records) say(fill(tr("holiday taken off the server: {}"), {describe(r)}));
        ++deleted_there_;
        return true;
    }

    // Notes in the state, before the DELETE of an item whose entries must
    // go up as items of their own, that those entries are the diary's
    // alone now: a sync killed after the DELETE then sends them again
    // instead of taking the server's deletion for the user's.
    bool mark_pending(Known& k, std::string& why) {
        k.before = k.item;
        k.item.pending_delete = true;
        for (SyncedItem& i : journal_.items)
            if (decoded_path(i.href) == decoded_path(k.item.href)) i = k.item;
        if (write_sync_state(diary_.dir + "/" + SYNC_STATE_FILE, journal_, why)) {
            state_on_disk_ = sync_state_text(journal_);
            return true;
        }
        k.item = k.before;
        return false;
    }

    // A DELETE a cut-off sync could not finish; false only when the server
    // could not be reached.
    bool finish_pending(Known& k, std::string& why) {
        k.handled = true;
        CalDav::Written w = dav_.remove(c_, k.item.href, k.item.etag);
        wrote_ = true;
        for (int again = 0; w.status == 412 && again < 2; ++again) {
            Fetched f;
            bool exists = false;
            if (!refetch(k.item.href, f, exists, why)) {
                k.handled = false;
                return false;
            }
            if (!exists) return true;
            if (!f.readable || !same_records(f.entries, k.item.records)) {
                ++conflicts_;
                say(fill(tr("conflict: {} changed on the server before its deletion from here went through; both "
                            "versions kept"),
                         {f.source}));
                fetched_.push_back(f);
                take_in(fetched_.back(), nullptr);
                return true;
            }
            k.item.etag = f.etag;
            w = dav_.remove(c_, k.item.href, k.item.etag);
        }
        if (w.status == 0) {
            why = w.why;
            k.handled = false;
            return false;
        }
        if (w.status == 412) w.why = tr("the item keeps changing on the server");
        if (!w.why.empty()) {
            say(fill(tr("not deleted on the server: {}"), {w.why}));
            failed_ = true;
            k.handled = false;
            return true;
        }
        deleted_paths_.insert(decoded_path(k.item.href));
        return true;
    }

    bool send_local_changes(std::string& why) {
        for (Known& k : known_) {
            if (k.handled) continue;
            if (k.item.pending_delete) {
                if (!finish_pending(k, why)) return false;
                continue;
            }
            bool done = false;
            k.handled = true;
            if (!follow_holiday_option(k, done, why)) {
                k.handled = false;
                return false;
            }
            if (done) continue;
            k.handled = false;
            if (!k.local_changed()) {
                keep(k.item, k.present, k.item.etag);
                k.handled = true;
                continue;
            }
            k.handled = true;
            if (!send_edit(k, done, why)) {
                k.handled = false;
                return false;
            }
            if (done) continue;
            // Deleted here, or changed past pairing: the item goes, and what
            // is left of it comes back as items of its own.
            std::vector<Entry*> rest = k.present;
            if (k.edit) rest.push_back(k.edit);
            if (!rest.empty() && !mark_pending(k, why)) {
                k.handled = false;
                return false;
            }
            const std::string etag = k.item.etag;
            CalDav::Written w = dav_.remove(c_, k.item.href, etag);
            wrote_ = true;
            if (w.status == 0) {
                // Perhaps deleted: the state keeps it pending.
                why = w.why;
                k.handled = false;
                return false;
            }
            if (!rest.empty()) k.item = k.before;
            if (w.status == 412) {
                if (!conflict_after_412(k, rest, why)) return false;
                continue;
            }
            if (!w.why.empty()) {
                say(fill(tr("not deleted on the server: {}"), {w.why}));
                failed_ = true;
                k.handled = false;
                continue;
            }
            deleted_paths_.insert(decoded_path(k.item.href));
            if (!k.edit)
                for (const SyncedRecord& r : k.missing) {
                    say(fill(tr("deleted on the server: {}"), {describe(r)}));
                    ++deleted_there_;
                }
            for (Entry* e : rest) additions_.push_back(e);
        }
        // What the state has never seen goes up.
        for (auto& [key, entries] : pool_)
            for (Entry* e : entries) additions_.push_back(e);
        std::stable_sort(additions_.begin(), additions_.end(),
                         [](const Entry* a, const Entry* b) { return compare_entries(*a, *b) < 0; });
        for (Entry* e : additions_) {
            const std::string local = stays_local(*e, true);
            if (local == "holiday") continue;
            if (!local.empty()) {
                say(fill(tr("stays here: {}: {}"), {describe(*e), local}));
                continue;
            }
            if (!send_new(e, why)) return false;
        }
        return true;
    }

    // The diary, then the state. Until the state is written the next sync
    // finds the server's changes again and pairs them with what the diary
    // holds already.
    int save() {
        if (changed_diary_) {
            for (int i = 0; i < table.entry_count; ++i) table.entries[i]->keep_mark = 1;
            const std::string path = diary_.path();
            FileResult written = save_diary(diary_, today_.day, today_.month, today_.year);
            if (!written && !written.in_place) {
                complain(fill(tr("cannot write {}: {}; the diary is as it was before the sync"),
                              {path, file_problem(written.error)}));
                return 1;
            }
            if (!written) {
                // The new diary is in place; the state follows it.
                complain(unsynced_directory(path, written));
                unsynced_ = true;
            }
        }
        for (NewItem& n : items_) {
            n.item.records = records_of(n.entries);
            new_state_.items.push_back(n.item);
        }
        // Declined holidays are remembered while the diary has them.
        std::set<std::string> noted_declined;
        for (int i = 0; i < table.entry_count; ++i) {
            const Entry& e = *table.entries[i];
            const std::string key = key_of(e);
            if (e.active && !doomed_.count(table.entries[i].get()) && e.type == TYPE_HOLIDAY && declined_.count(key) &&
                noted_declined.insert(key).second)
                new_state_.declined.push_back(SyncedRecord::of(e));
        }
        // Items the sync did not come to (it stopped) stay as they were.
        std::set<std::string> noted;
        for (const SyncedItem& i : new_state_.items) noted.insert(decoded_path(i.href));
        for (const Known& k : known_)
            if (!k.handled && !noted.count(decoded_path(k.item.href))) new_state_.items.push_back(k.item);
        // A sync that changed nothing leaves the file as it is.
        if (sync_state_text(new_state_) == state_on_disk_) return 0;
        std::string why;
        if (!write_sync_state(diary_.dir + "/" + SYNC_STATE_FILE, new_state_, why)) {
            complain(why);
            return 1;
        }
        return 0;
    }

    void report() {
        int left = 0;
        for (const NewItem& n : items_)
            if (!n.item.left_out.empty()) ++left;
        for (const NewItem& n : items_)
            if (!n.item.left_out.empty() && !std::any_of(fetched_.begin(), fetched_.end(), [&](const Fetched& f) {
                    return f.href == n.item.href;
                }))
                say(fill(tr("still left on the server: {}"), {n.item.left_out}));
        say(fill(tr("synced with {}: {} received, {} sent, {} deleted here, {} deleted on the server, {} conflicts, {} "
                    "left on the server"),
                 {c_.url, std::to_string(received_), std::to_string(sent_), std::to_string(deleted_here_),
                  std::to_string(deleted_there_), std::to_string(conflicts_), std::to_string(left)}));
    }

    LoadedDiary& diary_;
    EntryTable& table;
    SyncState& old_;
    std::string state_on_disk_ = sync_state_text(old_);  // what the state file holds now
    CalDav dav_;
    Collection c_;
    Date today_ = today();
    std::map<std::string, std::vector<Entry*>> pool_;
    std::vector<Known> known_;
    std::vector<Fetched> fetched_;
    std::vector<int> fresh_;
    std::set<std::string> taken_hrefs_;
    std::set<std::string> deleted_paths_;
    bool wrote_ = false;
    std::set<Entry*> doomed_;
    std::vector<Entry*> additions_;
    std::vector<NewItem> items_;
    std::unique_ptr<DiaryRoom> room_;
    SyncState new_state_;
    bool send_holidays_ = false;
    ExportOptions window_;     // the years a movable holiday goes up for
    std::string window_text_;  // "FROM-TO"
    std::set<std::string> declined_;
    SyncState journal_;  // the old state with the DELETEs on their way
    bool unsynced_ = false;
    bool changed_diary_ = false, failed_ = false;
    int received_ = 0, sent_ = 0, deleted_here_ = 0, deleted_there_ = 0, conflicts_ = 0;
};

}  // namespace

int sync_command(const std::vector<std::string>& args) {
    Options o;
    if (!parse_options(args, o)) {
        std::fprintf(stderr, "usage: %s\n", SYNC_USAGE);
        return 2;
    }
    const std::string dir = o.has_dir ? o.dir : default_directory();
    if (dir.empty()) {
        complain(tr("no data directory; name one"));
        return 2;
    }
    const std::string config_path = dir + "/" + SYNC_CONFIG_FILE;
    SyncConfig config;
    std::string why;
    bool missing = false;
    if (!read_sync_config(config_path, config, why, missing) && !missing) {
        complain(why);
        return 1;
    }
    if (missing && !o.has_url) {
        complain(fill(tr("{} is not set up for a sync yet; the first sync names the calendar with --url URL"), {dir}));
        return 2;
    }
    const SyncConfig before = config;
    if (o.has_url && o.url != config.url) {
        config.url = o.url;
        config.collection.clear();
    }
    if (o.has_user) config.user = o.user;
    if (o.has_password_command) config.password_command = o.password_command;
    if (o.has_ca) config.ca_file = o.ca;
    if (o.has_auto_sync) config.auto_sync = o.auto_sync == "on";
    if (o.has_holidays) config.holidays = o.holidays;
    if (std::string bad = url_problem(config.url); !bad.empty()) {
        complain(config.url + ": " + bad);
        return 2;
    }

    if (!take_lock(dir)) return 1;
    // What a write of a sync killed half way left.
    remove_stale_temp_files((dir + "/" + SYNC_STATE_FILE).c_str());
    remove_stale_temp_files(config_path.c_str());
    LoadedDiary diary;
    if (!load_diary(dir, diary)) return 1;
    SyncState state;
    if (!read_sync_state(dir + "/" + SYNC_STATE_FILE, state, why)) {
        complain(why);
        return 1;
    }

    HttpOptions http_options;
    http_options.user = config.user;
    http_options.ca_file = config.ca_file;
    if (!config.password_command.empty() &&
        !run_password_command(config.password_command, http_options.password, why)) {
        complain(why);
        return 1;
    }
    HttpClient http(http_options);
    CalDav dav(http);

    Collection collection;
    const bool first = config.collection.empty() || state.collection != config.collection;
    if (first) {
        if (!dav.discover(config.collection.empty() ? config.url : config.collection, collection, why)) {
            complain(fill(tr("no sync with {}: {}"), {config.url, why}));
            return 1;
        }
        config.collection = collection.url;
        config.tasks = collection.tasks;
        if (state.collection != collection.url) state = {};
    } else {
        collection.url = config.collection;
        collection.tasks = config.tasks;
        collection.sync_token = state.sync_token;
        collection.ctag = state.ctag;
    }
    if (first || config.url != before.url || config.user != before.user ||
        config.password_command != before.password_command || config.ca_file != before.ca_file ||
        config.auto_sync != before.auto_sync || config.holidays != before.holidays) {
        if (!write_sync_config(config_path, config, why)) {
            complain(why);
            return 1;
        }
    }
    Sync sync(diary, state, http);
    sync.holidays(config.holidays, o.has_holidays);
    return sync.run(collection, first || state.collection.empty());
}
