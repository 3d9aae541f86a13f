/*
 * Turns the date and time values of an iCalendar file into wall-clock times, and holds the file's
 * own time zones for that purpose. Zones::add() stores the VTIMEZONE blocks; local() and
 * wall_clock() then look names up through zone_for(), so the blocks must be added before the times
 * that name them are read. Conversions go through a time_t instant: from the named zone to this
 * machine's clock in local(), from UTC to the property's zone in wall_clock(). Rules that would
 * make libical search or expand without useful end are refused when a block is added.
 */
#include "admin/ics_zones.h"

#include <cstdio>
#include <ctime>
#include <strings.h>

#include "i18n.h"

bool real_calendar_date(int year, int month, int day) {
    static constexpr int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    // The month is tested before it serves as an index. February passes with 29 here, and the
    // leap-year test below settles that day: 29 February 2000 is real, 29 February 1900 is not.
    if (month < 1 || month > 12 || day < 1 || day > lengths[month]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day < 29 || leap;
}

namespace {

// libical ends its lists of rule parts with this marker, so a list that starts with it is empty.
bool no_parts(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// Counts clock readings, not elapsed time: 01:30 and 03:30 of one day are 7200 apart even when the
// clock was put forward in between. The cast comes first so that the product is formed in long
// long.
long long wall_seconds(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<long long>(day_number({day, month, year})) * 24 + hour) * 3600 + minute * 60 + second;
}

// Compares the fields from year down to second and ignores zones. A date without a time counts as
// midnight; equal times give false.
bool before(const icaltimetype& a, const icaltimetype& b) {
    const int x[6] = {a.year, a.month, a.day, a.is_date ? 0 : a.hour, a.is_date ? 0 : a.minute, a.is_date ? 0 : a.second};
    const int y[6] = {b.year, b.month, b.day, b.is_date ? 0 : b.hour, b.is_date ? 0 : b.minute, b.is_date ? 0 : b.second};
    for (int i = 0; i < 6; ++i)
        if (x[i] != y[i]) return x[i] < y[i];
    return false;
}

}  // namespace

// Whether a rule's months and days of the month leave no day at all
// (30 February), which libical would search the centuries for.
bool rule_matches_no_day(const icalrecurrencetype& r) {
    // Without days of the month there is nothing that a month could be too short for.
    if (no_parts(r.by_month_day)) return false;
    static constexpr int longest[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int month = 1; month <= 12; ++month) {
        // A rule without months applies to all twelve.
        bool listed = no_parts(r.by_month);
        for (int i = 0; !listed && i < ICAL_BY_MONTH_SIZE && r.by_month[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
            listed = r.by_month[i] == month;
        if (!listed) continue;
        for (int i = 0; i < ICAL_BY_MONTHDAY_SIZE && r.by_month_day[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) {
            const int d = r.by_month_day[i];
            // Days counted from the month's end are negative and need the same length: both 30 and
            // -30 fail against February's 29. February counts as 29 days long so that a leap-day
            // rule is accepted.
            if (d != 0 && (d > 0 ? d : -d) <= longest[month]) return false;
        }
    }
    return true;
}

Zones::~Zones() {
    // The 1 has libical free the zone structure itself along with its contents, the component
    // taken over in add() among them.
    for (auto& [name, z] : file_zones_) icaltimezone_free(z.zone, 1);
}

// True means only that the file need not be refused; a block without a name, or one that libical
// cannot use, is passed over with true as well.
bool Zones::add(IcalComponent c, std::string& why) {
    icalproperty* id = icalcomponent_get_first_property(c.get(), ICAL_TZID_PROPERTY);
    const char* tzid = id ? icalproperty_get_tzid(id) : nullptr;
    if (!tzid || !*tzid) return true;  // nothing can name it
    const std::string name = tzid;
    icaltimetype first = icaltime_null_time();
    for (icalcomponent* k = icalcomponent_get_first_component(c.get(), ICAL_ANY_COMPONENT); k;
         k = icalcomponent_get_next_component(c.get(), ICAL_ANY_COMPONENT)) {
        for (icalproperty* r = icalcomponent_get_first_property(k, ICAL_RRULE_PROPERTY); r;
             r = icalcomponent_get_next_property(k, ICAL_RRULE_PROPERTY)) {
            const icalrecurrencetype rule = icalproperty_get_rrule(r);
            if (rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
                rule.freq == ICAL_HOURLY_RECURRENCE) {
                why = fill(tr("the time zone \"{}\" changes its offset more often than daily"), {name});
                return false;
            }
            if (rule_matches_no_day(rule)) {
                why = fill(tr("a rule of the time zone \"{}\" matches no day"), {name});
                return false;
            }
        }
        if (icalcomponent_get_first_property(k, ICAL_DTSTART_PROPERTY)) {
            const icaltimetype onset = icalcomponent_get_dtstart(k);
            // Keeps the earliest DTSTART among the sub-blocks, from which time on the file's block
            // is said to cover a time. It stays null when none has a DTSTART.
            if (icaltime_is_null_time(first) || before(onset, first)) first = onset;
        }
    }
    // Comes after the rule checks, so a repeated block with a bad rule is still refused.
    if (file_zones_.count(name)) return true;  // the first block of a name counts
    icaltimezone* zone = icaltimezone_new();
    if (!zone) return true;
    if (!icaltimezone_set_component(zone, c.get())) {
        // On this path c still owns the component and frees it on return; only the empty zone has
        // to go here.
        icaltimezone_free(zone, 1);
        return true;
    }
    // Released only after success: without this both c and the zone would free the component.
    c.release();  // the zone owns it now
    file_zones_[name] = {zone, first};
    return true;
}

// The file's block where it covers t, else the system's zone of that name,
// else the file's block all the same, else none (local time).
const icaltimezone* Zones::zone_for(const icaltimetype& t, const std::string& tzid, std::string& warning) {
    auto mine = file_zones_.find(tzid);
    // A block without any onset covers all times. One that begins on 1 January 2020 does not cover
    // a time in 2019, for which the system's zone is asked first.
    const bool covered = mine != file_zones_.end() &&
                         (icaltime_is_null_time(mine->second.first_onset) || !before(t, mine->second.first_onset));
    if (covered) return mine->second.zone;
    // The system's database knows names like Europe/Berlin.
    if (tzid.find("..") == std::string::npos)
        if (const icaltimezone* system = icaltimezone_get_builtin_timezone(tzid.c_str())) return system;
    // Exchange names UTC so, without a block of its own.
    if (mine == file_zones_.end() && strcasecmp(tzid.c_str(), "tzone://Microsoft/Utc") == 0)
        return icaltimezone_get_utc_timezone();
    if (mine != file_zones_.end()) {
        warning = fill(tr("the time zone \"{}\" of the file begins after this time and the system does not know it; "
                          "the file's zone was taken all the same"),
                       {tzid});
        return mine->second.zone;
    }
    warning = fill(tr("the time zone \"{}\" is unknown; the time was taken as local time"), {tzid});
    // With null, local() keeps the fields as they were read, and wall_clock() converts to this
    // machine's time.
    return nullptr;
}

icaltimetype Zones::wall_clock(const icaltimetype& t, icalproperty* p) {
    icaltimetype utc = t;
    // The zone is cleared so that the UTC argument of the next call alone says how the fields are
    // to be read.
    utc.zone = nullptr;
    const time_t instant = icaltime_as_timet_with_zone(utc, icaltimezone_get_utc_timezone());
    const icaltimezone* zone = nullptr;
    if (icalparameter* id = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr) {
        const char* name = icalparameter_get_tzid(id);
        std::string warning;  // said where the event's own times are read
        if (name && *name) zone = zone_for(t, name, warning);
    }
    icaltimetype out = t;
    if (zone) {
        // With Europe/Berlin, 12:00 UTC on a July day becomes 14:00. The 0 says that the value has
        // a time and is no bare date.
        out = icaltime_from_timet_with_zone(instant, 0, zone);
    } else {
        std::tm local{};
        if (localtime_r(&instant, &local) == nullptr) return t;
        out.year = local.tm_year + 1900, out.month = local.tm_mon + 1, out.day = local.tm_mday;
        out.hour = local.tm_hour, out.minute = local.tm_min, out.second = local.tm_sec;
    }
    // Without a zone the result is a floating time, the form it is to be compared with.
    out.zone = nullptr;
    out.is_date = 0;
    return out;
}

bool Zones::local(const icaltimetype& t, icalproperty* p, When& out, std::string& why, std::string& warning,
                  int last_year) {
    char raw[32];
    std::snprintf(raw, sizeof raw, "%04d%02d%02d", t.year, t.month, t.day);
    // Second 60 is let through for leap seconds; hour 24 is not. out is left untouched on each
    // failure path, though warning may already be set.
    if (!real_calendar_date(t.year, t.month, t.day) ||
        (!t.is_date && (t.hour < 0 || t.hour > 23 || t.minute < 0 || t.minute > 59 || t.second < 0 || t.second > 60))) {
        why = fill(tr("{} is no real date"), {raw});
        return false;
    }
    // Far outside the diary's years no zone is worth asking.
    if (t.year < FIRST_YEAR - 1 || t.year > last_year + 1) {
        why = fill(tr("{} lies outside the years 1700..2199"), {raw});
        return false;
    }
    int year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second;
    if (!t.is_date) {
        const icaltimezone* zone = nullptr;
        // A UTC value is converted as UTC without a look at its TZID. Dates and times without a
        // known zone skip the conversion.
        bool zoned = icaltime_is_utc(t);
        if (zoned) {
            zone = icaltimezone_get_utc_timezone();
        } else if (icalparameter* id = p ? icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER) : nullptr) {
            const char* name = icalparameter_get_tzid(id);
            if (name && *name) {
                zone = zone_for(t, name, warning);
                zoned = zone != nullptr;
            }
        }
        if (zoned) {
            icaltimetype floating = t;
            floating.zone = nullptr;
            const time_t instant = icaltime_as_timet_with_zone(floating, zone);
            std::tm local{};
            if (localtime_r(&instant, &local) == nullptr) {
                why = fill(tr("{} cannot be put in the local time zone"), {raw});
                return false;
            }
            year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
            hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
        }
    }
    if (year < FIRST_YEAR || year > last_year) {
        why = fill(tr("{} lies outside the years 1700..2199"), {raw});
        return false;
    }
    out.date = {day, month, year};
    out.timed = !t.is_date;
    if (!out.timed) hour = minute = second = 0;
    out.minute = hour * 60 + minute;
    // A time of 23:59:60 gives the same count as the next midnight.
    out.seconds = wall_seconds(year, month, day, hour, minute, second);
    return true;
}
