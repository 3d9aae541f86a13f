// Which data directory a velmora-admin command works on: the one named on
// its command line, else the one velmora itself would use.
#pragma once
#include <string>
#include <vector>

struct CommandDirectory {
    std::string path;
    // How it was found, for the note a changing command prints; empty when
    // it was named on the command line.
    std::string found_by;
};

// The directory velmora would take (VELMORA_DIR, else the directory of the
// programs when it holds velmora.bin, else the user's data directory), or
// false after saying on standard error that there is none.
bool default_data_directory(CommandDirectory& out);

// DIR as the first of args when first_is_dir says so, taken off args;
// else the default. False after saying why there is none.
bool command_directory(std::vector<std::string>& args, bool first_is_dir, CommandDirectory& out);

// Whether a command's first word is its DIR: any word that is not an
// option ("-..."), as most commands have it.
bool leads_with_dir(const std::vector<std::string>& args);

// For a command that changes something in a directory it found itself:
// says on standard output which one it is and why.
void say_directory(const CommandDirectory& dir);
