// What the events and tasks of an iCalendar file ask of the diary: each
// component mapped to the entry it stands for, or to the reason it cannot
// be had; series followed through their repetitions, with their changed
// and cancelled occurrences, and holidays gathered over the years.
#pragma once
#include <string>
#include <vector>

#include "admin/ics_diary.h"
#include "admin/ics_parse.h"
#include "entries/entry_table.h"

// How the all-day and yearly events of a file land.
enum class LandAs { guess, holidays, birthdays, notes };

struct ImportOptions {
    LandAs as = LandAs::guess;
    bool until_given = false;
    Date until;  // the last day an endless series is followed to
};

// One entry an event or task of the file stands for, or the reason why it
// cannot be had.
struct Wanted {
    Entry entry{};
    std::string source;   // the event or task, for the report
    std::string refusal;  // set: skipped for this reason
    bool holiday = false; // the file says it is a holiday (also as a one-day note)
    bool merged = false;  // one of the yearly events of a holiday taken whole
    std::size_t part = 0; // the component of the file it came from
};

// What a file asks for, and the report lines on what was left of it.
struct FileRequest {
    std::vector<Wanted> wanted;
    std::vector<std::string> warnings;
    std::string refusal;  // set: the file is refused whole
};

// Maps the parts of a scanned file. today is the day a foreign task is
// entered on.
FileRequest map_calendar(const IcsLayout& layout, const ImportOptions& options, const Date& today);
