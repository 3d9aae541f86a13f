/*
 * Creates the first data files of a diary directory, leaving files that already exist alone.
 * init_command() settles the words of the command first, then makes the directory, takes its lock
 * and passes the files one by one to create_first_file(). Wrong words give exit status 2 before
 * anything is made; failures on disk give 1.
 */
#include "admin/init.h"

#include <cerrno>
#include <cstdio>
#include <ctime>
#include <string>

#include "admin/admin.h"
#include "admin/data_dir.h"
#include "entries/first_files.h"
#include "i18n.h"
#include "platform/data_directory.h"
#include "platform/files.h"

namespace {

int usage_error(const std::string& problem) {
    print_error(problem);
    std::fprintf(stderr, "%s\n", fill(tr("usage: {}"), {INIT_USAGE}).c_str());
    return 2;
}

// Creates the file unless something of its name exists; 0 or 1 for the
// exit status.
int create_first_file(const std::string& path, const std::vector<uint8_t>& bytes) {
    FileResult created = create_file_atomically(path.c_str(), bytes.data(), bytes.size());
    // Tested before the general failure, so an existing file counts as success and a second run
    // adds just the files that are absent.
    if (created.error == EEXIST) {
        std::printf("%s\n", fill(tr("{} exists, left as it is"), {path}).c_str());
    } else if (!created) {
        print_error(fill(tr("cannot create {}: {}"), {path, error_text(created.error)}));
        return 1;
    } else {
        std::printf("%s\n", fill(tr("created {}"), {path}).c_str());
    }
    return 0;
}

}  // namespace

int init_command(std::vector<std::string> args) {
    CommandDirectory dir;
    if (!command_directory(args, leads_with_dir(args), dir)) return 2;
    std::string land;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] != "--land") return usage_error(fill(tr("init does not know '{}'"), {args[i]}));
        if (i + 1 >= args.size()) return usage_error(tr("--land wants the code of a federal state, as DE-BY"));
        // ++i consumes the code along with its option. When --land is repeated, the last one
        // counts, but each code is checked.
        land = args[++i];
        if (!is_land(land.c_str())) {
            std::string codes;
            for (const Land& l : lands) codes += std::string(codes.empty() ? "" : ", ") + l.code + " " + l.name;
            return usage_error(fill(tr("--land: '{}' is not the code of a German federal state: {}"), {land, codes}));
        }
    }
    say_directory(dir);
    // A first diary may go where nothing is yet, as the program's own first
    // start makes its directory.
    if (FileResult made = make_directories(dir.path); !made) {
        print_error(fill(tr("cannot make the directory {}: {}"), {dir.path, error_text(made.error)}));
        return 1;
    }
    // The lock needs the directory to exist, and is taken before the first file is created.
    if (!take_lock(dir.path)) return 1;
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    // Stops at the first file that fails; those created before it stay.
    for (const FirstFile& file : first_files(local.tm_mday, local.tm_mon + 1, local.tm_year + 1900, land.empty() ? nullptr : land.c_str()))
        if (int status = create_first_file(dir.path + "/" + file.name, file.bytes); status != 0) return status;
    return 0;
}
