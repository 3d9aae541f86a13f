#include "state/selection.h"

#include "calendar/dates.h"
#include "state/calendar_state.h"

int select_date(int day, int month, int year) {
    if (month >= 1 && month <= 12 && day < 32 && is_valid_date(1, month, year)) {
        const int length = days_in_month(month, year);
        if (day > length) day = length;
    }
    if (!is_valid_date(day, month, year)) return 0;
    cal.sel_day = static_cast<int16_t>(day);
    cal.sel_month = static_cast<int16_t>(month);
    cal.sel_year = static_cast<int16_t>(year);
    return 1;
}

void select_today() {
    cal.sel_day = cal.today_day;
    cal.sel_month = cal.today_month;
    cal.sel_year = cal.today_year;
}
