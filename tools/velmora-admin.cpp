// velmora-admin COMMAND [DIR] ...: looks after the data directory of
// VelMora from the shell. Each command lives in a file of its own under
// admin/; import-ics runs in the helper velmora-ical, sync in velmora-sync.
// DIR is optional everywhere and found by velmora's own rule when left out.
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "admin/add.h"
#include "admin/admin.h"
#include "admin/agenda.h"
#include "admin/calendar_export.h"
#include "admin/data_dir.h"
#include "admin/ical_helper.h"
#include "admin/init.h"
#include "admin/settings_command.h"
#include "admin/sync_run.h"
#include "i18n.h"

namespace {

struct Command {
    const char* name;
    const char* usage;
    const char* summary;  // msgid; lines after the first are indented
    int (*run)(std::vector<std::string> args);  // nullptr: a helper's (admin/ical_helper.h)
};

const Command commands[] = {
    {"init", INIT_USAGE,
     N_("creates first data files where none exist; never replaces a file;\n--land DE-BY gives the public holidays "
        "of that federal state only"),
     init_command},
    {"settings", SETTINGS_USAGE, N_("lists every settings byte as NAME=VALUE, or changes the bytes named"),
     settings_command},
    {"standard-settings", STANDARD_SETTINGS_USAGE,
     N_("writes the standard settings over a damaged or missing velmora.bin\n(a sound one only with --overwrite)"),
     standard_settings_command},
    {"agenda", AGENDA_USAGE,
     N_("the entries of each day from --from (default today) for --days days\n(default 1) as text; --todo adds the "
        "task list; reads only"),
     agenda_command},
    {"add", ADD_USAGE, N_("adds one entry on the day --date, by the rules of the day sheet's own\nnew-entry field"),
     add_command},
    {"export-ics", EXPORT_USAGE,
     N_("writes the diary as an iCalendar file to FILE (or standard output):\nfixed holidays and birthdays as one "
        "yearly event each, movable\nholidays as one event a year from last year through ten years\nahead; "
        "--years FROM-TO another window (1700-2199 for all),\n--no-holidays without the holidays"),
     export_ics_command},
    {"import-ics", "velmora-admin import-ics [DIR] FILE [--until YYYY-MM-DD] [--as holidays|birthdays|notes]",
     N_("adds the events and to-dos of an iCalendar file to the diary"), nullptr},
    {"sync", SYNC_USAGE,
     N_("brings the diary and a CalDAV calendar into step, both ways; the first\nsync names the calendar (--url), "
        "later ones take it from\nvelmora-sync.conf beside the diary; holidays stay here unless\n--holidays on "
        "sends them (movable ones from last year through ten\nyears ahead; FROM-TO another window, off takes them "
        "off the server)"),
     nullptr},
};

std::string usage_lines() {
    std::string out;
    const std::string first = tr("usage: ");
    for (const Command& c : commands)
        out += (out.empty() ? first : std::string(first.size(), ' ')) + c.usage + "\n";
    return out;
}

int usage() {
    std::fputs(usage_lines().c_str(), stderr);
    return 2;
}

int help() {
    std::string out = usage_lines() + "\n" + tr("Looks after the data directory of VelMora (velmora.bin, velmora.dbf).") + "\n";
    for (const Command& c : commands) {
        std::string name = std::string("  ") + c.name;
        name.resize(21, ' ');
        std::string summary = tr(c.summary);
        for (std::size_t at = 0; (at = summary.find('\n', at)) != std::string::npos; at += 22)
            summary.replace(at, 1, "\n" + std::string(21, ' '));
        out += name + summary + "\n";
    }
    out += std::string(tr("Without DIR a command takes the data directory velmora takes: $VELMORA_DIR, else\n"
                          "the programs' directory when it holds velmora.bin, else ~/.local/share/velmora.\n"
                          "Changes are refused while VelMora runs on DIR. More: man velmora-admin")) +
           "\n";
    std::fputs(out.c_str(), stdout);
    return 0;
}

bool is_directory(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Whether an iCalendar command's first word is its DIR: import-ics takes a
// FILE too, so a single word before the options is the DIR only when it
// names a directory (a FILE never does); for the others any first word
// that is not an option.
bool ical_dir_given(const std::string& command, const std::vector<std::string>& args) {
    if (!leads_with_dir(args)) return false;
    if (command != "import-ics") return true;
    std::size_t words = 0;
    while (words < args.size() && args[words].rfind('-', 0) != 0) ++words;
    if (words == 0 && args.front() == "-") return false;
    return words >= 2 || is_directory(args.front());
}

// The helpers live elsewhere (libexec), where velmora's rule would find
// another directory: it is always handed its DIR.
int run_ical(int argc, char** argv) {
    const std::string command = argv[1];
    std::vector<std::string> args(argv + 2, argv + argc);
    std::vector<std::string> words = {argv[0], command};
    if (!ical_dir_given(command, args)) {
        CommandDirectory dir;
        if (!default_data_directory(dir)) return 2;
        say_directory(dir);
        words.push_back(dir.path);
    }
    words.insert(words.end(), args.begin(), args.end());
    std::vector<char*> helper_argv;
    for (std::string& w : words) helper_argv.push_back(w.data());
    helper_argv.push_back(nullptr);
    return run_ical_helper(helper_argv.data());
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file size limit a write must fail and be reported, with the
    // temp file removed, instead of the tool dying half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    init_locale();
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return help();
    if (argc < 2) return usage();
    if (helper_of(argv[1])) return run_ical(argc, argv);
    for (const Command& c : commands)
        if (c.run && std::strcmp(argv[1], c.name) == 0) return c.run(std::vector<std::string>(argv + 2, argv + argc));
    print_error(fill(tr("no command is called '{}'"), {argv[1]}));
    return usage();
}
