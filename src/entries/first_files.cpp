#include "entries/first_files.h"

#include <cstring>
#include <memory>
#include <random>

#include "entries/database.h"
#include "entries/entry_table.h"
#include "platform/cp437.h"
#include "settings/settings.h"

namespace {

// The public holidays of Germany; the movable ones carry their rule.
struct FirstHoliday {
    const char* text;
    int day, month, code;
};
const FirstHoliday first_holidays[] = {
    {"Neujahr"_cp, 1, 1, 0},
    {"Heilige Drei Könige"_cp, 6, 1, 0},
    {"Tag der Arbeit"_cp, 1, 5, 0},
    {"Mariä Himmelfahrt"_cp, 15, 8, 0},
    {"Tag der Deutschen Einheit"_cp, 3, 10, 0},
    {"Reformationstag"_cp, 31, 10, 0},
    {"Allerheiligen"_cp, 1, 11, 0},
    {"1. Weihnachtstag"_cp, 25, 12, 0},
    {"2. Weihnachtstag"_cp, 26, 12, 0},
    {"Fastnacht"_cp, 1, 1, 1},
    {"Karfreitag"_cp, 1, 1, 2},
    {"Ostersonntag"_cp, 1, 1, 3},
    {"Ostermontag"_cp, 1, 1, 4},
    {"Christi Himmelfahrt"_cp, 1, 1, 5},
    {"Pfingstsonntag"_cp, 1, 1, 6},
    {"Pfingstmontag"_cp, 1, 1, 7},
    {"Fronleichnam"_cp, 1, 1, 8},
    {"Buß- und Bettag"_cp, 1, 1, 9},
};

// Six character and numeric fields over the 43 bytes behind the deletion
// flag: type letter and J mark, year, month, day, text with the blank after
// it, holiday code.
struct FirstField {
    const char* name;
    char type;
    int length;
};
const FirstField first_fields[6] = {{"ART", 'C', 2},  {"JAHR", 'N', 4},  {"MONAT", 'N', 2},
                                    {"TAG", 'N', 2},  {"TEXT", 'C', 31}, {"CODE", 'N', 2}};

std::vector<uint8_t> first_settings() {
    uint8_t file[SETTINGS_SIZE];
    scramble_settings(first_settings_block().bytes(), static_cast<uint8_t>(std::random_device{}() & 0xFF), file);
    return std::vector<uint8_t>(file, file + SETTINGS_SIZE);
}

std::vector<uint8_t> first_database(int today_day, int today_month, int today_year) {
    DatabaseFile file;
    file.header[0] = 0x03;  // dBASE III without memo file
    file.header[8] = 225 & 0xFF;
    file.header[9] = 225 >> 8;
    file.header[10] = DBF_RECORD_SIZE;
    for (int f = 0; f < 6; ++f) {
        uint8_t* d = file.fields + 32 * f;
        std::memcpy(d, first_fields[f].name, std::strlen(first_fields[f].name));
        d[11] = static_cast<uint8_t>(first_fields[f].type);
        d[16] = static_cast<uint8_t>(first_fields[f].length);
    }

    auto holidays = std::make_unique<EntryTable>();
    for (const FirstHoliday& h : first_holidays) {
        Entry e{};
        e.type = TYPE_HOLIDAY;
        e.active = 1;
        e.year = 1700;
        e.day = static_cast<uint8_t>(h.day);
        e.month = static_cast<uint8_t>(h.month);
        e.flags = static_cast<uint8_t>(h.code);
        std::strncpy(e.text, h.text, sizeof e.text - 1);
        e.keep_mark = 1;
        holidays->entries[holidays->entry_count++] = std::make_unique<Entry>(e);
    }
    return database_image(file, *holidays, today_day, today_month, today_year);
}

}  // namespace

std::vector<FirstFile> first_files(int today_day, int today_month, int today_year) {
    std::vector<FirstFile> files;
    files.push_back({SETTINGS_FILE, first_settings()});
    files.push_back({DATABASE_FILE, first_database(today_day, today_month, today_year)});
    return files;
}
