#include "admin/ics_entries.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "i18n.h"
#include "entries/longterm.h"

namespace {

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

// Gives e the text of a long-term entry from first through last, the
// end date in front; or says why VelMora cannot keep that range.
std::string longterm_text(Entry& e, const std::string& text, const Date& first, const Date& last) {
    // Typed texts must name an end date of the start year's calendar.
    if (last.month == 2 && last.day == 29 && days_in_month(2, first.year) != 29)
        return tr("ends on 29 February, which a long-term entry that starts in a common year cannot");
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
        return fill(tr("lasts {} days; a long-term entry ends before the same day of the next year"),
                    {std::to_string(day_number(last) - day_number(first) + 1)});
    return {};
}

}  // namespace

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

std::string dated_entry_of(const std::string& text, const Date& first, int minute, const Date& last, Entry& e) {
    e.active = 1;
    e.day = static_cast<uint8_t>(first.day);
    e.month = static_cast<uint8_t>(first.month);
    e.year = static_cast<int16_t>(first.year);
    if (last == first) {
        e.type = TYPE_NOTE;
        if (minute >= 0) {
            const std::string time = two_digits(minute / 60) + ":" + two_digits(minute % 60) + " ";
            set_text(e, time + entry_text_cp437(text, NOTE_WIDTH - time.size()));
        } else {
            set_text(e, entry_text_cp437(text, NOTE_WIDTH));
        }
        return {};
    }
    e.type = TYPE_LONGTERM;
    return longterm_text(e, text, first, last);
}

Entry yearly_entry(const std::string& text, const Date& date, int code, bool holiday) {
    Entry e{};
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
    return e;
}
