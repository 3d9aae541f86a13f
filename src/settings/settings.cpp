#include "settings/settings.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "platform/cp437.h"
#include "platform/files.h"
#include "platform/platform.h"

SettingsBlock settings{};

const uint8_t standard_colours[28] = {
    0x31, 0x1F, 0x19, 0x17, 0x17, 0x13, 0x1C, 0x1D, 0x1A, 0x19, 0x4F, 0x3E, 0x03, 0x0F,
    0x2F, 0x2E, 0x7F, 0x74, 0x70, 0x12, 0x00, 0x12, 0x20, 0x30, 0x4C, 0x55, 0x6E, 0x70,
};

const uint8_t dark_colours[28] = {
    0x0A, 0x0F, 0x09, 0x09, 0x07, 0x03, 0x0C, 0x0D, 0x0A, 0x4F, 0x0C, 0x03, 0x0F, 0x2F,
    0x2E, 0x01, 0x1B, 0x1E, 0x1F, 0x09, 0x09, 0x17, 0x2C, 0x3D, 0x4C, 0x55, 0x66, 0x77,
};

// Chosen once; files are exchangeable only between builds with this table.
const uint8_t SCRAMBLE_MASK[SETTINGS_SIZE] = {
    0x29, 0x12, 0x50, 0x67, 0xFA, 0x93, 0xF1, 0xE7, 0xDF, 0x61, 0xF4, 0x46,
    0x00, 0xA2, 0xE9, 0x0F, 0x2D, 0x55, 0x7D, 0xFA, 0x24, 0x47, 0x5A, 0xAB,
    0xFF, 0x1B, 0x33, 0xDE, 0xA8, 0x07, 0x67, 0xB9, 0xDE, 0xD8, 0xC0, 0x43,
    0xCD, 0x0B, 0x8F, 0x82, 0x4F, 0xBF, 0xD8, 0x69, 0x0C, 0xA0, 0x6C, 0x3E,
    0x69, 0x3A, 0x7C, 0x1D, 0x8E, 0xC9, 0x9F, 0xA2, 0x86, 0x27, 0x37, 0xA6,
    0xE2, 0x9B, 0xC7, 0x77, 0xE2, 0xEC, 0x28, 0xFA, 0x64, 0x24, 0x41, 0x8F,
};

const char* settings_byte_name(int i) {
    static const char* const slot_names[COLOUR_SLOT_COUNT] = {
        "SLOT_SCREEN",   "SLOT_MONTH",    "SLOT_SELECTED", "SLOT_TODAY",    "SLOT_WEEKDAY",
        "SLOT_WEEKEND",  "SLOT_HOLIDAY",  "SLOT_BIRTHDAY", "SLOT_NOTE",     "SLOT_LONGTERM",
        "SLOT_TASKS",    "SLOT_WEEKNO",   "SLOT_YEAR_ALT", "SLOT_EDITOR",   "SLOT_WINDOW",
        "SLOT_HELP",     "SLOT_BARS",     "SLOT_HOTKEY",   "SLOT_MOUSEFIELD",
    };
    static const char* const option_names[OPTION_COUNT] = {
        "opt_one_and_half_months", "opt_week_numbers",  "opt_todo_at_start",
        "opt_alt_year_view",       "opt_fixed_editable", "opt_confirm_delete",
        "opt_purge_deleted",       "opt_purge_old_notes", "opt_confirm_exit",
    };
    static const char* const find_names[5] = {"find_deleted", "find_notes", "find_birthdays", "find_holidays",
                                              "find_longterm"};
    static char reserved[SETTINGS_SIZE][8];
    if (i < 0 || i >= SETTINGS_SIZE) return nullptr;
    if (i < COLOUR_SLOT_COUNT) return slot_names[i];
    if (i == OFFSET_PALETTE_CURSOR) return "palette_cursor";
    if (i >= OFFSET_PALETTE && i < OFFSET_PALETTE + 8) {
        static char palette_names[8][9];
        std::snprintf(palette_names[i - OFFSET_PALETTE], sizeof palette_names[0], "palette%d", i - OFFSET_PALETTE);
        return palette_names[i - OFFSET_PALETTE];
    }
    if (i >= OFFSET_OPTIONS && i < OFFSET_OPTIONS + OPTION_COUNT) return option_names[i - OFFSET_OPTIONS];
    if (i >= OFFSET_FIND && i < OFFSET_FIND + 5) return find_names[i - OFFSET_FIND];
    if (i == OFFSET_SCRAMBLE_KEY) return "scramble_key";
    std::snprintf(reserved[i], sizeof reserved[i], "byte%d", i);
    return reserved[i];
}

void scramble_settings(const uint8_t block[SETTINGS_SIZE], uint8_t k, uint8_t file[SETTINGS_SIZE]) {
    for (int i = 0; i < SETTINGS_SIZE; ++i) file[i] = block[i] ^ k ^ SCRAMBLE_MASK[i];
    file[OFFSET_SCRAMBLE_KEY] = k;
}

void unscramble_settings(const uint8_t file[SETTINGS_SIZE], uint8_t block[SETTINGS_SIZE]) {
    uint8_t k = file[OFFSET_SCRAMBLE_KEY];
    for (int i = 0; i < SETTINGS_SIZE; ++i) block[i] = file[i] ^ SCRAMBLE_MASK[i] ^ k;
}

std::string settings_block_problem(const SettingsBlock& block) {
    // Every colour choice leaves the blink bit of a slot clear and gives each
    // palette byte its own column; random bytes (which would also switch on
    // purges nobody chose) almost never do. Options are left alone: values
    // other than 0 and 1 have a meaning of their own in the options dialog.
    for (int i = 0; i < COLOUR_SLOT_COUNT; ++i)
        if (block.slot[i] & 0x80) return "Farben ungültig"_cp;
    if ((block.palette_cursor >> 4) > 7) return "Farben ungültig"_cp;
    for (int k = 0; k < 8; ++k)
        if ((block.palette[k] >> 4) != k) return "Farben ungültig"_cp;
    return {};
}

std::string settings_file_problem(const std::vector<uint8_t>& file) {
    if (file.empty()) return "leer";
    if (file.size() != SETTINGS_SIZE) return std::to_string(file.size()) + " statt 72 Bytes";
    SettingsBlock block{};
    unscramble_settings(file.data(), block.bytes());
    return settings_block_problem(block);
}

namespace {

// The settings file the program read, which its save replaces.
FileOrigin settings_origin;

}  // namespace

LoadResult load_settings_from(const char* path, SettingsBlock& block, FileOrigin* origin) {
    std::vector<uint8_t> file;
    FileOrigin found;
    FileResult read = read_regular_file(path, 64 * 1024, file, found);
    if (read.error == FILE_TOO_LARGE) return LoadResult::damage("zu groß"_cp);
    if (!read) return LoadResult::read_failed(read.error);
    std::string problem = settings_file_problem(file);
    if (!problem.empty()) return LoadResult::damage(problem);
    unscramble_settings(file.data(), block.bytes());
    if (origin) *origin = found;
    return {};
}

LoadResult load_settings() { return load_settings_from(SETTINGS_FILE, settings, &settings_origin); }

namespace {

// The 15-bit generator of the classic C library: only the key byte comes
// from it, and nothing depends on its quality.
struct SmallRandom {
    uint32_t seed;
    int next() {
        seed = seed * 0x015A4E35u + 1u;
        return static_cast<int>((seed >> 16) & 0x7FFF);
    }
    int below(int m) { return next() * m / 32768; }
};

}  // namespace

FileResult save_settings() {
    LocalTime t = platform().now();
    SmallRandom rng{static_cast<uint32_t>(((t.hour * 60 + t.minute) * 60 + t.second) * 1000 + t.millisecond) ^
                    static_cast<uint32_t>(t.day * 86400)};
    int n = rng.below(15);
    int k = 0;
    for (int i = 0; i <= n; ++i) k = rng.below(256);
    uint8_t file[SETTINGS_SIZE];
    scramble_settings(settings.bytes(), static_cast<uint8_t>(k), file);
    // The block keeps its scrambled form, as the file has it.
    std::memcpy(settings.bytes(), file, SETTINGS_SIZE);
    return write_file_over(settings_origin, SETTINGS_FILE, file, SETTINGS_SIZE);
}

SettingsBlock first_settings_block() {
    SettingsBlock b{};
    std::memcpy(b.bytes(), standard_colours, sizeof standard_colours);
    b.opt_one_and_half_months = 1;
    b.opt_week_numbers = 1;
    b.opt_fixed_editable = 1;
    b.opt_confirm_delete = 1;
    b.find_notes = 1;
    b.find_birthdays = 1;
    b.find_holidays = 1;
    b.find_longterm = 1;
    return b;
}
