// The writers of the selected date of the CalendarState; nothing else
// assigns sel_day, sel_month or sel_year.
#pragma once

// Moves the selection: the day is lowered to the month's length; a date
// outside the calendar is refused (0) and the selection stays.
int select_date(int day, int month, int year);

// Selects today as the clock gave it, at the start of a session.
void select_today();
