// Holidays whose date follows Easter or a weekday rule.
#pragma once

// Gives every entry with holiday_code 1..9 its day and month in sel_year.
void compute_movable_holidays();
