// The exit clean-up and the exit dialog.
#pragma once

// 1: end the program; 0: back to the calendar.
int exit_dialog();
// The clean-up alone, for an exit without the user (the display went away).
void prepare_unattended_save();
