// Calendar arithmetic on the proleptic Gregorian calendar, years 1700..2199.
// Dates are three separate integers; weekdays are 1 = Monday .. 7 = Sunday.
#pragma once
#include <cstdint>

inline constexpr int FIRST_YEAR = 1700, LAST_YEAR = 2199;

// "", "Mo", "Di", "Mi", "Do", "Fr", "Sa", "So" by weekday number.
extern const char* const weekday_names[8];
// "" and "Montag" .. "Sonntag" by weekday number.
extern const char* const weekday_long_names[8];
// "" and "Januar" .. "Dezember" by month number, in CP437.
extern const char* const month_names[13];

int day_of_week(int day, int month, int year);
// The ordinal of day.month in year (1 January is 1).
int day_of_year(int day, int month, int year);
int week_number(int day, int month, int year);
int days_in_month(int month, int year);
// 1 for a date of the calendar's years, else 0.
int is_valid_date(int day, int month, int year);
