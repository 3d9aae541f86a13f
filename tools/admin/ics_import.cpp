#include "admin/ics_import.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "admin/ical_handle.h"
#include "admin/admin.h"
#include "admin/ics_diary.h"
#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "sheet/entry_date.h"

namespace {

constexpr int NOTE_WIDTH = 29;
constexpr int BIRTHDAY_WIDTH = 23;
constexpr int SHEET_LINES = 15;
constexpr int TODO_LINES = 15;
// Longest text of the place order key in the file ("%4d").
constexpr int LAST_TASK_PLACE = 9999;
constexpr std::size_t LARGEST_ICS_FILE = 64u << 20;

std::string upper(std::string s) {
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// ---- What libical lets through -------------------------------------------

struct Problem {
    bool not_icalendar = false;
    std::string why;  // empty: none
};

// Checks the text line by line for what a sound iCalendar file must be and
// libical's lenient reader does not insist on: UTF-8 throughout, no control
// characters, content lines of a name and a value, and BEGIN and END in
// matching pairs around everything, beginning with BEGIN:VCALENDAR.
Problem structure_problem(const std::string& text) {
    // Logical lines, with the number of the physical line each begins on.
    std::vector<std::pair<int, std::string>> lines;
    int number = 0;
    for (std::size_t pos = 0; pos < text.size();) {
        std::size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(pos, end - pos);
        pos = end + 1;
        ++number;
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Unfolded first: a fold may fall inside a UTF-8 sequence.
        if (!line.empty() && (line[0] == ' ' || line[0] == '\t') && !lines.empty())
            lines.back().second += line.substr(1);
        else if (!line.empty())
            lines.emplace_back(number, line);
    }
    auto begins_calendar = [](const std::string& l) { return upper(trimmed(l)) == "BEGIN:VCALENDAR"; };
    if (lines.empty()) return {true, "it is empty"};
    if (!begins_calendar(lines[0].second)) return {true, "it does not begin with BEGIN:VCALENDAR"};
    for (const auto& [at, line] : lines) {
        const auto* raw = reinterpret_cast<const unsigned char*>(line.data());
        for (std::size_t i = 0; i < line.size();) {
            char32_t c = 0;
            const int len = utf8_decode(raw, line.size(), i, c);
            if (len == 0) return {false, "line " + std::to_string(at) + " is not UTF-8"};
            if ((c < 0x20 && c != U'\t') || c == 0x7F)
                return {false, "line " + std::to_string(at) + " holds a control character"};
            i += static_cast<std::size_t>(len);
        }
    }

    std::vector<std::string> open;
    for (const auto& [at, line] : lines) {
        const std::string where = "line " + std::to_string(at) + ": ";
        const std::size_t name_end = line.find_first_of(";:");
        const std::string name = upper(line.substr(0, name_end));
        bool good_name = !name.empty();
        for (char c : name) good_name = good_name && (std::isalnum(static_cast<unsigned char>(c)) || c == '-');
        if (!good_name || name_end == std::string::npos || line.find(':', name_end) == std::string::npos)
            return {false, where + "not a property or a BEGIN or END line"};
        const std::string value = upper(trimmed(line.substr(line.find(':', name_end) + 1)));
        if (open.empty() && !(name == "BEGIN" && value == "VCALENDAR"))
            return {false, where + "outside every VCALENDAR"};
        if (name == "BEGIN") {
            open.push_back(value);
        } else if (name == "END") {
            if (value != open.back()) return {false, where + "END:" + value + " where END:" + open.back() + " belongs"};
            open.pop_back();
        }
    }
    if (!open.empty()) return {false, "it ends inside " + open.back() + " (the file is cut off)"};
    return {};
}

// The first complaint libical left in the parsed components, or empty.
std::string libical_complaint(icalcomponent* c) {
    if (icalproperty* p = icalcomponent_get_first_property(c, ICAL_XLICERROR_PROPERTY)) {
        const char* what = icalproperty_get_xlicerror(p);
        return what ? what : "unreadable";
    }
    for (icalcomponent* k = icalcomponent_get_first_component(c, ICAL_ANY_COMPONENT); k;
         k = icalcomponent_get_next_component(c, ICAL_ANY_COMPONENT)) {
        std::string why = libical_complaint(k);
        if (!why.empty()) return why;
    }
    return {};
}

// ---- Times ---------------------------------------------------------------

// A day, and for a timed event its minute of the day and its wall-clock
// seconds (for lengths).
struct When {
    Date date;
    bool timed = false;
    int minute = 0;
    long long seconds = 0;
};

bool real_calendar_date(int year, int month, int day) {
    static constexpr int lengths[13] = {0, 31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1 || day > lengths[month]) return false;
    const bool leap = (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
    return month != 2 || day < 29 || leap;
}

long long wall_seconds(int year, int month, int day, int hour, int minute, int second) {
    return (static_cast<long long>(day_number({day, month, year})) * 24 + hour) * 3600 + minute * 60 + second;
}

// Where an iCalendar time falls on this machine's calendar: dates and
// floating times as they stand, times in UTC or in a zone in the local
// time zone. False (with why) for a value that is no real date or time, or
// lies outside the years 1700..last_year.
bool local_when(const icaltimetype& t, const icaltimezone* zone, When& out, std::string& why,
                int last_year = LAST_YEAR) {
    char raw[32];
    std::snprintf(raw, sizeof raw, "%04d%02d%02d", t.year, t.month, t.day);
    if (!real_calendar_date(t.year, t.month, t.day) ||
        (!t.is_date && (t.hour > 23 || t.minute > 59 || t.second > 60))) {
        why = std::string(raw) + " is no real date";
        return false;
    }
    int year = t.year, month = t.month, day = t.day, hour = t.hour, minute = t.minute, second = t.second;
    if (!t.is_date && (icaltime_is_utc(t) || zone != nullptr)) {
        const time_t instant = icaltime_as_timet_with_zone(t, zone ? zone : icaltimezone_get_utc_timezone());
        std::tm local{};
        if (localtime_r(&instant, &local) == nullptr) {
            why = std::string(raw) + " cannot be put in the local time zone";
            return false;
        }
        year = local.tm_year + 1900, month = local.tm_mon + 1, day = local.tm_mday;
        hour = local.tm_hour, minute = local.tm_min, second = local.tm_sec;
    }
    if (year < FIRST_YEAR || year > last_year) {
        why = std::string(raw) + " lies outside the years 1700..2199";
        return false;
    }
    out.date = {day, month, year};
    out.timed = !t.is_date;
    if (!out.timed) hour = minute = second = 0;
    out.minute = hour * 60 + minute;
    out.seconds = wall_seconds(year, month, day, hour, minute, second);
    return true;
}

const icaltimezone* zone_of(const icaltimetype& t) {
    if (icaltime_is_utc(t)) return icaltimezone_get_utc_timezone();
    return icaltime_get_timezone(t);
}

// ---- What the file asks for ----------------------------------------------

// One entry an event or task of the file stands for, or the reason why it
// cannot be had.
struct Wanted {
    Entry entry{};
    std::string source;   // the event or task, for the report
    std::string refusal;  // set: skipped for this reason
    bool merged = false;  // one of the yearly events of a holiday taken whole
};

int movable_code_on(const Date& d) {
    for (int code = 1; code <= 9; ++code) {
        int day, month;
        movable_holiday_date(code, d.year, day, month);
        if (day == d.day && month == d.month) return code;
    }
    return 0;
}

// Stores a CP437 text as the database reader would give it back: without
// trailing blanks.
void set_text(Entry& e, std::string cp437) {
    cp437.erase(cp437.find_last_not_of(' ') + 1);
    std::memset(e.text, 0, sizeof e.text);
    std::memcpy(e.text, cp437.data(), std::min(cp437.size(), sizeof e.text - 1));
}

std::string two_digits(int n) { return (n < 10 ? "0" : "") + std::to_string(n); }

// The date prefix a long-term text begins with ("bis 15.09 "), as far as
// it is written in the plain form: three characters, a blank, the day, a
// point, the month and the blank after it. Zero when there is none.
std::size_t plain_date_prefix(const std::string& text) {
    std::size_t i = 4;
    if (text.size() < 7 || text[3] != ' ') return 0;
    auto digits = [&](std::size_t most) {
        std::size_t n = 0;
        while (i < text.size() && n < most && std::isdigit(static_cast<unsigned char>(text[i]))) ++i, ++n;
        return n;
    };
    if (digits(2) == 0 || i >= text.size() || text[i] != '.') return 0;
    ++i;
    if (digits(9 - i) == 0) return 0;
    if (i < text.size() && text[i] != ' ') return 0;
    return i < text.size() ? i + 1 : i;
}

class FileReader {
public:
    FileReader(const Date& today) : today_(today) {}

    // Everything the calendars of root ask for, in file order; false (with
    // error) when a date of the file is no real date or lies outside the
    // years VelMora shows.
    bool read(icalcomponent* root) {
        if (icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) {
            if (!read_calendar(root)) return false;
        } else {
            for (icalcomponent* c = icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c;
                 c = icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
                if (!read_calendar(c)) return false;
        }
        merge_holiday_series();
        return true;
    }

    std::vector<Wanted> wanted;
    std::string error;

private:
    bool read_calendar(icalcomponent* calendar) {
        std::vector<icalcomponent*> parts;
        for (icalcomponent* c = icalcomponent_get_first_component(calendar, ICAL_ANY_COMPONENT); c;
             c = icalcomponent_get_next_component(calendar, ICAL_ANY_COMPONENT))
            parts.push_back(c);
        for (icalcomponent* c : parts) {
            switch (icalcomponent_isa(c)) {
                case ICAL_VEVENT_COMPONENT:
                    if (!read_event(c)) return false;
                    break;
                case ICAL_VTODO_COMPONENT: read_task(c); break;
                case ICAL_VTIMEZONE_COMPONENT: break;
                default: {
                    Wanted w;
                    w.source = std::string("a ") + icalcomponent_kind_to_string(icalcomponent_isa(c));
                    w.refusal = "neither an event nor a task";
                    wanted.push_back(w);
                }
            }
        }
        return true;
    }

    // The summary, or the first line of the description; on one line.
    static std::string summary_of(icalcomponent* c) {
        const char* s = icalcomponent_get_summary(c);
        std::string text = s ? s : "";
        if (trimmed(text).empty()) {
            const char* d = icalcomponent_get_description(c);
            text = d ? d : "";
            text = text.substr(0, text.find('\n'));
        }
        for (char& ch : text)
            if (ch == '\n' || ch == '\r') ch = ' ';
        return trimmed(text);
    }

    static std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind) {
        std::vector<icalproperty*> out;
        for (icalproperty* p = icalcomponent_get_first_property(c, kind); p;
             p = icalcomponent_get_next_property(c, kind))
            out.push_back(p);
        return out;
    }

    static bool says_holiday(icalcomponent* c) {
        for (icalproperty* p : properties(c, ICAL_CATEGORIES_PROPERTY)) {
            const char* value = icalproperty_get_categories(p);
            std::string list = value ? value : "";
            for (std::size_t pos = 0; pos <= list.size();) {
                std::size_t end = list.find(',', pos);
                if (end == std::string::npos) end = list.size();
                const std::string word = upper(trimmed(list.substr(pos, end - pos)));
                if (word == "FEIERTAG" || word == "FEIERTAGE" || word == "HOLIDAY" || word == "HOLIDAYS") return true;
                pos = end + 1;
            }
        }
        return false;
    }

    Wanted& want(const std::string& source) {
        wanted.emplace_back();
        wanted.back().source = source;
        return wanted.back();
    }

    void skip(const std::string& source, const std::string& why) { want(source).refusal = why; }

    bool fail(const std::string& source, const std::string& why) {
        error = source + ": " + why;
        return false;
    }

    // "weekly", "daily", ... for the report.
    static std::string how_often(const std::vector<icalproperty*>& rules) {
        if (rules.size() != 1) return "in several ways";
        const char* freq = icalrecur_freq_to_string(icalproperty_get_rrule(rules[0]).freq);
        std::string how = freq ? freq : "";
        for (char& ch : how) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        return how;
    }

    // A note or long-term entry for one occurrence from first (with its
    // time) through the day last.
    void dated_entry(const std::string& source, const std::string& text, const When& first, const Date& last) {
        Wanted& w = want(source);
        Entry& e = w.entry;
        e.active = 1;
        e.day = static_cast<uint8_t>(first.date.day);
        e.month = static_cast<uint8_t>(first.date.month);
        e.year = static_cast<int16_t>(first.date.year);
        if (last == first.date) {
            e.type = TYPE_NOTE;
            if (first.timed) {
                const std::string time = two_digits(first.minute / 60) + ":" + two_digits(first.minute % 60) + " ";
                set_text(e, time + entry_text_cp437(text, NOTE_WIDTH - time.size()));
            } else {
                set_text(e, entry_text_cp437(text, NOTE_WIDTH));
            }
            return;
        }
        e.type = TYPE_LONGTERM;
        w.refusal = longterm_text(e, text, first.date, last);
    }

    // Gives e the text of a long-term entry from first through last, the
    // end date in front; or says why VelMora cannot keep that range.
    static std::string longterm_text(Entry& e, const std::string& text, const Date& first, const Date& last) {
        // Typed texts must name an end date of the start year's calendar.
        if (last.month == 2 && last.day == 29 && days_in_month(2, first.year) != 29)
            return "ends on 29 February, which a long-term entry that starts in a common year cannot";
        const std::string prefix = "bis " + two_digits(last.day) + "." + two_digits(last.month) + " ";
        std::string body = entry_text_cp437(text, NOTE_WIDTH);
        // A text that names this end already (an exported one) stays as it
        // is; another end date in front is replaced.
        if (std::size_t n = plain_date_prefix(body); n > 0) {
            Entry probe = e;
            set_text(probe, body);
            const LongtermEnd named = longterm_end_date(probe.text);
            if (named.found && named.day == last.day && named.month == last.month) {
                set_text(e, body);
            } else {
                body.erase(0, n);
            }
        }
        if (e.text[0] == 0) set_text(e, prefix + body.substr(0, NOTE_WIDTH - prefix.size()));
        // The end date names the next such day after the start: a range of
        // a year or more has none.
        DayRange range;
        if (!longterm_days(e, range) || range.first != day_number(first) || range.last != day_number(last))
            return "lasts " + std::to_string(day_number(last) - day_number(first) + 1) +
                   " days; a long-term entry ends before the same day of the next year";
        return {};
    }

    // A holiday or birthday on date every year, or a movable holiday by
    // its rule (code 1..9).
    static Wanted yearly_entry(const std::string& source, const std::string& text, const Date& date, int code,
                               bool holiday) {
        Wanted w;
        w.source = source;
        Entry& e = w.entry;
        e.active = 1;
        holiday = holiday || code != 0;
        e.type = holiday ? TYPE_HOLIDAY : TYPE_BIRTHDAY;
        // New holidays carry the year 1700; a birthday its year of birth.
        e.year = static_cast<int16_t>(holiday ? FIRST_YEAR : date.year);
        if (code != 0) {
            int day, month;
            movable_holiday_date(code, FIRST_YEAR, day, month);
            e.day = static_cast<uint8_t>(day);
            e.month = static_cast<uint8_t>(month);
            e.flags = static_cast<uint8_t>(code);
        } else {
            e.day = static_cast<uint8_t>(date.day);
            e.month = static_cast<uint8_t>(date.month);
        }
        set_text(e, entry_text_cp437(text, holiday ? NOTE_WIDTH : BIRTHDAY_WIDTH));
        return w;
    }

    // Holidays of other calendars, and VelMora's own movable ones, come as
    // one all-day event a year. Those of one text that fall on one day and
    // month, or on one movable holiday, in two years or more make one
    // holiday; the others stay notes.
    void merge_holiday_series() {
        for (const auto& [text, indices] : holiday_days_) {
            if (indices.size() < 2) continue;
            std::set<int> years;
            const Entry& first = wanted[indices[0]].entry;
            const Date first_date{first.day, first.month, first.year};
            const int code = movable_code_on(first_date);
            bool fixed = true, movable = code != 0;
            for (std::size_t i : indices) {
                const Entry& e = wanted[i].entry;
                const Date d{e.day, e.month, e.year};
                years.insert(d.year);
                fixed = fixed && d.day == first_date.day && d.month == first_date.month;
                movable = movable && movable_code_on(d) == code;
            }
            if (years.size() < indices.size() || !(fixed || movable)) continue;
            const std::string source = "\"" + text + "\" in " + std::to_string(years.size()) + " years";
            wanted[indices[0]] = yearly_entry(source, text, first_date, movable ? code : 0, true);
            for (std::size_t k = 1; k < indices.size(); ++k) wanted[indices[k]].merged = true;
        }
    }

    // Whether rule repeats the start's day and month every year and nothing
    // else; day is the day it gives (29 for the last day of February).
    static bool every_year_on_its_day(const icalrecurrencetype& r, const Date& start, int& day) {
        auto none = [](const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; };
        auto just = [](const short* list, int v) { return list[0] == v && list[1] == ICAL_RECURRENCE_ARRAY_MAX; };
        if (r.freq != ICAL_YEARLY_RECURRENCE || r.interval != 1 || r.count != 0 || !icaltime_is_null_time(r.until))
            return false;
        if (!none(r.by_day) || !none(r.by_year_day) || !none(r.by_week_no) || !none(r.by_set_pos)) return false;
        if (!none(r.by_month) && !just(r.by_month, start.month)) return false;
        day = start.day;
        if (none(r.by_month_day) || just(r.by_month_day, start.day)) return true;
        if (start.month == 2 && start.day >= 28 && just(r.by_month_day, -1)) {
            day = 29;
            return true;
        }
        return false;
    }

    bool read_event(icalcomponent* c) {
        const std::string text = summary_of(c);
        std::string source = "\"" + text + "\"";
        if (icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY) == nullptr) {
            skip(source, "has no start date");
            return true;
        }
        const icaltimetype start_time = icalcomponent_get_dtstart(c);
        When start;
        std::string why;
        if (!local_when(start_time, zone_of(start_time), start, why)) return fail(source, "DTSTART " + why);
        source += " of " + date_text(start.date);

        // The last day it covers: an all-day end is the day after; a timed
        // event counts as lasting several days from 24 hours on.
        Date last = start.date;
        const icaltimetype end_time = icalcomponent_get_dtend(c);
        if (!icaltime_is_null_time(end_time)) {
            When end;
            if (!local_when(end_time, zone_of(end_time), end, why, LAST_YEAR + 1))
                return fail(source, "its end " + why);
            const long long length = end.seconds - start.seconds;
            if (start.timed ? length >= 24 * 3600 : length > 0)
                last = date_of_day(static_cast<int>((end.seconds - 1) / 86400));
            if (last.year > LAST_YEAR) return fail(source, "it lasts beyond the year 2199");
        }
        const int extra_days = day_number(last) - day_number(start.date);

        if (icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED) {
            skip(source, "cancelled");
            return true;
        }
        if (icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY) != nullptr) {
            skip(source, "a changed occurrence of a repeating event");
            return true;
        }
        if (text.empty()) {
            skip(source, "has no text");
            return true;
        }

        const std::vector<icalproperty*> rules = properties(c, ICAL_RRULE_PROPERTY);
        const std::vector<icalproperty*> rdates = properties(c, ICAL_RDATE_PROPERTY);
        if (rules.empty() && rdates.empty()) {
            dated_entry(source, text, start, last);
            if (!start.timed && extra_days == 0 && says_holiday(c)) holiday_days_[text].push_back(wanted.size() - 1);
            return true;
        }

        int day = 0;
        if (rules.size() == 1 && rdates.empty() && extra_days == 0) {
            const icalrecurrencetype r = icalproperty_get_rrule(rules[0]);
            if (every_year_on_its_day(r, start.date, day)) {
                wanted.push_back(
                    yearly_entry(source, text, {day, start.date.month, start.date.year}, 0, says_holiday(c)));
                return true;
            }
        }

        // Every other repetition is followed through the years VelMora
        // shows: dates that are all one movable holiday's make a holiday, a
        // limited number makes an entry each.
        std::vector<When> dates{start};
        bool endless = false;
        bool beyond = false;  // a limited repetition goes on after 2199
        bool too_many = false;
        const icaltimezone* zone = zone_of(start_time);
        const int start_code = movable_code_on(start.date);
        for (icalproperty* p : rules) {
            const icalrecurrencetype r = icalproperty_get_rrule(p);
            const bool limited = r.count != 0 || !icaltime_is_null_time(r.until);
            endless = endless || !limited;
            IcalRecurIterator it(icalrecur_iterator_new(r, start_time));
            if (!it) return fail(source, "its repetition rule cannot be followed");
            for (int n = 0; n < 200000; ++n) {
                const icaltimetype t = icalrecur_iterator_next(it.get());
                if (icaltime_is_null_time(t)) break;
                if (t.year > LAST_YEAR + 1) {
                    beyond = beyond || limited;
                    break;
                }
                When w;
                if (!local_when(t, zone, w, why, LAST_YEAR + 1)) return fail(source, "a repetition on " + why);
                if (w.date.year > LAST_YEAR) {
                    beyond = beyond || limited;
                    break;
                }
                dates.push_back(w);
                // An endless repetition only counts as a movable holiday.
                if (!limited && (start_code == 0 || movable_code_on(w.date) != start_code)) break;
                if (limited && dates.size() > static_cast<std::size_t>(MAX_ENTRIES)) {
                    too_many = true;
                    break;
                }
            }
        }
        for (icalproperty* p : rdates) {
            const icaldatetimeperiodtype v = icalproperty_get_rdate(p);
            icaltimetype t = icaltime_is_null_time(v.time) ? v.period.start : v.time;
            const icaltimezone* z = icaltime_is_utc(t) ? icaltimezone_get_utc_timezone() : zone;
            When w;
            if (!local_when(t, z, w, why)) return fail(source, "RDATE " + why);
            dates.push_back(w);
        }
        std::set<int> excluded;
        for (icalproperty* p : properties(c, ICAL_EXDATE_PROPERTY)) {
            const icaltimetype t = icalproperty_get_exdate(p);
            When w;
            if (local_when(t, icaltime_is_utc(t) ? icaltimezone_get_utc_timezone() : zone, w, why))
                excluded.insert(day_number(w.date));
        }
        std::sort(dates.begin(), dates.end(), [](const When& a, const When& b) { return a.seconds < b.seconds; });
        std::vector<When> kept;
        for (const When& w : dates)
            if (!excluded.count(day_number(w.date)) && (kept.empty() || kept.back().seconds != w.seconds))
                kept.push_back(w);

        const int code = kept.size() >= 2 && extra_days == 0 ? movable_code_on(kept[0].date) : 0;
        bool one_rule = code != 0;
        for (const When& w : kept) one_rule = one_rule && movable_code_on(w.date) == code;
        if (one_rule) {
            wanted.push_back(yearly_entry(source, text, kept[0].date, code, true));
            return true;
        }
        if (endless) {
            const bool yearly = rules.size() == 1 && icalproperty_get_rrule(rules[0]).freq == ICAL_YEARLY_RECURRENCE;
            const std::string why = yearly ? "repeats yearly, but on neither one day and month nor a movable holiday"
                                           : "repeats " + how_often(rules) + " without end";
            skip(source, why + "; VelMora repeats only holidays and birthdays, once a year");
            return true;
        }
        if (too_many) {
            skip(source, "repeats more often than the diary has room for");
            return true;
        }
        // What VelMora cannot show is said, not passed over.
        if (beyond) skip("the repetitions of " + source + " after 31.12.2199", "VelMora shows the years 1700..2199 only");
        // Consecutive days, each a whole day, are one event over all of
        // them (the form some calendars give a multi-day event).
        bool run_of_days = !endless && !start.timed && extra_days == 0 && kept.size() >= 2;
        for (std::size_t i = 1; run_of_days && i < kept.size(); ++i)
            run_of_days = day_number(kept[i].date) == day_number(kept[i - 1].date) + 1;
        if (run_of_days) {
            dated_entry(source, text, start, kept.back().date);
            return true;
        }
        if (kept.size() > static_cast<std::size_t>(MAX_ENTRIES)) {
            skip(source, "repeats more often than the diary has room for");
            return true;
        }
        for (const When& w : kept) {
            const Date end = date_of_day(day_number(w.date) + extra_days);
            if (end.year > LAST_YEAR) return fail(source, "a repetition ends after the year 2199");
            dated_entry("\"" + text + "\" of " + date_text(w.date), text, w, end);
        }
        return true;
    }

    // The day and month of X-VELMORA-TASK-DAY ("7.5"), which an exported
    // task carries; false when there is none to take.
    static bool task_day(icalcomponent* c, int& day, int& month) {
        for (icalproperty* p : properties(c, ICAL_X_PROPERTY)) {
            const char* name = icalproperty_get_x_name(p);
            if (!name || upper(name) != "X-VELMORA-TASK-DAY") continue;
            const char* value = icalproperty_get_x(p);
            if (value && std::sscanf(value, "%d.%d", &day, &month) == 2 && real_calendar_date(2000, month, day))
                return true;
        }
        return false;
    }

    void read_task(icalcomponent* c) {
        const std::string text = summary_of(c);
        const std::string source = "task \"" + text + "\"";
        const icalproperty_status status = icalcomponent_get_status(c);
        icalproperty* percent = icalcomponent_get_first_property(c, ICAL_PERCENTCOMPLETE_PROPERTY);
        if (status == ICAL_STATUS_COMPLETED || icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) ||
            (percent && icalproperty_get_percentcomplete(percent) >= 100)) {
            skip(source, "done");
            return;
        }
        if (status == ICAL_STATUS_CANCELLED) {
            skip(source, "cancelled");
            return;
        }
        if (text.empty()) {
            skip(source, "has no text");
            return;
        }
        Wanted& w = want(source);
        Entry& e = w.entry;
        e.type = TYPE_TASK;
        e.active = 1;
        // A task carries the day it was entered: for a task of another
        // calendar, the day it came into the diary.
        int day = today_.day, month = today_.month;
        task_day(c, day, month);
        e.day = static_cast<uint8_t>(day);
        e.month = static_cast<uint8_t>(month);
        set_text(e, entry_text_cp437(text, NOTE_WIDTH));
    }

    Date today_;
    // The single all-day events said to be holidays, by text.
    std::map<std::string, std::vector<std::size_t>> holiday_days_;
};

// ---- What the diary allows -----------------------------------------------

// Which entries a diary has, and how full its sheets, its todo list and its
// long-term ranges are, kept up to date as entries are added.
class Diary {
public:
    explicit Diary(EntryTable& table) : table(table) {
        for (int code = 1; code <= 9; ++code)
            for (int y = FIRST_YEAR; y <= LAST_YEAR; ++y) {
                Date& d = rule_dates_[code][y - FIRST_YEAR];
                d.year = y;
                movable_holiday_date(code, y, d.day, d.month);
            }
        for (int i = 0; i < table.entry_count; ++i) note(*table.entries[i]);
    }

    // Why e cannot be added, or empty.
    std::string refusal(const Entry& e) const {
        if (e.text[0] == 0) return "has no text VelMora can show";
        const std::string k = key(e);
        if (active_keys_.count(k)) return "already in the diary";
        if (deleted_keys_.count(k)) return "already in the diary, deleted (Suchen/undo brings it back)";
        if (table.entry_count >= MAX_ENTRIES) return "the diary is full (2000 entries)";
        if (e.type == TYPE_TASK) {
            if (tasks_ >= TODO_LINES) return "the todo list is full (15 tasks)";
            if (next_task_place() > LAST_TASK_PLACE) return "no place is left at the end of the todo list";
            return {};
        }
        Date fullest;
        if (fullest_sheet(e, fullest) >= SHEET_LINES)
            return "the sheet of " + date_text(fullest) + " is full (15 entries)";
        if (e.type == TYPE_LONGTERM) {
            DayRange mine;
            longterm_days(e, mine);
            for (const auto& [other, text] : ranges_)
                if (mine.first <= other.last && other.first <= mine.last)
                    return "shares days with the long-term entry \"" + text + "\" of " +
                           date_text(date_of_day(other.first));
        }
        return {};
    }

    // Adds e to the table; false when memory ran out.
    bool add(Entry e) {
        if (e.type == TYPE_TASK) e.year = static_cast<int16_t>(next_task_place());
        e.keep_mark = 1;
        Entry* added = add_entry(table, e);
        if (!added) return false;
        note(*added);
        return true;
    }

private:
    EntryTable& table;

    static bool movable(const Entry& e) { return e.holiday_code() >= 1 && e.holiday_code() <= 9; }
    static bool yearly(const Entry& e) { return e.type == TYPE_HOLIDAY || e.type == TYPE_BIRTHDAY; }

    // What makes two entries the same: kind, the date that counts for it,
    // and the text.
    static std::string key(const Entry& e) {
        std::string k = std::to_string(e.type) + "|";
        if (e.type == TYPE_TASK) {
        } else if (yearly(e) && movable(e)) {
            k += "rule " + std::to_string(e.holiday_code());
        } else {
            const Date d = entry_date_in(e, e.year);
            k += std::to_string(d.day) + "." + std::to_string(d.month);
        }
        if (e.type != TYPE_HOLIDAY && e.type != TYPE_TASK) k += "." + std::to_string(e.year);
        // libical drops the blanks a text begins with, so an entry of ours
        // that begins with blanks comes back without them: the same entry.
        const char* text = e.text;
        while (*text == ' ') ++text;
        return k + "|" + text;
    }

    void note(const Entry& e) {
        (e.active ? active_keys_ : deleted_keys_).insert(key(e));
        if (!e.active || e.type < TYPE_HOLIDAY || e.type > TYPE_TASK) return;
        if (e.type == TYPE_TASK) {
            ++tasks_;
            last_task_place_ = std::max<int>(last_task_place_, e.year);
        } else if (yearly(e) && movable(e)) {
            ++movable_[e.holiday_code()];
        } else if (yearly(e)) {
            if (e.month >= 1 && e.month <= 12 && e.day >= 1 && e.day <= 31) ++fixed_[e.month][e.day];
        } else {
            const Date d = entry_date_in(e, e.year);
            if (is_diary_date(d)) ++dated_[day_number(d)];
            DayRange r;
            if (e.type == TYPE_LONGTERM && longterm_days(e, r)) ranges_.emplace_back(r, entry_text_utf8(e));
        }
    }

    int next_task_place() const {
        const int step = last_task_place_ + 100 <= LAST_TASK_PLACE ? 100 : 1;
        return last_task_place_ + step;
    }

    // How many entries the sheet of d lists.
    int on_sheet(const Date& d) const {
        int n = fixed_[d.month][d.day];
        if (auto it = dated_.find(day_number(d)); it != dated_.end()) n += it->second;
        for (int code = 1; code <= 9; ++code)
            if (movable_[code] && rule_dates_[code][d.year - FIRST_YEAR] == d) n += movable_[code];
        return n;
    }

    // The fullest of the sheets that would list e, and its date.
    int fullest_sheet(const Entry& e, Date& where) const {
        if (!yearly(e)) {
            where = entry_date_in(e, e.year);
            return on_sheet(where);
        }
        int most = -1;
        for (int y = FIRST_YEAR; y <= LAST_YEAR; ++y) {
            const Date d = movable(e) ? rule_dates_[e.holiday_code()][y - FIRST_YEAR] : Date{e.day, e.month, y};
            if (!is_diary_date(d)) continue;
            if (const int n = on_sheet(d); n > most) most = n, where = d;
        }
        return most;
    }

    std::set<std::string> active_keys_, deleted_keys_;
    int fixed_[13][32]{};
    int movable_[10]{};
    std::map<int, int> dated_;
    std::vector<std::pair<DayRange, std::string>> ranges_;
    int tasks_ = 0, last_task_place_ = 0;
    Date rule_dates_[10][LAST_YEAR - FIRST_YEAR + 1];
};

// An added entry for the report; a movable holiday with its date in year.
std::string describe(const Entry& e, int year) {
    std::string date;
    if (e.type == TYPE_TASK) {
        date = "";
    } else if (e.type <= TYPE_BIRTHDAY && e.holiday_code() != 0) {
        const Date d = entry_date_in(e, year);
        date = " (movable; in " + std::to_string(year) + " on " + std::to_string(d.day) + "." +
               std::to_string(d.month) + ".)";
    } else if (e.type == TYPE_HOLIDAY) {
        date = " " + std::to_string(e.day) + "." + std::to_string(e.month) + ".";
    } else {
        date = " " + date_text({e.day, e.month, e.year});
    }
    return cp437_to_utf8(entry_type_names[e.type]) + date + ": " + entry_text_utf8(e);
}

Date today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

// The parsed file, or null after saying why it cannot be taken.
IcalComponent parse_file(const std::string& file) {
    std::vector<uint8_t> bytes;
    FileResult read = read_regular_file(file.c_str(), LARGEST_ICS_FILE, bytes);
    if (!read) {
        std::fprintf(stderr, "velmora-admin: cannot read %s: %s\n", file.c_str(), file_problem(read.error).c_str());
        return nullptr;
    }
    std::string text(bytes.begin(), bytes.end());
    if (text.compare(0, 3, "\xEF\xBB\xBF") == 0) text.erase(0, 3);
    const Problem problem = structure_problem(text);
    if (problem.not_icalendar) {
        std::fprintf(stderr, "velmora-admin: %s is not an iCalendar file: %s\n", file.c_str(), problem.why.c_str());
        return nullptr;
    }
    if (!problem.why.empty()) {
        std::fprintf(stderr, "velmora-admin: %s is broken: %s\n", file.c_str(), problem.why.c_str());
        return nullptr;
    }
    IcalComponent root(icalparser_parse_string(text.c_str()));
    const std::string complaint = root ? libical_complaint(root.get()) : "unreadable";
    if (!complaint.empty()) {
        std::fprintf(stderr, "velmora-admin: %s is broken: %s\n", file.c_str(), complaint.c_str());
        return nullptr;
    }
    return root;
}

int import_into(const std::string& dir, const std::string& file) {
    if (!take_lock(dir)) return 1;
    LoadedDiary loaded;
    if (!load_diary(dir, loaded)) return 1;
    EntryTable& table = *loaded.entries;
    IcalComponent root = parse_file(file);
    if (!root) return 1;
    const Date now = today();
    FileReader reader(now);
    if (!reader.read(root.get())) {
        std::fprintf(stderr, "velmora-admin: %s cannot be imported: %s; nothing was changed\n", file.c_str(),
                     reader.error.c_str());
        return 1;
    }

    Diary diary(table);
    int added = 0, skipped = 0;
    for (Wanted& w : reader.wanted) {
        if (w.merged) continue;
        std::string why = w.refusal.empty() ? diary.refusal(w.entry) : w.refusal;
        if (why.empty() && !diary.add(w.entry)) why = "out of memory";
        if (why.empty()) {
            ++added;
            std::printf("added %s\n", describe(*table.entries[table.entry_count - 1], now.year).c_str());
        } else {
            ++skipped;
            std::printf("skipped %s: %s\n", w.source.c_str(), why.c_str());
        }
    }
    const std::string path = database_path(dir);
    if (added == 0) {
        std::printf("nothing added; %s was left as it was (%d skipped)\n", path.c_str(), skipped);
        return 0;
    }
    for (int i = 0; i < table.entry_count; ++i) table.entries[i]->keep_mark = 1;
    FileResult written = save_diary(loaded, now.day, now.month, now.year);
    if (!written) {
        std::fprintf(stderr, "velmora-admin: cannot write %s: %s; nothing was imported\n", path.c_str(),
                     file_problem(written.error).c_str());
        return 1;
    }
    std::printf("added %d entries to %s, skipped %d\n", added, path.c_str(), skipped);
    return 0;
}

}  // namespace

int import_ics(const std::string& dir, const std::string& file) {
    quiet_libical_errors();
    const int status = import_into(dir, file);
    icaltimezone_free_builtin_timezones();
    return status;
}
