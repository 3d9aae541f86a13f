#include "admin/ical_helper.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include <unistd.h>

#include "i18n.h"
#include "platform/process.h"

const char* helper_of(const char* command) {
    if (std::strcmp(command, "import-ics") == 0) return "velmora-ical";
    if (std::strcmp(command, "sync") == 0) return "velmora-sync";
    return nullptr;
}

int run_ical_helper(char** argv) {
    const std::string name = helper_of(argv[1]);
    const std::string dir = executable_directory();
    if (dir.empty()) {
        std::fprintf(stderr, "%s\n",
                     fill(tr("velmora-admin: cannot find its own directory to start {}: {}"),
                          {name, std::strerror(errno)})
                         .c_str());
        return 1;
    }
    // Beside velmora-admin in the build tree; below libexec once installed.
    const std::string candidates[] = {dir + "/" + name, dir + "/" + VELMORA_HELPER_FROM_BIN + "/" + name};
    for (const std::string& helper : candidates) {
        if (access(helper.c_str(), X_OK) != 0) continue;
        std::fflush(nullptr);
        execv(helper.c_str(), argv);
        std::fprintf(stderr, "%s\n",
                     fill(tr("velmora-admin: cannot start {}: {}"), {helper, std::strerror(errno)}).c_str());
        return 1;
    }
    std::fprintf(stderr, "%s\n",
                 fill(tr("velmora-admin: {} needs the helper program {}, which is not installed "
                         "(looked for {} and {})"),
                      {argv[1], name, candidates[0], candidates[1]})
                     .c_str());
    return 1;
}
