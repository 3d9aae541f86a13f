/*
 * Keeps a running index of the diary table, so that each entry to be imported can be tested for
 * duplicates and room before it is stored. The constructor indexes the entries already there,
 * refusal() judges a candidate against that index, and add() stores one and indexes it in turn, so
 * later candidates are measured against earlier ones. Because add() does not repeat those tests,
 * refusal() has to be asked first. The index holds pointers into the table, whose entries must
 * therefore stay where they are.
 */
#include "admin/ics_merge.h"

#include <algorithm>

#include "calendar/movable_holidays.h"
#include "i18n.h"
#include "platform/cp437.h"

namespace {

constexpr int SHEET_LINES = 15;
constexpr int TODO_LINES = 15;
// Longest text of the place order key in the file ("%4d").
constexpr int LAST_TASK_PLACE = 9999;
constexpr std::size_t TEXT_CUT = 29;

}  // namespace

// Gives the key by which texts are compared. The cut comes before the trimming, so leading spaces
// use up some of the 29 bytes. Umlauts are spelled out, so "Käse" and "KAESE " both become
// "kaese"; other bytes from 0x80 up stay as they are.
std::string folded_text(const char* cp437) {
    std::string out;
    std::size_t n = 0;
    while (cp437[n] != 0 && n < TEXT_CUT) ++n;
    std::size_t first = 0;
    while (first < n && cp437[first] == ' ') ++first;
    while (n > first && cp437[n - 1] == ' ') --n;
    for (std::size_t i = first; i < n; ++i) {
        // Where char is signed, 0x84 would be negative and match no case without this cast.
        const auto c = static_cast<unsigned char>(cp437[i]);
        switch (c) {
            case 0x84: case 0x8E: out += "ae"; break;  // ä Ä
            case 0x94: case 0x99: out += "oe"; break;  // ö Ö
            case 0x81: case 0x9A: out += "ue"; break;  // ü Ü
            case 0xE1: out += "ss"; break;             // ß
            default: out += static_cast<char>(c < 0x80 ? std::tolower(c) : c);
        }
    }
    return out;
}

Diary::Diary(EntryTable& table) : table_(table) {
    for (int code = 1; code <= 9; ++code)
        for (int y = FIRST_YEAR; y <= LAST_YEAR; ++y) {
            Date& d = rule_dates_[code][y - FIRST_YEAR];
            d.year = y;
            movable_holiday_date(code, y, d.day, d.month);
        }
    for (int i = 0; i < table_.entry_count; ++i) note(*table_.entries[i]);
}

// Expects texts already found equal, and decides whether the days agree too. Tasks have no day to
// compare, so for them the text is enough.
bool Diary::same_day(const Entry& held, const Entry& in) const {
    if (held.type == TYPE_TASK || in.type == TYPE_TASK) return held.type == in.type;
    if (held.type < TYPE_HOLIDAY || held.type > TYPE_TASK) return false;
    const bool held_movable = yearly(held) && movable(held);
    if (yearly(in)) {
        // A yearly entry is the same only as one on its day every year.
        if (!yearly(held)) return false;
        if (movable(in) || held_movable) return movable(in) && held_movable && in.holiday_code() == held.holiday_code();
        return held.day == in.day && held.month == in.month;
    }
    const Date day{in.day, in.month, in.year};
    if (!is_diary_date(day)) return false;
    // A dated entry is covered by a yearly one that falls on its day in that year, though not the
    // other way round.
    if (held_movable) return rule_date(held.holiday_code(), day.year) == day;
    if (yearly(held)) return held.day == day.day && held.month == day.month;
    return entry_date_in(held, held.year) == day;
}

const Entry* Diary::holiday_on(const Entry& in) const {
    if (in.type == TYPE_HOLIDAY && movable(in)) {
        auto it = movable_holiday_.find(in.holiday_code());
        return it == movable_holiday_.end() ? nullptr : it->second;
    }
    // Days stay below 32, so month * 32 + day is unique: 25 December gives 12 * 32 + 25 = 409.
    if (auto it = fixed_holiday_.find(in.month * 32 + in.day); it != fixed_holiday_.end()) return it->second;
    if (in.type == TYPE_HOLIDAY) return nullptr;
    // A holiday of one year: the diary's movable holidays of that year too.
    const Date day{in.day, in.month, in.year};
    if (!is_diary_date(day)) return nullptr;
    for (const auto& [code, e] : movable_holiday_)
        if (rule_date(code, day.year) == day) return e;
    return nullptr;
}

// An empty result means the entry can be added. Duplicates are looked for before the limits, so an
// entry already held is reported as such even when the diary is full.
std::string Diary::refusal(const Entry& e, bool holiday) const {
    if (e.text[0] == 0) return tr("has no text VelMora can show");
    const Entry* found = nullptr;
    // An active match wins over a deleted one, whatever their order in the list.
    if (auto it = by_text_.find(folded_text(e.text)); it != by_text_.end())
        for (const Entry* held : it->second)
            if (same_day(*held, e) && (!found || (held->active && !found->active))) found = held;
    // Holidays also clash by day alone, under whatever name the diary has them.
    if (!found && (holiday || e.type == TYPE_HOLIDAY))
        if (const Entry* h = holiday_on(e)) return fill(tr("already in the diary as the holiday \"{}\""), {entry_text_utf8(*h)});
    if (found && found->active) return tr("already in the diary");
    if (found) return tr("already in the diary, deleted (Suchen/undo brings it back)");
    if (table_.entry_count >= MAX_ENTRIES) return tr("the diary is full (2000 entries)");
    if (e.type == TYPE_TASK) {
        if (tasks_ >= TODO_LINES) return tr("the todo list is full (15 tasks)");
        if (next_task_place() > LAST_TASK_PLACE) return tr("no place is left at the end of the todo list");
        return {};
    }
    Date fullest;
    if (fullest_sheet(e, fullest) >= SHEET_LINES)
        return fill(tr("the sheet of {} is full (15 entries)"), {date_text(fullest)});
    if (e.type == TYPE_LONGTERM) {
        DayRange mine;
        longterm_days(e, mine);
        // Both ends count: days 10 to 12 and 12 to 15 share day 12 and clash.
        for (const auto& [other, text] : ranges_)
            if (mine.first <= other.last && other.first <= mine.last)
                return fill(tr("shares days with the long-term entry \"{}\" of {}"),
                            {text, date_text(date_of_day(other.first))});
    }
    return {};
}

bool Diary::add(Entry e) {
    if (e.type == TYPE_TASK) e.year = static_cast<int16_t>(next_task_place());
    e.keep_mark = 1;
    Entry* added = add_entry(table_, e);
    if (!added) return false;
    note(*added);
    return true;
}

void Diary::note(const Entry& e) {
    if (e.type < TYPE_HOLIDAY || e.type > TYPE_TASK) return;
    by_text_[folded_text(e.text)].push_back(&e);
    if (!e.active) return;
    if (e.type == TYPE_TASK) {
        ++tasks_;
        last_task_place_ = std::max<int>(last_task_place_, e.year);
    } else if (yearly(e) && movable(e)) {
        ++movable_[e.holiday_code()];
        if (e.type == TYPE_HOLIDAY) movable_holiday_.emplace(e.holiday_code(), &e);
    } else if (yearly(e)) {
        if (e.month >= 1 && e.month <= 12 && e.day >= 1 && e.day <= 31) ++fixed_[e.month][e.day];
        if (e.type == TYPE_HOLIDAY) fixed_holiday_.emplace(e.month * 32 + e.day, &e);
    } else {
        const Date d = entry_date_in(e, e.year);
        if (is_diary_date(d)) ++dated_[day_number(d)];
        DayRange r;
        if (e.type == TYPE_LONGTERM && longterm_days(e, r)) ranges_.emplace_back(r, entry_text_utf8(e));
    }
}

int Diary::next_task_place() const {
    // Places go up by 100 while that fits: 9800 leads to 9900, but 9900 to 9901. After 9999 the
    // result is 10000, which refusal() turns down.
    const int step = last_task_place_ + 100 <= LAST_TASK_PLACE ? 100 : 1;
    return last_task_place_ + step;
}

// How many entries the sheet of d lists.
int Diary::on_sheet(const Date& d) const {
    int n = fixed_[d.month][d.day];
    if (auto it = dated_.find(day_number(d)); it != dated_.end()) n += it->second;
    // Movable entries are counted per code, and join the sheet when their rule gives this date in
    // its year.
    for (int code = 1; code <= 9; ++code)
        if (movable_[code] && rule_date(code, d.year) == d) n += movable_[code];
    return n;
}

// The fullest of the sheets that would list e, and its date.
int Diary::fullest_sheet(const Entry& e, Date& where) const {
    if (!yearly(e)) {
        where = entry_date_in(e, e.year);
        return on_sheet(where);
    }
    // A yearly entry needs room in every year, so one full sheet is enough to refuse it. Starting
    // at -1 lets even an empty sheet set the date; on a tie the earliest year stays.
    int most = -1;
    for (int y = FIRST_YEAR; y <= LAST_YEAR; ++y) {
        const Date d = movable(e) ? rule_date(e.holiday_code(), y) : Date{e.day, e.month, y};
        if (!is_diary_date(d)) continue;
        if (const int n = on_sheet(d); n > most) most = n, where = d;
    }
    return most;
}

// The year matters just for movable entries, whose day is worked out for it.
std::string describe(const Entry& e, int year) {
    std::string date;
    if (e.type == TYPE_TASK) {
        date = "";
    } else if (e.type <= TYPE_BIRTHDAY && e.holiday_code() != 0) {
        const Date d = entry_date_in(e, year);
        date = " " + fill(tr("(movable; in {} on {}.{}.)"),
                          {std::to_string(year), std::to_string(d.day), std::to_string(d.month)});
    } else if (e.type == TYPE_HOLIDAY) {
        date = " " + std::to_string(e.day) + "." + std::to_string(e.month) + ".";
    } else {
        date = " " + date_text({e.day, e.month, e.year});
    }
    return cp437_to_utf8(entry_type_names[e.type]) + date + ": " + entry_text_utf8(e);
}
