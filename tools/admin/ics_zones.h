// The times of an iCalendar file on this machine's calendar, and the time
// zones they name: the file's own VTIMEZONE blocks, the system's time-zone
// database, and local time as the last resort.
#pragma once
#include <map>
#include <string>
#include <vector>

#include "admin/ical_handle.h"
#include "admin/ics_diary.h"

// A day, and for a timed event its minute of the day and its wall-clock
// seconds on this machine's clock (for lengths, order and matching).
struct When {
    Date date;
    bool timed = false;
    int minute = 0;
    long long seconds = 0;
};

bool real_calendar_date(int year, int month, int day);
// Whether a rule's months and days of the month leave no day at all (30
// February), which libical would search the centuries for.
bool rule_matches_no_day(const icalrecurrencetype& r);

class Zones {
public:
    Zones() = default;
    Zones(const Zones&) = delete;
    Zones& operator=(const Zones&) = delete;
    ~Zones();

    // Takes a VTIMEZONE of the file. False (with why) for one whose rules
    // change more often than daily, which no real zone does and whose
    // expansion has no bound worth following.
    bool add(IcalComponent zone, std::string& why);

    // Where t of property p (with its TZID, if any) falls on this machine's
    // calendar; false (with why) for a value that is no real date or time or
    // lies outside 1700..last_year. A zone that had to be guessed is said in
    // warning.
    bool local(const icaltimetype& t, icalproperty* p, When& out, std::string& why, std::string& warning,
               int last_year);

    // The UTC time t as the floating wall-clock time of p's zone (local time
    // when p names none the import can find), for comparing with a floating
    // time of that zone.
    icaltimetype wall_clock(const icaltimetype& t, icalproperty* p);

private:
    struct FileZone {
        icaltimezone* zone = nullptr;
        icaltimetype first_onset{};
    };
    const icaltimezone* zone_for(const icaltimetype& t, const std::string& tzid, std::string& warning);

    std::map<std::string, FileZone> file_zones_;
};
