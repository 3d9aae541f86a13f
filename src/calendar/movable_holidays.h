// Holidays whose date follows Easter or a weekday rule.
#pragma once

// Gives every entry with holiday_code 1..9 its day and month in sel_year.
// Neither sorts the table nor sets modified.
void compute_movable_holidays();

// Easter Sunday of a year 1700..2199.
void easter_sunday(int year, int& day, int& month);
