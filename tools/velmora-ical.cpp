// velmora-ical: velmora-admin's import-ics, which needs libical; velmora-admin
// runs it with its own arguments. Kept apart so that velmora-admin's other
// commands load no libical, and apart from velmora-sync so that an import
// loads no HTTP, TLS or XML library.
#include <csignal>
#include <cstdio>
#include <string>
#include <vector>

#include "admin/ics_import.h"
#include "i18n.h"

namespace {

int usage() {
    // The lines velmora-admin's own usage gives for the iCalendar files.
    std::fputs(tr("usage: velmora-admin export-ics [DIR] [FILE]\n"
                  "       velmora-admin import-ics [DIR] FILE [--until YYYY-MM-DD] [--as holidays|birthdays|notes]\n"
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
    if (argc < 4 || std::string(argv[1]) != "import-ics") return usage();
    return import_ics(argv[2], argv[3], std::vector<std::string>(argv + 4, argv + argc));
}
