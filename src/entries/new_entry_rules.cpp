#include "entries/new_entry_rules.h"

#include <cstring>

#include "calendar/dates.h"
#include "entries/longterm.h"

int field_width(int type) { return type == TYPE_BIRTHDAY ? BIRTHDAY_FIELD_WIDTH : FIELD_WIDTH; }

int is_blank(const char* text) {
    for (; *text; ++text)
        if (*text != ' ') return 0;
    return 1;
}

void copy_text(char* to, std::size_t size, const char* text) {
    if (size == 0) return;
    const std::size_t n = strnlen(text, size - 1);
    std::memcpy(to, text, n);
    std::memset(to + n, 0, size - n);
}

bool listed_on_sheet(const Entry& e, bool todo, int day, int month, int year) {
    if (!e.active || e.type < TYPE_HOLIDAY || e.type > TYPE_TASK) return false;
    if (todo) return e.type == TYPE_TASK;
    if (e.type == TYPE_TASK || e.day != day || e.month != month) return false;
    if ((e.type == TYPE_NOTE || e.type == TYPE_LONGTERM) && e.year != year) return false;
    return true;
}

int sheet_entry_count(const EntryTable& t, bool todo, int day, int month, int year) {
    int count = 0;
    for (int i = 0; i < t.entry_count; ++i)
        if (t.entries[i] && listed_on_sheet(*t.entries[i], todo, day, month, year)) ++count;
    return count;
}

EntryRoom room_for_entry(const EntryTable& t, int listed) {
    if (listed >= MAX_SHEET_LINES) return EntryRoom::sheet_full;
    if (t.entry_count >= MAX_ENTRIES) return EntryRoom::table_full;
    if (t.entry_count >= WARNING_ENTRIES) return EntryRoom::nearly_full;
    return EntryRoom::free;
}

Entry new_entry_record(int type, int day, int month, int year, const char* text) {
    Entry e{};
    e.flags = 0;
    e.type = static_cast<int8_t>(type);
    e.active = 1;
    e.year = static_cast<int16_t>(type == TYPE_HOLIDAY ? HOLIDAY_YEAR : year);
    e.month = static_cast<uint8_t>(month);
    e.day = static_cast<uint8_t>(day);
    copy_text(e.text, sizeof e.text, text);
    return e;
}

namespace {

struct Range {
    int first, last;  // ordinals in the start year; first > last crosses the year
    bool one_year() const { return first < last; }
};

bool ranges_overlap(const Range& mine, int year, const Range& other, int other_year) {
    const int S = mine.first, E = mine.last, oS = other.first, oE = other.last;
    if (mine.one_year() && other.one_year() && other_year == year && E >= oS && S <= oE) return true;
    if (!mine.one_year() && other_year == year && S <= oE) return true;
    if (!mine.one_year() && other_year == year + 1 && E >= oS) return true;
    if (!other.one_year() && other_year == year && E >= oS) return true;
    if (!mine.one_year() && !other.one_year() && other_year == year) return true;
    if (!other.one_year() && other_year == year - 1 && S <= oE) return true;
    return false;
}

}  // namespace

LongtermProblem longterm_text_problem(const EntryTable& t, int exclude, const char* text, int day, int month,
                                      int year) {
    LongtermEnd end = longterm_end_date(text);
    bool wrong = !end.found || !is_valid_date(end.day, end.month, year);
    // The fourth character: text[0..2] are read first so a short text stops there.
    bool blank4 = text[0] && text[1] && text[2] && text[3] == ' ';
    if (!blank4) wrong = true;
    Range mine{};
    if (!wrong) {
        mine = {day_of_year(day, month, year), day_of_year(end.day, end.month, year)};
        if (mine.first == mine.last) wrong = true;
    }
    if (wrong) return LongtermProblem::wrong_date;

    for (int i = 0; i < t.entry_count; ++i) {
        const Entry* e = t.entries[i].get();
        if (!e || !e->active || e->type != TYPE_LONGTERM || i == exclude) continue;
        if (e->year < year - 1 || e->year > year + 1) continue;
        // A text from the file without a readable end has no range.
        LongtermEnd other_end = longterm_end_date(e->text);
        if (!other_end.found || other_end.month < 1 || other_end.month > 12 || e->month < 1 || e->month > 12)
            continue;
        // Counted in the selected year, as the ranges of the neighbouring years too.
        Range other{day_of_year(e->day, e->month, year), day_of_year(other_end.day, other_end.month, year)};
        if (ranges_overlap(mine, year, other, e->year)) return LongtermProblem::overlap;
    }
    return LongtermProblem::none;
}
