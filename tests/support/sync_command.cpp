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
