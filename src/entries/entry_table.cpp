#include "entries/entry_table.h"

#include <algorithm>
#include <cstring>
#include <new>

#include "platform/cp437.h"

EntryTable table;

const char* const entry_type_names[5] = {"Feiertag"_cp, "Geburtstag"_cp, "Notiz"_cp, "Langzeit"_cp,
                                         "Aufgabe"_cp};

int compare_entries(const Entry& a, const Entry& b) {
    if (a.type != b.type) return a.type < b.type ? -1 : 1;
    if (a.active != b.active) return a.active < b.active ? -1 : 1;
    if (a.year != b.year) return a.year < b.year ? -1 : 1;
    // Month, day and text compare as one unsigned byte string up to its NUL,
    // so a damaged record with month 0 sorts first among its peers.
    char ka[32], kb[32];
    auto key = [](const Entry& e, char* k) {
        k[0] = static_cast<char>(e.month);
        k[1] = static_cast<char>(e.day);
        std::memcpy(k + 2, e.text, sizeof e.text);
    };
    key(a, ka);
    key(b, kb);
    return std::strcmp(ka, kb);  // strcmp compares as unsigned char
}

void sort_entries() {
    std::sort(table.entries, table.entries + table.entry_count,
              [](const std::unique_ptr<Entry>& a, const std::unique_ptr<Entry>& b) {
                  return compare_entries(*a, *b) < 0;
              });
}

Entry* find_moved_note(int day, int month, int year, const char* text) {
    Entry* found = nullptr;
    for (int i = 0; i < table.entry_count; ++i) {
        Entry& e = *table[i];
        if (e.type == TYPE_MOVED && e.day == day && e.month == month && e.year == year &&
            std::strncmp(e.text, text, sizeof e.text - 1) == 0)
            found = &e;
    }
    return found;
}

Entry* add_entry(EntryTable& into, const Entry& e) {
    if (into.entry_count >= MAX_ENTRIES) return nullptr;
    Entry* fresh = new (std::nothrow) Entry(e);
    if (!fresh) return nullptr;
    fresh->text[sizeof fresh->text - 1] = 0;
    if (fresh->holiday_code() != 0) into.holiday_dates_year = 0;
    into.entries[into.entry_count++].reset(fresh);
    return fresh;
}

Entry* add_entry(const Entry& e) { return add_entry(table, e); }

