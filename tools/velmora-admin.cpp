// velmora-admin init DIR
// velmora-admin settings DIR [NAME=VALUE...]
// velmora-admin standard-settings DIR [--overwrite]
// velmora-admin agenda DIR [--from YYYY-MM-DD] [--days N] [--todo]
// velmora-admin export-ics DIR [FILE]
// velmora-admin import-ics DIR FILE
// velmora-admin sync [DIR] [--url URL] [--user NAME] [--password-command CMD] [--ca FILE]
// Creates the first data files, shows or changes the settings file, writes
// standard settings over a damaged or missing one, lists the entries of days
// as text, and takes the diary to and from iCalendar files.
#include <cctype>
#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "admin/admin.h"
#include "admin/agenda.h"
#include "admin/ical_helper.h"
#include "admin/sync_run.h"
#include "entries/database.h"
#include "entries/first_files.h"
#include "platform/cp437.h"
#include "platform/data_directory.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace {

const std::string usage_lines = std::string("usage: velmora-admin init DIR\n"
                                            "       velmora-admin settings DIR [NAME=VALUE...]\n"
                                            "       velmora-admin standard-settings DIR [--overwrite]\n"
                                            "       velmora-admin export-ics DIR [FILE]\n"
                                            "       velmora-admin import-ics DIR FILE [--until YYYY-MM-DD] [--as holidays|birthdays|notes]\n"
                                            "       ") +
                                AGENDA_USAGE + "\n       " + SYNC_USAGE + "\n";

int usage() {
    std::fputs(usage_lines.c_str(), stderr);
    return 2;
}

int help() {
    std::fputs(usage_lines.c_str(), stdout);
    std::fputs("\n"
               "Looks after the data directory DIR of VelMora (velmora.bin, velmora.dbf).\n"
               "  init               creates first data files where none exist; never replaces a file\n"
               "  settings           lists every settings byte as NAME=VALUE, or changes the bytes named\n"
               "  standard-settings  writes the standard settings over a damaged or missing velmora.bin\n"
               "                     (a sound one only with --overwrite)\n"
               "  agenda             the entries of each day from --from (default today) for --days days\n"
               "                     (default 1) as text; --todo adds the task list; reads only\n"
               "  export-ics         writes the diary as an iCalendar file to FILE (or standard output)\n"
               "  import-ics         adds the events and to-dos of an iCalendar file to the diary\n"
               "  sync               brings the diary and a CalDAV calendar into step, both ways; the first\n"
               "                     sync names the calendar (--url), later ones take it from\n"
               "                     velmora-sync.conf beside the diary\n"
               "Changes are refused while VelMora runs on DIR. More: man velmora\n",
               stdout);
    return 0;
}

std::string in_dir(const std::string& dir, const char* name) { return dir + "/" + name; }

uint8_t random_key() { return static_cast<uint8_t>(std::random_device{}() & 0xFF); }

// The file bytes of a block, scrambled with a fresh key.
std::vector<uint8_t> settings_file_bytes(const SettingsBlock& block) {
    uint8_t file[SETTINGS_SIZE];
    scramble_settings(block.bytes(), random_key(), file);
    return std::vector<uint8_t>(file, file + SETTINGS_SIZE);
}

// Writes block over the settings file at path; 0 or 1 for the exit status.
int write_settings(const std::string& path, const SettingsBlock& block) {
    std::vector<uint8_t> file = settings_file_bytes(block);
    FileResult written = write_file_atomically(path.c_str(), file.data(), file.size());
    if (!written) {
        std::fprintf(stderr, "velmora-admin: cannot write %s: %s\n", path.c_str(), error_text(written.error).c_str());
        return 1;
    }
    return 0;
}

// Creates the file unless something of its name exists; 0 or 1 for the
// exit status.
int create_first_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FileResult created = create_file_atomically(path.c_str(), bytes.data(), bytes.size());
    if (created.error == EEXIST) {
        std::printf("%s exists, left as it is\n", path.c_str());
    } else if (!created) {
        std::fprintf(stderr, "velmora-admin: cannot create %s: %s\n", path.c_str(), error_text(created.error).c_str());
        return 1;
    } else {
        std::printf("created %s\n", path.c_str());
    }
    return 0;
}

int init(const std::string& dir) {
    // A first diary may go where nothing is yet, as the program's own first
    // start makes its directory.
    if (FileResult made = make_directories(dir); !made) {
        std::fprintf(stderr, "velmora-admin: cannot make the directory %s: %s\n", dir.c_str(),
                     error_text(made.error).c_str());
        return 1;
    }
    if (!take_lock(dir)) return 1;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    for (const FirstFile& file : first_files(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900))
        if (int status = create_first_file(in_dir(dir, file.name), file.bytes); status != 0) return status;
    return 0;
}

bool read_block(const std::string& path, const std::string& dir, SettingsBlock& block) {
    LoadResult loaded = load_settings_from(path.c_str(), block);
    if (loaded) return true;
    std::fprintf(stderr, "velmora-admin: cannot use %s: %s\n", path.c_str(), load_problem(loaded).c_str());
    if (loaded.kind == LoadResult::damaged)
        std::fprintf(stderr, "velmora-admin: 'velmora-admin standard-settings %s' writes standard settings\n",
                     dir.c_str());
    return false;
}

int standard_settings(const std::string& dir, bool overwrite) {
    if (!take_lock(dir)) return 1;
    std::string path = in_dir(dir, SETTINGS_FILE);
    SettingsBlock block{};
    LoadResult loaded = load_settings_from(path.c_str(), block);
    if (loaded && !overwrite) {
        std::fprintf(stderr, "velmora-admin: %s is sound and was left as it is; --overwrite replaces it\n",
                     path.c_str());
        return 1;
    }
    // Missing, a link to nothing, or damaged: the new file takes its place.
    bool replaceable = loaded || loaded.kind == LoadResult::missing || loaded.kind == LoadResult::damaged ||
                       loaded.error == FILE_DANGLING_LINK;
    if (!replaceable) {
        std::fprintf(stderr, "velmora-admin: %s is in the way: %s\n", path.c_str(), load_problem(loaded).c_str());
        return 1;
    }
    if (write_settings(path, first_settings_block()) != 0) return 1;
    std::printf("wrote standard settings to %s\n", path.c_str());
    return 0;
}

int byte_named(const std::string& name) {
    for (int i = 0; i < SETTINGS_SIZE; ++i)
        if (name == settings_byte_name(i)) return i;
    return -1;
}

bool parse_byte(const std::string& text, uint8_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Digits only: strtoul alone would let blanks and signs through.
    for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                  : std::isdigit(static_cast<unsigned char>(text[i]))))
            return false;
    unsigned long v = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != 0 || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

int settings_command(const std::string& dir, const std::vector<std::string>& changes) {
    std::string path = in_dir(dir, SETTINGS_FILE);
    SettingsBlock block{};
    if (changes.empty()) {
        if (!read_block(path, dir, block)) return 1;
        for (int i = 0; i < SETTINGS_SIZE; ++i) {
            // Colours and palette read best in hex, everything else in decimal.
            if (i < OFFSET_PALETTE + 8)
                std::printf("%s=0x%02X\n", settings_byte_name(i), block.bytes()[i]);
            else
                std::printf("%s=%d\n", settings_byte_name(i), block.bytes()[i]);
        }
        return 0;
    }
    if (!take_lock(dir)) return 1;
    if (!read_block(path, dir, block)) return 1;
    // Every change is checked before anything is written.
    for (const std::string& change : changes) {
        std::size_t eq = change.find('=');
        if (eq == std::string::npos) {
            std::fprintf(stderr, "velmora-admin: expected NAME=VALUE, got '%s'\n", change.c_str());
            return 2;
        }
        std::string name = change.substr(0, eq);
        int i = byte_named(name);
        if (i < 0) {
            std::fprintf(stderr, "velmora-admin: no settings byte is called '%s'\n", name.c_str());
            return 2;
        }
        if (i == OFFSET_SCRAMBLE_KEY) {
            // Every save chooses a new key; a value given here would be lost.
            std::fprintf(stderr, "velmora-admin: scramble_key is chosen anew by every save and cannot be set\n");
            return 2;
        }
        uint8_t value = 0;
        if (!parse_byte(change.substr(eq + 1), value)) {
            std::fprintf(stderr, "velmora-admin: '%s' is not a byte value (0..255 or 0x00..0xFF)\n",
                         change.substr(eq + 1).c_str());
            return 2;
        }
        bool switch_byte = (i >= OFFSET_OPTIONS && i < OFFSET_OPTIONS + OPTION_COUNT) ||
                           (i >= OFFSET_FIND && i < OFFSET_FIND + FIND_COUNT);
        if (switch_byte && value > 1) {
            std::fprintf(stderr, "velmora-admin: %s is 0 (off) or 1 (on)\n", name.c_str());
            return 2;
        }
        block.bytes()[i] = value;
    }
    std::string problem = settings_block_problem(block);
    if (!problem.empty()) {
        // VelMora would refuse the file as damaged.
        std::fprintf(stderr, "velmora-admin: these values would damage %s (%s)\n", path.c_str(),
                     cp437_to_utf8(problem).c_str());
        return 2;
    }
    return write_settings(path, block);
}

}  // namespace

int main(int argc, char** argv) {
    // Over a file size limit a write must fail and be reported, with the
    // temp file removed, instead of the tool dying half-way.
    std::signal(SIGXFSZ, SIG_IGN);
    if (argc == 2 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) return help();
    if (argc >= 2 && std::strcmp(argv[1], "agenda") == 0)
        return agenda_command(std::vector<std::string>(argv + 2, argv + argc));
    if (argc >= 2 && is_ical_command(argv[1])) return run_ical_helper(argv);
    if (argc < 3) return usage();
    std::string command = argv[1], dir = argv[2];
    if (command == "init" && argc == 3) return init(dir);
    if (command == "settings") return settings_command(dir, std::vector<std::string>(argv + 3, argv + argc));
    if (command == "standard-settings" && argc == 3) return standard_settings(dir, false);
    if (command == "standard-settings" && argc == 4 && std::string(argv[3]) == "--overwrite")
        return standard_settings(dir, true);
    return usage();
}
