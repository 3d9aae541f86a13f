#include "entries/first_files.h"

#include <cstring>
#include <memory>
#include <random>
#include <string>

#include "entries/database.h"
#include "entries/entry_table.h"
#include "platform/cp437.h"
#include "settings/settings.h"

namespace {

// The public holidays of Germany; the movable ones carry their rule. Each
// names the states whose law makes it a public holiday (ISO 3166-2 codes
// without "DE-", as the law stands at the end of 2026; "*" all of them);
// in_all marks the holidays a diary for no state in particular gets.
struct FirstHoliday {
    const char* text;
    int day, month, code;
    const char* lands;
    bool in_all;
};
const FirstHoliday first_holidays[] = {
    {"Neujahr"_cp, 1, 1, 0, "*", true},
    {"Heilige Drei Könige"_cp, 6, 1, 0, "BW BY ST", true},
    {"Internationaler Frauentag"_cp, 8, 3, 0, "BE MV", false},
    {"Tag der Arbeit"_cp, 1, 5, 0, "*", true},
    // In Bavaria by law only where most people are Catholic, which is most
    // of the state.
    {"Mariä Himmelfahrt"_cp, 15, 8, 0, "BY SL", true},
    {"Weltkindertag"_cp, 20, 9, 0, "TH", false},
    {"Tag der Deutschen Einheit"_cp, 3, 10, 0, "*", true},
    {"Reformationstag"_cp, 31, 10, 0, "BB HB HH MV NI SN ST SH TH", true},
    {"Allerheiligen"_cp, 1, 11, 0, "BW BY NW RP SL", true},
    {"1. Weihnachtstag"_cp, 25, 12, 0, "*", true},
    {"2. Weihnachtstag"_cp, 26, 12, 0, "*", true},
    {"Fastnacht"_cp, 1, 1, 1, "", true},
    {"Karfreitag"_cp, 1, 1, 2, "*", true},
    {"Ostersonntag"_cp, 1, 1, 3, "BB", true},
    {"Ostermontag"_cp, 1, 1, 4, "*", true},
    {"Christi Himmelfahrt"_cp, 1, 1, 5, "*", true},
    {"Pfingstsonntag"_cp, 1, 1, 6, "BB", true},
    {"Pfingstmontag"_cp, 1, 1, 7, "*", true},
    {"Fronleichnam"_cp, 1, 1, 8, "BW BY HE NW RP SL", true},
    {"Buß- und Bettag"_cp, 1, 1, 9, "SN", true},
};

// Whether a holiday belongs to the diary of land ("DE-BY"; nullptr: none in
// particular).
bool for_land(const FirstHoliday& h, const char* land) {
    if (!land) return h.in_all;
    if (std::strcmp(h.lands, "*") == 0) return true;
    const std::string wanted = land + 3;  // after "DE-"
    const std::string lands = std::string(" ") + h.lands + " ";
    return lands.find(" " + wanted + " ") != std::string::npos;
}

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

std::vector<uint8_t> first_database(int today_day, int today_month, int today_year, const char* land) {
    DatabaseFile file;
    file.header[0] = 0x03;  // dBASE III without memo file
    file.header[8] = 225 & 0xFF;
    file.header[9] = 225 >> 8;
    file.header[10] = DBF_RECORD_SIZE;
    // The language driver: code page 437, so that dBASE readers take the
    // umlauts right without being told.
    file.header[29] = 0x01;
    for (int f = 0; f < 6; ++f) {
        uint8_t* d = file.fields + 32 * f;
        std::memcpy(d, first_fields[f].name, std::strlen(first_fields[f].name));
        d[11] = static_cast<uint8_t>(first_fields[f].type);
        d[16] = static_cast<uint8_t>(first_fields[f].length);
    }

    auto holidays = std::make_unique<EntryTable>();
    for (const FirstHoliday& h : first_holidays) {
        if (!for_land(h, land)) continue;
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

const Land lands[16] = {
    {"DE-BW", "Baden-Württemberg"},      {"DE-BY", "Bayern"},
    {"DE-BE", "Berlin"},                 {"DE-BB", "Brandenburg"},
    {"DE-HB", "Bremen"},                 {"DE-HH", "Hamburg"},
    {"DE-HE", "Hessen"},                 {"DE-MV", "Mecklenburg-Vorpommern"},
    {"DE-NI", "Niedersachsen"},          {"DE-NW", "Nordrhein-Westfalen"},
    {"DE-RP", "Rheinland-Pfalz"},        {"DE-SL", "Saarland"},
    {"DE-SN", "Sachsen"},                {"DE-ST", "Sachsen-Anhalt"},
    {"DE-SH", "Schleswig-Holstein"},     {"DE-TH", "Thüringen"},
};

bool is_land(const char* code) {
    for (const Land& l : lands)
        if (std::strcmp(l.code, code) == 0) return true;
    return false;
}

std::vector<FirstFile> first_files(int today_day, int today_month, int today_year, const char* land) {
    std::vector<FirstFile> files;
    files.push_back({SETTINGS_FILE, first_settings()});
    files.push_back({DATABASE_FILE, first_database(today_day, today_month, today_year, land)});
    return files;
}
