// velmora-ical: the commands of velmora-admin that need libical (import-ics,
// sync), which velmora-admin runs with its own arguments. Kept apart so that
// velmora-admin's other commands load no libical.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "admin/ics_import.h"
#include "admin/sync_run.h"
#include "i18n.h"

namespace {

int usage() {
    // The lines velmora-admin's own usage gives for these commands.
    std::fputs(tr("usage: velmora-admin export-ics [DIR] [FILE]\n"
                  "       velmora-admin import-ics [DIR] FILE [--until YYYY-MM-DD] [--as holidays|birthdays|notes]\n"
                  "       velmora-admin sync [DIR] [--url URL] [--user NAME] [--password-command CMD] [--ca FILE] [--auto-sync on|off]\n"
                  "More: velmora-admin --help, man velmora\n"),
               stderr);
    return 2;
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file size limit a write must fail and be reported, with the
    // temp file removed, instead of the tool dying half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    init_locale();
    if (argc >= 2 && std::strcmp(argv[1], "sync") == 0)
        return sync_command(std::vector<std::string>(argv + 2, argv + argc));
    if (argc < 3) return usage();
    const std::string command = argv[1], dir = argv[2];
    if (command == "import-ics" && argc >= 4)
        return import_ics(dir, argv[3], std::vector<std::string>(argv + 4, argv + argc));
    return usage();
}
