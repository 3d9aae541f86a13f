#include "calendar/movable_holidays.h"

#include "app/calendar_state.h"
#include "calendar/dates.h"
#include "entries/entry_table.h"

namespace {

// Days from Easter Sunday by holiday code 1..8 (0 is no rule; 9 is the
// November rule).
const int16_t easter_offset[9] = {0, -47, -2, 0, 1, 39, 49, 50, 60};

// The November rule: the day after the 3rd Tuesday.
constexpr int NOVEMBER_OCCURRENCE = 3;
constexpr int NOVEMBER_WEEKDAY = 2;
constexpr int NOVEMBER_DAYS_ADDED = 1;
constexpr int NOVEMBER_MONTH = 11;

void century_constants(int year, int& m, int& n) {
    if (year < 1800) {
        m = 23, n = 3;
    } else if (year < 1900) {
        m = 23, n = 4;
    } else if (year < 2100) {
        m = 24, n = 5;
    } else {
        m = 24, n = 6;
    }
}

}  // namespace

void easter_sunday(int year, int& day, int& month) {
    int m, n;
    century_constants(year, m, n);
    int a = year % 19, b = year % 4, c = year % 7;
    int d = (19 * a + m) % 30;
    int e = (2 * b + 4 * c + 6 * d + n) % 7;
    day = d + e + 22;
    month = 3;
    if (day > 31) {
        day = d + e - 9;
        month = 4;
    }
    if (month == 4 && day == 26) day = 19;
    else if (month == 4 && day == 25 && a > 10 && d == 28) day = 18;
}

void compute_movable_holidays() {
    const int year = cal.sel_year;
    // Only for its effect: February in month_lengths now describes the year.
    is_valid_date(cal.sel_day, cal.sel_month, year);

    int easter_day, easter_month;
    easter_sunday(year, easter_day, easter_month);
    int easter = easter_day;
    for (int m = 1; m < easter_month; ++m) easter += month_lengths[m];

    int first_tuesday = (NOVEMBER_WEEKDAY - day_of_week(1, NOVEMBER_MONTH, year) + 7) % 7 + 1;
    int november_day = first_tuesday + (NOVEMBER_OCCURRENCE - 1) * 7 + NOVEMBER_DAYS_ADDED;

    for (int i = 0; i < table.entry_count; ++i) {
        Entry& e = *table[i];
        int code = e.holiday_code();
        if (code >= 1 && code <= 8) {
            int n = easter + easter_offset[code];
            int month = 1;
            while (month < 12 && month_lengths[month] < n) n -= month_lengths[month++];
            e.day = static_cast<uint8_t>(n);
            e.month = static_cast<uint8_t>(month);
        } else if (code == 9) {
            e.day = static_cast<uint8_t>(november_day);
            e.month = NOVEMBER_MONTH;
        }
    }
}
