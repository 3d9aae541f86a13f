#include "support/sync_command.h"

#include <algorithm>

#include "support/dbf_reader.h"

SyncRun sync(const TempDir& dir, const std::string& words, const std::string& env) {
    SyncRun r;
    r.out = run_command("HOME=" + shell_quote(dir.path()) + " TZ=Europe/Berlin " + env + " timeout 120 " +
                            std::string(VELMORA_ADMIN) + " sync " + shell_quote(dir.path()) + " " + words + " 2>&1",
                        &r.status);
    return r;
}

std::string login(const CalDavServer& server) {
    if (!server.has_login()) return {};
    return std::string("--user ") + CALDAV_USER + " --password-command " + shell_quote("cat " + server.password_file());
}

std::string first(const CalDavServer& server, const std::string& url) {
    return "--url " + shell_quote(url) + " " + login(server);
}

std::vector<std::string> diary(const TempDir& dir) {
    std::vector<std::string> rows;
    for (const std::string& row : dbf_rows(dir.file("velmora.dbf")))
        if (!row.empty() && row[0] == ' ') rows.push_back(row.substr(1));
    std::sort(rows.begin(), rows.end());
    return rows;
}

void make_diary(const TempDir& dir, const std::vector<DbfRecord>& records) {
    make_program_dir(dir.path());
    write_dbf(dir.file("velmora.dbf"), records);
}

DbfRecord note(int day, int month, int year, const std::string& text) { return {' ', 'N', ' ', year, month, day, text}; }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::vector<std::string> summaries(const CalDavServer& server, const std::string& calendar) {
    std::vector<std::string> out;
    for (const std::string& line : server.items(calendar)) {
        const std::size_t bar = line.find('|');
        const std::size_t next = line.find('|', bar + 1);
        out.push_back(line.substr(0, 2) + " " + line.substr(bar + 1, next - bar - 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string client_event(const std::string& uid, const std::string& date, const std::string& summary,
                         const std::string& rrule) {
    return "cal.save_event('BEGIN:VCALENDAR\\r\\nVERSION:2.0\\r\\nPRODID:-//test//EN\\r\\nBEGIN:VEVENT\\r\\nUID:" + uid +
           "\\r\\nDTSTAMP:20260101T000000Z\\r\\nDTSTART;VALUE=DATE:" + date +
           (rrule.empty() ? "" : "\\r\\nRRULE:" + rrule) + "\\r\\nSUMMARY:" + summary +
           "\\r\\nEND:VEVENT\\r\\nEND:VCALENDAR\\r\\n')\n";
}

std::string client_rename(const std::string& from, const std::string& to) {
    return "for o, c in components():\n"
           "    if str(c.get('summary')) == '" + from + "':\n"
           "        c['summary'] = '" + to + "'\n"
           "        o.save()\n";
}

std::string client_delete(const std::string& summary) {
    return "for o, c in components():\n"
           "    if str(c.get('summary')) == '" + summary + "':\n"
           "        o.delete()\n";
}
