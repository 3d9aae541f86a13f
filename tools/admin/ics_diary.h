// What export-ics and import-ics share: the diary of a data directory read
// into the entry table, the days its entries fall on, and their texts on the
// way between CP437 and UTF-8.
#pragma once
#include <cstddef>
#include <string>

#include "admin/diary.h"
#include "calendar/dates.h"
#include "entries/entry_table.h"

struct Date {
    int day = 0, month = 0, year = 0;
    bool operator==(const Date&) const = default;
};

// A real day of the years VelMora shows.
bool is_diary_date(const Date& d);
// Days from 1 January 1700 on; date_of_day is its inverse.
int day_number(const Date& d);
Date date_of_day(int number);
// "7.5.1997", as the program writes dates.
std::string date_text(const Date& d);

// The day and month an entry falls on in a year: a movable holiday's rule
// date there, otherwise its own.
Date entry_date_in(const Entry& e, int year);

// The first and last day (day numbers) a long-term entry covers, as the
// calendar views draw it: up to the next end date its text names after its
// start, held to the month's length and to 2199. False when the text names
// no usable end date; such an entry covers its first day only.
struct DayRange {
    int first = 0, last = 0;
};
bool longterm_days(const Entry& e, DayRange& range);

// The path of the database file in dir.
std::string database_path(const std::string& dir);
// An error of platform/files in this tool's words.
std::string file_problem(int error);
// Reads dir's velmora.dbf into diary; on failure says why on standard error
// and returns false.
bool load_diary(const std::string& dir, LoadedDiary& diary);

// An entry's text as UTF-8.
std::string entry_text_utf8(const Entry& e);
// UTF-8 text as an entry text of at most width CP437 characters: line
// breaks and tabs become blanks, other control characters and characters
// outside the code page a visible '?', a letter followed by a combining
// accent the accented letter where the code page has it; blanks trimmed at
// both ends. The UTF-8 must be well-formed.
std::string entry_text_cp437(const std::string& utf8, std::size_t width);
