#include "entries/holiday_dates.h"

#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "entries/entry_table.h"
#include "state/calendar_state.h"

namespace {

void set_holiday_dates(int year) { holiday_dates_in(table, year); }

}  // namespace

void holiday_dates_in(EntryTable& t, int year) {
    for (int i = 0; i < t.entry_count; ++i) {
        Entry& e = *t[i];
        int day, month;
        if (!movable_holiday_date(e.holiday_code(), year, day, month)) continue;
        e.day = static_cast<uint8_t>(day);
        e.month = static_cast<uint8_t>(month);
    }
    t.holiday_dates_year = static_cast<int16_t>(year);
}

void compute_movable_holidays() {
    const int year = cal.sel_year;
    set_holiday_dates(year);
}

void holidays_for_year(int year) {
    if (table.holiday_dates_year != year) set_holiday_dates(year);
}
