// Reading an iCalendar file into its components: the text is checked line
// by line as it is split (nesting, content lines, UTF-8), and each child of a
// VCALENDAR is handed to libical on its own, so that no tree of the whole
// file is ever built.
#pragma once
#include <string>
#include <string_view>
#include <vector>

#include "admin/ical_handle.h"

// One child component of a VCALENDAR (an event, a task, a time zone, ...):
// its text from its BEGIN line through its END line.
struct IcsPart {
    std::string_view text;
    std::string kind;  // "VEVENT", "VTODO", ... in capitals
    int line = 0;      // where it begins
    int calendar = 0;  // which VCALENDAR of the file holds it
};

struct IcsLayout {
    std::vector<IcsPart> parts;
    // X-WR-CALNAME of each VCALENDAR, empty where it has none.
    std::vector<std::string> calendar_names;
};

struct IcsRefusal {
    bool not_icalendar = false;  // else the file is iCalendar but broken
    std::string why;             // empty: the file can be taken
};

// Components nested deeper than this are refused: real files go three deep
// (VCALENDAR, VEVENT, VALARM), and libical frees a tree by recursion.
inline constexpr int DEEPEST_NESTING = 10;
// More components than this are refused before any is parsed: the diary
// holds 2000 entries, and each parsed component costs memory.
inline constexpr std::size_t MOST_COMPONENTS = 100000;

// Splits text (without a byte order mark) into the components of its
// calendars; text must outlive layout.
IcsRefusal scan_calendar(std::string_view text, IcsLayout& layout);

// libical's reading of one component's text; null when it yields none.
IcalComponent parse_part(std::string_view text);

// Removes what libical could not read from c and its subcomponents (it
// leaves an X-LIC-ERROR property for each, and a file may carry such
// properties written by another program) and returns libical's words for
// each.
std::vector<std::string> drop_unreadable(icalcomponent* c);
