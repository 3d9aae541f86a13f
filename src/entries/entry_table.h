// All diary entries, in memory for the whole run, in canonical order.
#pragma once
#include <cstdint>
#include <memory>

enum EntryType : int8_t {
    TYPE_MOVED = -1,  // left behind where a note was moved away; never shown or written
    TYPE_HOLIDAY = 0,
    TYPE_BIRTHDAY = 1,
    TYPE_NOTE = 2,
    TYPE_LONGTERM = 3,
    TYPE_TASK = 4,
};

inline constexpr uint8_t J_MARK = 0x80;
inline constexpr uint8_t HOLIDAY_CODE_MASK = 0x0F;

struct Entry {
    uint8_t flags;   // bit 7 the J mark, bits 0..3 holiday_code
    int8_t type;     // EntryType
    uint8_t active;  // 0 = deleted
    int16_t year;
    uint8_t month;
    uint8_t day;
    char text[30];   // up to 29 CP437 characters, NUL-terminated, no trailing blanks
    // Set by the exit clean-up for the entries the database file receives; it
    // lives in the entry so that it follows it through the writer's sort.
    uint8_t keep_mark = 0;
    // The database record it was read from: the file's serial and the
    // record's place among those the load took; 0 for an entry made here.
    uint32_t source_file = 0;
    uint32_t source_record = 0;

    int holiday_code() const { return flags & HOLIDAY_CODE_MASK; }
    bool j_mark() const { return (flags & J_MARK) != 0; }
};

inline constexpr int MAX_ENTRIES = 2000;

struct EntryTable {
    std::unique_ptr<Entry> entries[MAX_ENTRIES];
    int16_t entry_count = 0;
    // The year whose dates the entries with a holiday rule carry; 0 while
    // unknown (they came from the file, or were added since).
    int16_t holiday_dates_year = 0;

    Entry* operator[](int i) { return entries[i].get(); }
};

extern EntryTable table;

// "Feiertag", "Geburtstag", "Notiz", "Langzeit", "Aufgabe" by EntryType 0..4.
extern const char* const entry_type_names[5];

int compare_entries(const Entry& a, const Entry& b);
void sort_entries();

// The record a note left behind when it was moved away from day.month.year
// with this text; nullptr when there is none.
Entry* find_moved_note(int day, int month, int year, const char* text);

// Appends a copy of e; nullptr when the table is full or memory ran out.
Entry* add_entry(EntryTable& into, const Entry& e);
// The same for the program's table.
Entry* add_entry(const Entry& e);
