#include "admin/ics_diary.h"

#include <cstdio>
#include <cstring>
#include <new>
#include <vector>

#include "admin/admin.h"
#include "i18n.h"
#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "entries/database.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "entries/longterm.h"

namespace {

int leap_days_through(int year) { return year / 4 - year / 100 + year / 400; }

int days_before_year(int year) {
    return 365 * (year - FIRST_YEAR) + leap_days_through(year - 1) - leap_days_through(FIRST_YEAR - 1);
}

// The letter that a letter and a combining accent make together; 0 when
// Latin-1 has none.
char32_t composed(char32_t base, char32_t accent) {
    struct Row {
        char32_t base;
        char32_t grave, acute, circumflex, tilde, diaeresis;
    };
    static constexpr Row rows[] = {
        {U'A', 0xC0, 0xC1, 0xC2, 0xC3, 0xC4},
        {U'E', 0xC8, 0xC9, 0xCA, 0, 0xCB},
        {U'I', 0xCC, 0xCD, 0xCE, 0, 0xCF},
        {U'O', 0xD2, 0xD3, 0xD4, 0xD5, 0xD6},
        {U'U', 0xD9, 0xDA, 0xDB, 0, 0xDC},
        {U'Y', 0, 0xDD, 0, 0, 0},
        {U'N', 0, 0, 0, 0xD1, 0},
    };
    const bool lower = base >= U'a' && base <= U'z';
    const char32_t upper = lower ? base - 0x20 : base;
    char32_t c = 0;
    if (accent == 0x030A && upper == U'A') c = 0xC5;
    if (accent == 0x0327 && upper == U'C') c = 0xC7;
    for (const Row& r : rows) {
        if (r.base != upper) continue;
        switch (accent) {
            case 0x0300: c = r.grave; break;
            case 0x0301: c = r.acute; break;
            case 0x0302: c = r.circumflex; break;
            case 0x0303: c = r.tilde; break;
            case 0x0308: c = r.diaeresis; break;
            default: break;
        }
    }
    if (c == 0) return lower && base == U'y' && accent == 0x0308 ? 0xFF : 0;
    return lower ? c + 0x20 : c;
}

bool is_combining_accent(char32_t c) { return c >= 0x0300 && c <= 0x036F; }

// The CP437 byte a character of an imported text becomes.
char cp437_for(char32_t c) {
    if (c == U'\t' || c == U'\n' || c == U'\r') return ' ';
    if (c < 0x20 || (c >= 0x7F && c < 0xA0)) return '?';
    // Typographic quotes and dashes have plain look-alikes.
    if (c == 0x2018 || c == 0x2019 || c == 0x201A) return '\'';
    if (c == 0x201C || c == 0x201D || c == 0x201E) return '"';
    if (c == 0x2013 || c == 0x2014) return '-';
    const int b = cp437_from_unicode(c);
    return b > 0 ? static_cast<char>(b) : '?';
}

}  // namespace

bool is_diary_date(const Date& d) {
    return d.year >= FIRST_YEAR && d.year <= LAST_YEAR && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
           d.day <= days_in_month(d.month, d.year);
}

int day_number(const Date& d) {
    int n = days_before_year(d.year) + d.day - 1;
    for (int m = 1; m < d.month; ++m) n += days_in_month(m, d.year);
    return n;
}

Date date_of_day(int number) {
    Date d{1, 1, FIRST_YEAR + number / 366};
    while (days_before_year(d.year + 1) <= number) ++d.year;
    int rest = number - days_before_year(d.year);
    while (rest >= days_in_month(d.month, d.year)) rest -= days_in_month(d.month++, d.year);
    d.day = rest + 1;
    return d;
}

std::string date_text(const Date& d) {
    return std::to_string(d.day) + "." + std::to_string(d.month) + "." + std::to_string(d.year);
}

Date entry_date_in(const Entry& e, int year) {
    Date d{e.day, e.month, year};
    movable_holiday_date(e.holiday_code(), year, d.day, d.month);
    return d;
}

bool longterm_days(const Entry& e, DayRange& range) {
    const Date start = entry_date_in(e, e.year);
    if (!is_diary_date(start)) return false;
    const LongtermEnd end = longterm_end_date(e.text);
    if (!end.found || end.month < 1 || end.month > 12 || end.day < 1) return false;
    // The next end date after the start: in the same year, or the next.
    const bool crossing = end.month < start.month || (end.month == start.month && end.day < start.day);
    Date last{end.day, end.month, start.year + (crossing ? 1 : 0)};
    range.first = day_number(start);
    if (last.year > LAST_YEAR) {
        range.last = day_number({31, 12, LAST_YEAR});
        return true;
    }
    // A day the month does not have: the views stop at its last day.
    const int length = days_in_month(last.month, last.year);
    if (last.day > length) last.day = length;
    range.last = day_number(last);
    return true;
}

std::string database_path(const std::string& dir) { return dir + "/" + DATABASE_FILE; }

// The same words as velmora-admin's other commands, in the user's language.
std::string file_problem(int error) { return error_text(error); }

bool load_diary(const std::string& dir, LoadedDiary& diary) {
    const std::string path = database_path(dir);
    LoadResult loaded;
    try {
        loaded = load_diary_of(dir, diary);
    } catch (const std::bad_alloc&) {
        loaded = LoadResult::out_of_memory();
    }
    switch (loaded.kind) {
        case LoadResult::loaded: return true;
        case LoadResult::missing:
            print_error(fill(tr("{} does not exist; 'velmora-admin init {}' creates a first one"), {path, dir}));
            break;
        case LoadResult::unreadable:
            print_error(fill(tr("cannot read {}: {}"), {path, file_problem(loaded.error)}));
            break;
        case LoadResult::damaged:
            print_error(fill(tr("{} is damaged ({})"), {path, cp437_to_utf8(loaded.reason)}));
            break;
        case LoadResult::no_memory: print_error(tr("out of memory")); break;
    }
    return false;
}

std::string entry_text_utf8(const Entry& e) { return cp437_to_utf8(e.text, std::strlen(e.text)); }

std::string entry_text_cp437(const std::string& utf8, std::size_t width) {
    std::vector<char32_t> chars;
    const auto* raw = reinterpret_cast<const unsigned char*>(utf8.data());
    for (std::size_t i = 0; i < utf8.size();) {
        char32_t c = U'?';
        const int len = utf8_decode(raw, utf8.size(), i, c);
        i += len > 0 ? static_cast<std::size_t>(len) : 1;
        if (is_combining_accent(c) && !chars.empty()) {
            if (char32_t both = composed(chars.back(), c); both != 0 && cp437_from_unicode(both) > 0) {
                chars.back() = both;
                continue;
            }
        }
        chars.push_back(c);
    }
    std::string out;
    for (char32_t c : chars) out += cp437_for(c);
    const std::size_t first = out.find_first_not_of(' ');
    if (first == std::string::npos) return {};
    out.erase(0, first);
    if (out.size() > width) out.resize(width);
    out.erase(out.find_last_not_of(' ') + 1);
    return out;
}
