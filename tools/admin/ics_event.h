// What a libical component of an event or task says in words: its text,
// its categories, its repetition rule.
#pragma once
#include <string>
#include <vector>

#include "admin/ical_handle.h"
#include "admin/ics_diary.h"

std::string ascii_upper(std::string s);
std::string trimmed_text(const std::string& s);

// The properties of one kind of c, in order.
std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind);

// The summary, or the first line of the description; on one line.
std::string summary_of(icalcomponent* c);

// Whether a calendar's name says it holds holidays (Feiertage, Holidays).
bool names_holidays(const std::string& words);

// The kind the categories of c name: holiday, birthday, or neither.
enum class Said { nothing, holiday, birthday };
Said said_by_categories(icalcomponent* c);

// "weekly", "daily", ... for the report.
std::string how_often(const std::vector<icalproperty*>& rules);

// Whether rule repeats the start's day and month every year and nothing
// else; day is the day it gives (29 for the last day of February).
bool every_year_on_its_day(const icalrecurrencetype& r, const Date& start, int& day);
