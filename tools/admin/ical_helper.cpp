#include "admin/ical_helper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "i18n.h"
#include "platform/process.h"

bool is_ical_command(const char* command) {
    return std::strcmp(command, "import-ics") == 0 || std::strcmp(command, "sync") == 0;
}

int run_ical_helper(char** argv) {
    const std::string dir = executable_directory();
    if (dir.empty()) {
        std::fprintf(stderr, "%s\n",
                     fill(tr("velmora-admin: cannot find its own directory to start velmora-ical: {}"),
                          {std::strerror(errno)})
                         .c_str());
        return 1;
    }
    // Beside velmora-admin in the build tree; below libexec once installed.
    const std::string candidates[] = {dir + "/velmora-ical", dir + "/" + VELMORA_HELPER_FROM_BIN};
    for (const std::string& helper : candidates) {
        if (access(helper.c_str(), X_OK) != 0) continue;
        std::fflush(nullptr);
        execv(helper.c_str(), argv);
        std::fprintf(stderr, "%s\n",
                     fill(tr("velmora-admin: cannot start {}: {}"), {helper, std::strerror(errno)}).c_str());
        return 1;
    }
    std::fprintf(stderr, "%s\n",
                 fill(tr("velmora-admin: {} needs the helper program velmora-ical, which is not installed "
                         "(looked for {} and {})"),
                      {argv[1], candidates[0], candidates[1]})
                     .c_str());
    return 1;
}
