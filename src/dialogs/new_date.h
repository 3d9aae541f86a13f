// The new date dialog: jump to a typed date; omitted numbers are taken from
// the selected date.
#pragma once

// On success selects the date and turns the todo list into the notes sheet.
void new_date_dialog();
