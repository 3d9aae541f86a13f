// The movable holidays of the table at their dates in a year.
#pragma once

// Gives every entry with holiday_code 1..9 its day and month in sel_year.
// Neither sorts the table nor sets modified.
void compute_movable_holidays();

// The same for year, done only when the coded holidays do not carry that
// year's dates yet (another year was shown, or entries came in since).
void holidays_for_year(int year);

struct EntryTable;
// Gives every entry of t with holiday_code 1..9 its day and month in year.
void holiday_dates_in(EntryTable& t, int year);
