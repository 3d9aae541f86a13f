// The diary an import adds to: what it allows (its limits, and what it
// already holds in any kind), and the words for what was added.
#pragma once
#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/ics_diary.h"
#include "entries/entry_table.h"

// A text as two entries are compared: without the blanks around it, in
// small letters, umlauts and ß spelt out ("Buß" and "BUSS" are one).
std::string folded_text(const char* cp437);

// Which entries the loaded table has, and how full its sheets, its todo
// list and its long-term ranges are, kept up to date as entries are added.
class Diary {
public:
    explicit Diary(EntryTable& table);

    // Why e cannot be added, or empty; holiday: the file says e is a
    // holiday (also when it comes as a note of one day).
    std::string refusal(const Entry& e, bool holiday) const;
    // Adds e to the table; false when memory ran out.
    bool add(Entry e);

private:
    static bool movable(const Entry& e) { return e.holiday_code() >= 1 && e.holiday_code() <= 9; }
    static bool yearly(const Entry& e) { return e.type == TYPE_HOLIDAY || e.type == TYPE_BIRTHDAY; }
    // Whether a held entry falls on the day (or days) incoming falls on.
    bool same_day(const Entry& held, const Entry& incoming) const;
    // The diary's holiday on the day of incoming, or null.
    const Entry* holiday_on(const Entry& incoming) const;

    void note(const Entry& e);
    int next_task_place() const;
    int on_sheet(const Date& d) const;
    int fullest_sheet(const Entry& e, Date& where) const;
    Date rule_date(int code, int year) const { return rule_dates_[code][year - FIRST_YEAR]; }

    EntryTable& table_;
    std::map<std::string, std::vector<const Entry*>> by_text_;
    std::map<int, const Entry*> fixed_holiday_;    // by month * 32 + day
    std::map<int, const Entry*> movable_holiday_;  // by code
    int fixed_[13][32]{};
    int movable_[10]{};
    std::map<int, int> dated_;
    std::vector<std::pair<DayRange, std::string>> ranges_;
    int tasks_ = 0, last_task_place_ = 0;
    Date rule_dates_[10][LAST_YEAR - FIRST_YEAR + 1];
};

// An added entry for the report; a movable holiday with its date in year.
std::string describe(const Entry& e, int year);
