/*
 * Shows, changes and resets the bytes of the settings file. settings_command() loads the block,
 * applies the NAME=VALUE words to it in memory and writes only when all of them and the block as a
 * whole pass; standard_settings_command() puts a fresh block in place of an unusable file. Both
 * take the directory's lock before they read a file they may write, and both save through
 * write_settings(). Exit status 2 stands for wrong words or values, 1 for trouble with the lock or
 * the file.
 */
#include "admin/settings_command.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <random>

#include "admin/admin.h"
#include "admin/data_dir.h"
#include "entries/database.h"
#include "i18n.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace {

int usage_error(const std::string& problem, const char* usage) {
    print_error(problem);
    std::fprintf(stderr, "%s\n", fill(tr("usage: {}"), {usage}).c_str());
    return 2;
}

// Keeps the low eight bits, so the key may be any value from 0 to 255.
uint8_t random_key() { return static_cast<uint8_t>(std::random_device{}() & 0xFF); }

// Writes block over the settings file at path, scrambled with a fresh key;
// 0 or 1 for the exit status.
int write_settings(const std::string& path, const SettingsBlock& block) {
    uint8_t file[SETTINGS_SIZE];
    // The scrambled bytes go into a separate buffer; block keeps its plain values.
    scramble_settings(block.bytes(), random_key(), file);
    FileResult written = write_file_atomically(path.c_str(), file, sizeof file);
    if (!written) {
        // in_place chooses the wording of the message; the exit status is 1 in both cases.
        print_error(written.in_place ? unsynced_directory(path, written)
                                     : fill(tr("cannot write {}: {}"), {path, error_text(written.error)}));
        return 1;
    }
    return 0;
}

bool read_block(const std::string& path, const std::string& dir, SettingsBlock& block) {
    LoadResult loaded = load_settings_from(path.c_str(), block);
    if (loaded) return true;
    print_error(fill(tr("cannot use {}: {}"), {path, load_problem(loaded)}));
    // The hint is given only for damage, which standard-settings replaces without --overwrite.
    if (loaded.kind == LoadResult::damaged)
        print_error(fill(tr("'velmora-admin standard-settings {}' writes standard settings"), {dir}));
    return false;
}

// The result is the byte's offset in the block, so callers can compare it with the OFFSET_
// constants; -1 when no name matches exactly.
int byte_named(const std::string& name) {
    for (int i = 0; i < SETTINGS_SIZE; ++i)
        if (name == settings_byte_name(i)) return i;
    return -1;
}

bool parse_byte(const std::string& text, uint8_t& out) {
    if (text.empty()) return false;
    errno = 0;
    char* end = nullptr;
    // At least one digit must follow the prefix: a bare "0x" counts as decimal and fails on its x.
    bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    // Digits only: strtoul alone would let blanks and signs through.
    for (std::size_t i = hex ? 2 : 0; i < text.size(); ++i)
        if (!(hex ? std::isxdigit(static_cast<unsigned char>(text[i]))
                  : std::isdigit(static_cast<unsigned char>(text[i]))))
            return false;
    // The base is given outright, so "010" is ten and not octal eight; "0x1F" gives 31. errno,
    // cleared above, catches numbers too large for unsigned long, and the last test refuses 256
    // and up. out is set only on success.
    unsigned long v = std::strtoul(text.c_str(), &end, hex ? 16 : 10);
    if (errno != 0 || *end != 0 || v > 255) return false;
    out = static_cast<uint8_t>(v);
    return true;
}

// A word of "settings" is its DIR unless it is a change: NAME=VALUE never
// holds a slash, so a directory with "=" in its name is written with one
// ("./a=b").
bool is_change(const std::string& word) {
    return word.find('=') != std::string::npos && word.find('/') == std::string::npos;
}

}  // namespace

int settings_command(std::vector<std::string> args) {
    CommandDirectory dir;
    // A first word such as NAME=1 must not be taken for the directory, hence the second test.
    if (!command_directory(args, leads_with_dir(args) && !is_change(args.front()), dir)) return 2;
    const std::vector<std::string>& changes = args;
    std::string path = dir.path + "/" + SETTINGS_FILE;
    SettingsBlock block{};
    // Listing only reads, so it takes no lock.
    if (changes.empty()) {
        if (!read_block(path, dir.path, block)) return 1;
        for (int i = 0; i < SETTINGS_SIZE; ++i) {
            // Colours and palette read best in hex, everything else in decimal.
            if (i < OFFSET_PALETTE + 8)
                std::printf("%s=0x%02X\n", settings_byte_name(i), block.bytes()[i]);
            else
                std::printf("%s=%d\n", settings_byte_name(i), block.bytes()[i]);
        }
        return 0;
    }
    say_directory(dir);
    // Held from before the read until after the write, so that another holder of the lock cannot
    // save in between and have its changes overwritten.
    if (!take_lock(dir.path)) return 1;
    if (!read_block(path, dir.path, block)) return 1;
    // Every change is checked before anything is written.
    for (const std::string& change : changes) {
        // Splits at the first equals sign; a second one lands in the value, where parse_byte()
        // refuses it.
        std::size_t eq = change.find('=');
        if (eq == std::string::npos)
            return usage_error(fill(tr("expected NAME=VALUE, got '{}'"), {change}), SETTINGS_USAGE);
        std::string name = change.substr(0, eq);
        int i = byte_named(name);
        if (i < 0) {
            print_error(fill(tr("no settings byte is called '{}'"), {name}));
            return 2;
        }
        if (i == OFFSET_SCRAMBLE_KEY) {
            // Every save chooses a new key; a value given here would be lost.
            print_error(tr("scramble_key is chosen anew by every save and cannot be set"));
            return 2;
        }
        uint8_t value = 0;
        if (!parse_byte(change.substr(eq + 1), value)) {
            print_error(fill(tr("'{}' is not a byte value (0..255 or 0x00..0xFF)"), {change.substr(eq + 1)}));
            return 2;
        }
        // Options and find switches are two separate ranges of on/off bytes; elsewhere any value
        // from 0 to 255 passes this point.
        bool switch_byte = (i >= OFFSET_OPTIONS && i < OFFSET_OPTIONS + OPTION_COUNT) ||
                           (i >= OFFSET_FIND && i < OFFSET_FIND + FIND_COUNT);
        if (switch_byte && value > 1) {
            print_error(fill(tr("{} is 0 (off) or 1 (on)"), {name}));
            return 2;
        }
        // Changes just the copy in memory. When a name is given twice, the later value wins.
        block.bytes()[i] = value;
    }
    // Looks at the block as a whole once all changes are in, so the order in which they were given
    // does not matter.
    std::string problem = settings_block_problem(block);
    if (!problem.empty()) {
        // VelMora would refuse the file as damaged.
        print_error(fill(tr("these values would damage {} ({})"), {path, cp437_to_utf8(problem)}));
        return 2;
    }
    return write_settings(path, block);
}

int standard_settings_command(std::vector<std::string> args) {
    CommandDirectory dir;
    if (!command_directory(args, leads_with_dir(args), dir)) return 2;
    bool overwrite = false;
    for (const std::string& a : args) {
        if (a != "--overwrite")
            return usage_error(fill(tr("standard-settings does not know '{}'"), {a}), STANDARD_SETTINGS_USAGE);
        overwrite = true;
    }
    say_directory(dir);
    if (!take_lock(dir.path)) return 1;
    std::string path = dir.path + "/" + SETTINGS_FILE;
    SettingsBlock block{};
    // Loaded only to judge the state of the file; the values read are not carried over.
    LoadResult loaded = load_settings_from(path.c_str(), block);
    if (loaded && !overwrite) {
        print_error(fill(tr("{} is sound and was left as it is; --overwrite replaces it"), {path}));
        return 1;
    }
    // Missing, a link to nothing, or damaged: the new file takes its place.
    bool replaceable = loaded || loaded.kind == LoadResult::missing || loaded.kind == LoadResult::damaged ||
                       loaded.error == FILE_DANGLING_LINK;
    // Other load problems, such as a file that cannot be read, stop the command even with
    // --overwrite.
    if (!replaceable) {
        print_error(fill(tr("{} is in the way: {}"), {path, load_problem(loaded)}));
        return 1;
    }
    if (write_settings(path, first_settings_block()) != 0) return 1;
    std::printf("%s\n", fill(tr("wrote standard settings to {}"), {path}).c_str());
    return 0;
}
