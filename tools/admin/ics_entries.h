// The diary's entries an event of another calendar can become, made from
// its text and dates alone: a note, a long-term entry, a holiday or a
// birthday.
#pragma once
#include <string>

#include "admin/ics_diary.h"
#include "entries/entry_table.h"

inline constexpr int NOTE_WIDTH = 29;
inline constexpr int BIRTHDAY_WIDTH = 23;

// The movable holiday (code 1..9) whose date in d's year d is, or 0.
int movable_code_on(const Date& d);

// Stores a CP437 text as the database reader would give it back: without
// trailing blanks.
void set_text(Entry& e, std::string cp437);

// A note of first (minute: its time of day, or -1 for an all-day one), or a
// long-term entry from first through last; the reason why the diary cannot
// keep it, or empty.
std::string dated_entry_of(const std::string& text, const Date& first, int minute, const Date& last, Entry& e);

// A holiday or birthday on date every year, or a movable holiday by its
// rule (code 1..9, which makes it a holiday).
Entry yearly_entry(const std::string& text, const Date& date, int code, bool holiday);
