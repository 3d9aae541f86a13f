#include "calendar/dates.h"

#include "platform/cp437.h"

const char* const weekday_names[8] = {"", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So"};

const char* const weekday_long_names[8] = {
    "", "Montag", "Dienstag", "Mittwoch", "Donnerstag", "Freitag", "Samstag", "Sonntag",
};

const char* const month_names[13] = {
    "",          "Januar"_cp, "Februar"_cp, "März"_cp,     "April"_cp,    "Mai"_cp,      "Juni"_cp,
    "Juli"_cp,   "August"_cp, "September"_cp, "Oktober"_cp, "November"_cp, "Dezember"_cp,
};

int day_of_week(int day, int month, int year) {
    // Zeller's congruence, counting March as the first month.
    int mm, yy;
    if (month < 3) {
        mm = month + 10;
        yy = year - 1;
    } else {
        mm = month - 2;
        yy = year;
    }
    int century = yy / 100, rest = yy % 100;
    int s = (26 * mm - 2) / 10 + day + rest + rest / 4 + century / 4 - 2 * century;
    int w = s % 7;
    if (w < 1) w += 7;
    return w;
}

int day_of_year(int day, int month, int year) {
    int n = day;
    for (int m = 1; m < month; ++m) n += days_in_month(m, year);
    return n;
}

int week_number(int day, int month, int year) {
    int j = day_of_week(1, 1, year);
    int n = day_of_year(day, month, year);
    int k = (j + n - 2) / 7 + 1 - j / 5;
    if (k == 0) return week_number(31, 12, year - 1);
    if (k == 53 && day_of_week(31, 12, year) < 4) return 1;
    return k;
}

int days_in_month(int month, int year) {
    int a = day_of_week(1, month, year);
    int b = month == 12 ? day_of_week(1, 1, year + 1) : day_of_week(1, month + 1, year);
    return ((b - a + 7) % 7) + 28;
}

namespace {

int month_length(int month, int year) {
    static constexpr int16_t lengths[13] = {0, 31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month == 2 && leap ? 29 : lengths[month];
}

}  // namespace

int is_valid_date(int day, int month, int year) {
    if (month < 1 || month > 12) return 0;
    return day >= 1 && day <= month_length(month, year) && year >= FIRST_YEAR && year <= LAST_YEAR;
}
