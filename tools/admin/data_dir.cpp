#include "admin/data_dir.h"

#include <cstdio>
#include <cstdlib>

#include "admin/admin.h"
#include "i18n.h"
#include "platform/data_directory.h"
#include "platform/process.h"

bool default_data_directory(CommandDirectory& out) {
    // velmora lies beside velmora-admin, so their directory is the
    // program's directory of the rule.
    DataDirectory chosen = choose_data_directory(executable_directory());
    if (chosen.path.empty()) {
        print_error(tr("no data directory: name one, or set VELMORA_DIR or HOME"));
        return false;
    }
    out.path = chosen.path;
    const char* named = std::getenv("VELMORA_DIR");
    if (named && *named)
        out.found_by = tr("named by VELMORA_DIR");
    else if (chosen.user_default)
        out.found_by = tr("the user's data directory");
    else
        out.found_by = tr("beside the program, which keeps its data there");
    return true;
}

bool command_directory(std::vector<std::string>& args, bool first_is_dir, CommandDirectory& out) {
    if (first_is_dir && !args.empty()) {
        out = {args.front(), ""};
        args.erase(args.begin());
        return true;
    }
    return default_data_directory(out);
}

bool leads_with_dir(const std::vector<std::string>& args) { return !args.empty() && args.front().rfind('-', 0) != 0; }

void say_directory(const CommandDirectory& dir) {
    if (dir.found_by.empty()) return;
    std::printf("%s\n", fill(tr("data directory {} ({})"), {dir.path, dir.found_by}).c_str());
    std::fflush(stdout);
}
