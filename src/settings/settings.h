// The settings block: every user preference in one 72-byte record, which is
// also the layout of the settings file (scrambled).
#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include "platform/files.h"

enum ColourSlot : int {
    SLOT_SCREEN = 0,
    SLOT_MONTH,
    SLOT_SELECTED,
    SLOT_TODAY,
    SLOT_WEEKDAY,
    SLOT_WEEKEND,
    SLOT_HOLIDAY,
    SLOT_BIRTHDAY,
    SLOT_NOTE,
    SLOT_LONGTERM,
    SLOT_TASKS,
    SLOT_WEEKNO,
    SLOT_YEAR_ALT,
    SLOT_EDITOR,
    SLOT_WINDOW,
    SLOT_HELP,
    SLOT_BARS,
    SLOT_HOTKEY,
    SLOT_MOUSEFIELD,
    COLOUR_SLOT_COUNT
};

inline constexpr int SETTINGS_SIZE = 72;

struct SettingsBlock {
    uint8_t slot[COLOUR_SLOT_COUNT];  // 0..18
    uint8_t palette_cursor;           // 19
    uint8_t palette[8];               // 20..27
    uint8_t reserved_28[4];           // 28..31
    uint8_t opt_one_and_half_months;  // 32
    uint8_t opt_week_numbers;         // 33
    uint8_t opt_todo_at_start;        // 34
    uint8_t opt_alt_year_view;        // 35
    uint8_t opt_fixed_editable;       // 36
    uint8_t opt_confirm_delete;       // 37
    uint8_t opt_purge_deleted;        // 38
    uint8_t opt_purge_old_notes;      // 39
    uint8_t opt_confirm_exit;         // 40
    uint8_t reserved_41[25];          // 41..65
    uint8_t find_deleted;             // 66
    uint8_t find_notes;               // 67
    uint8_t find_birthdays;           // 68
    uint8_t find_holidays;            // 69
    uint8_t find_longterm;            // 70
    uint8_t scramble_key;             // 71

    uint8_t* bytes() { return reinterpret_cast<uint8_t*>(this); }
    const uint8_t* bytes() const { return reinterpret_cast<const uint8_t*>(this); }
    uint8_t operator[](int s) const { return slot[s]; }
};
static_assert(sizeof(SettingsBlock) == SETTINGS_SIZE);

extern SettingsBlock settings;

// Offsets of the named bytes, for code that walks the block by position.
inline constexpr int OFFSET_PALETTE_CURSOR = 19;
inline constexpr int OFFSET_PALETTE = 20;
inline constexpr int OFFSET_OPTIONS = 32;
inline constexpr int OPTION_COUNT = 9;
inline constexpr int OFFSET_FIND = 66;
inline constexpr int FIND_COUNT = 5;
inline constexpr int OFFSET_SCRAMBLE_KEY = 71;

// The two built-in colour tables (offsets 0..27): "Standardfarben" and the
// darker set on black.
extern const uint8_t standard_colours[28];
extern const uint8_t dark_colours[28];

extern const uint8_t SCRAMBLE_MASK[SETTINGS_SIZE];

// The name of block byte i: SLOT_..., palette_cursor, palette0..7, opt_...,
// find_..., scramble_key, or byteN for a reserved one.
const char* settings_byte_name(int i);

// File form <-> block. scramble uses key k; unscramble takes the key from
// byte 71 of the file.
void scramble_settings(const uint8_t block[SETTINGS_SIZE], uint8_t k, uint8_t file[SETTINGS_SIZE]);
void unscramble_settings(const uint8_t file[SETTINGS_SIZE], uint8_t block[SETTINGS_SIZE]);

inline constexpr const char* SETTINGS_FILE = "velmora.bin";

// Why a block cannot be the program's settings (in CP437): colours that
// no colour choice can give, which only damage produces; empty when it can.
std::string settings_block_problem(const SettingsBlock& block);
// Why the bytes of a settings file cannot be taken (in CP437: its length,
// or a block with settings_block_problem); empty when they can.
std::string settings_file_problem(const std::vector<uint8_t>& file);

// Reads and unscrambles the settings file at path into block; block is
// left alone unless the file is sound. Where the file was found goes to
// origin when one is given.
LoadResult load_settings_from(const char* path, SettingsBlock& block, FileOrigin* origin = nullptr);
// Fills the block from the settings file in the current directory.
LoadResult load_settings();
// Writes the block over the settings file that was loaded (refused when
// another file stands there now), or to the one in the current directory.
FileResult save_settings();

// The block of a first settings file: the standard colours and the options a
// new user is best served with.
SettingsBlock first_settings_block();
