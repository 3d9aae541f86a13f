/*
 * Turns libical components and rules into plain answers: a one-line text, a holiday or birthday
 * category, a name for how often something repeats, and whether a rule is simply once a year.
 * Category and calendar words are compared in capitals, so their case does not matter. The
 * functions keep no state of their own, but walking properties moves the iterator libical holds
 * inside the component.
 */
#include "admin/ics_event.h"

#include <cctype>

#include "i18n.h"

std::string ascii_upper(std::string s) {
    // The cast matters: toupper on a negative char, such as a UTF-8 byte where char is signed, is
    // undefined.
    for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return s;
}

std::string trimmed_text(const std::string& s) {
    const std::size_t first = s.find_first_not_of(" \t");
    if (first == std::string::npos) return {};
    return s.substr(first, s.find_last_not_of(" \t") - first + 1);
}

// Collected before use, since a second walk over the same component would disturb libical's
// iterator. The pointers still belong to c and die with it.
std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind) {
    std::vector<icalproperty*> out;
    for (icalproperty* p = icalcomponent_get_first_property(c, kind); p; p = icalcomponent_get_next_property(c, kind))
        out.push_back(p);
    return out;
}

// The summary, or the first line of the description; on one line.
std::string summary_of(icalcomponent* c) {
    const char* s = icalcomponent_get_summary(c);
    std::string text = s ? s : "";
    // A summary of blanks alone counts as none.
    if (trimmed_text(text).empty()) {
        const char* d = icalcomponent_get_description(c);
        text = d ? d : "";
        text = text.substr(0, text.find('\n'));
    }
    for (char& ch : text)
        if (ch == '\n' || ch == '\r') ch = ' ';
    return trimmed_text(text);
}

bool names_holidays(const std::string& words) {
    const std::string u = ascii_upper(words);
    return u.find("FEIERTAG") != std::string::npos || u.find("HOLIDAY") != std::string::npos;
}

Said said_by_categories(icalcomponent* c) {
    for (icalproperty* p : properties(c, ICAL_CATEGORIES_PROPERTY)) {
        const char* value = icalproperty_get_categories(p);
        std::string list = value ? value : "";
        // An empty list still makes one pass, with an empty word. In "Work, Birthday" the second
        // word starts at 5 and is trimmed before comparing; the first known word decides.
        for (std::size_t pos = 0; pos <= list.size();) {
            std::size_t end = list.find(',', pos);
            if (end == std::string::npos) end = list.size();
            const std::string word = ascii_upper(trimmed_text(list.substr(pos, end - pos)));
            if (word == "FEIERTAG" || word == "FEIERTAGE" || word == "HOLIDAY" || word == "HOLIDAYS")
                return Said::holiday;
            if (word == "GEBURTSTAG" || word == "BIRTHDAY" || word == "BIRTHDAYS") return Said::birthday;
            pos = end + 1;
        }
    }
    return Said::nothing;
}

// "weekly", "daily", ... for the report.
std::string how_often(const std::vector<icalproperty*>& rules) {
    if (rules.size() != 1) return tr("in several ways");
    switch (icalproperty_get_rrule(rules[0]).freq) {
        case ICAL_SECONDLY_RECURRENCE: return tr("every second");
        case ICAL_MINUTELY_RECURRENCE: return tr("every minute");
        case ICAL_HOURLY_RECURRENCE: return tr("hourly");
        case ICAL_DAILY_RECURRENCE: return tr("daily");
        case ICAL_WEEKLY_RECURRENCE: return tr("weekly");
        case ICAL_MONTHLY_RECURRENCE: return tr("monthly");
        case ICAL_YEARLY_RECURRENCE: return tr("yearly");
        default: return tr("in several ways");
    }
}

// libical ends each BY list with this value, so finding it in front means the list is empty.
static bool none(const short* list) { return list[0] == ICAL_RECURRENCE_ARRAY_MAX; }

// Whether rule repeats the start's day and month every year and nothing
// else; day is the day it gives (29 for the last day of February).
bool every_year_on_its_day(const icalrecurrencetype& r, const Date& start, int& day) {
    auto just = [](const short* list, int v) { return list[0] == v && list[1] == ICAL_RECURRENCE_ARRAY_MAX; };
    if (r.freq != ICAL_YEARLY_RECURRENCE || r.interval != 1 || r.count != 0 || !icaltime_is_null_time(r.until))
        return false;
    if (!none(r.by_day) || !none(r.by_year_day) || !none(r.by_week_no) || !none(r.by_set_pos)) return false;
    if (!none(r.by_month) && !just(r.by_month, start.month)) return false;
    day = start.day;
    if (none(r.by_month_day) || just(r.by_month_day, start.day)) return true;
    // BYMONTHDAY=-1 is the month's last day: a start on 28 February 1997 gives day 29.
    if (start.month == 2 && start.day >= 28 && just(r.by_month_day, -1)) {
        day = 29;
        return true;
    }
    return false;
}
