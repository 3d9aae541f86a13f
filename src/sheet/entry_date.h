// The end date written at the start of a long-term entry's text
// ("bis 15.09 Urlaub"), and the check of a typed long-term text.
#pragma once

struct LongtermEnd {
    int day = 0;
    int month = 0;
    bool found = false;  // a "." stood after a one- or two-digit day
};

// Reads the end day and month from the first nine characters of text.
LongtermEnd longterm_end_date(const char* text);

// Checks text as a long-term entry starting on the selected date: a real end
// date in the selected year, a blank as fourth character, an end other than
// the start, and no day shared with another active long-term entry (exclude
// is the index of the entry being edited, -1 for a new one). On a refusal it
// shows its message on the sheet, waits for a key or click, wipes the message
// and returns 0; otherwise 1.
int check_longterm_text(int exclude, const char* text);
