// The rules a new entry is held to, wherever it comes from: the day
// sheet's new-entry field or velmora-admin add. Pure: they read the table
// and the values given, and change nothing.
#pragma once
#include <cstddef>
#include <cstdint>

#include "entries/entry_table.h"

inline constexpr int MAX_SHEET_LINES = 15;               // entries one sheet lists
inline constexpr int WARNING_ENTRIES = MAX_ENTRIES - 10;  // from here a warning shows
inline constexpr int FIELD_WIDTH = 29;
inline constexpr int BIRTHDAY_FIELD_WIDTH = 23;  // the age column stays free
inline constexpr int16_t HOLIDAY_YEAR = 1700;    // a holiday recurs in every year

// The characters a text of this kind may have.
int field_width(int type);

// 1 when every character of text is a blank (byte 0x20), the empty text
// included; else 0.
int is_blank(const char* text);
// Copies text into the size bytes at to: at most size - 1 characters, the
// rest of the bytes 0.
void copy_text(char* to, std::size_t size, const char* text);

// Whether e stands on the sheet of day.month.year (its date as the table
// holds it, so coded holidays with that year's dates), or with todo on the
// todo list.
bool listed_on_sheet(const Entry& e, bool todo, int day, int month, int year);
// How many entries of t that sheet lists.
int sheet_entry_count(const EntryTable& t, bool todo, int day, int month, int year);

enum class EntryRoom {
    free,
    nearly_full,  // still added, with a warning
    sheet_full,
    table_full,
};
// Whether one more entry fits on a sheet that lists `listed` entries and in t.
EntryRoom room_for_entry(const EntryTable& t, int listed);

// The new entry of a kind on day.month.year: no J mark and no holiday rule,
// a holiday in HOLIDAY_YEAR, the others in year (a birthday's year of
// birth, a task's first order key).
Entry new_entry_record(int type, int day, int month, int year, const char* text);

enum class LongtermProblem {
    none,
    wrong_date,  // no end date, one the year lacks, no blank before it, or the start itself
    overlap,     // a day shared with another active long-term entry
};
// Checks text as a long-term entry starting on day.month.year against the
// entries of t (exclude: the index of the entry being edited, -1 for a new
// one). Sets the February of the calendar's month lengths to year.
LongtermProblem longterm_text_problem(const EntryTable& t, int exclude, const char* text, int day, int month,
                                      int year);
