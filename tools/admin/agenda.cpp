/*
 * Prints the diary's entries for a run of days, and the open tasks on request. The options give a
 * first day and a count, which become a list of dates before the diary is loaded. Each date is
 * then matched against the whole table, and the matches are copied, sorted and turned into lines.
 * The table is never changed, which lets one movable holiday show at different dates in different
 * years. The output is gathered in one string and written at the end, so a failed load prints no
 * half agenda.
 */
#include "admin/agenda.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "admin/admin.h"
#include "admin/data_dir.h"
#include "admin/diary.h"
#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "entries/longterm.h"
#include "i18n.h"
#include "platform/cp437.h"

namespace {

struct Date {
    int day, month, year;
};

int usage_error(const std::string& problem) {
    print_error(problem);
    std::fprintf(stderr, "%s\n", fill(tr("usage: {}"), {AGENDA_USAGE}).c_str());
    return 2;
}

// Tests the half-open range from..to without checking it against the length of s, so callers test
// the size first.
bool all_digits(const std::string& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// YYYY-MM-DD, a day the calendar has, in its years 1700..2199.
bool parse_date(const std::string& s, Date& d) {
    if (s.size() != 10 || s[4] != '-' || s[7] != '-') return false;
    if (!all_digits(s, 0, 4) || !all_digits(s, 5, 7) || !all_digits(s, 8, 10)) return false;
    // Fills d before the day is known to exist, so after a false result d may hold a date such as
    // 31.2.; the caller then has to give up.
    d = {std::stoi(s.substr(8, 2)), std::stoi(s.substr(5, 2)), std::stoi(s.substr(0, 4))};
    return is_valid_date(d.day, d.month, d.year) == 1;
}

bool parse_days(const std::string& s, int& n) {
    // Six digits at most keep std::stoi from overflowing. Signs and blanks fail the digit test,
    // and "000" fails the last one.
    if (s.empty() || s.size() > 6 || !all_digits(s, 0, s.size())) return false;
    n = std::stoi(s);
    return n >= 1;
}

// Steps over month and year ends: 30.4.1996 gives 1.5.1996, and 31.12.1996 gives 1.1.1997. It
// knows no last year, so the caller must stop at the calendar's end.
Date next_day(Date d) {
    if (d.day < days_in_month(d.month, d.year)) return {d.day + 1, d.month, d.year};
    if (d.month < 12) return {1, d.month + 1, d.year};
    return {1, 1, d.year + 1};
}

// strnlen stops at the end of the array, so a text that fills the field without a closing zero is
// not read past it.
std::string text_of(const Entry& e) { return cp437_to_utf8(e.text, strnlen(e.text, sizeof e.text)); }

// "Mittwoch, 10. April 1996"
std::string german_date(const Date& d) {
    // Month names are held in code page 437 like the entry texts and need converting for the
    // output. They are indexed by the month number itself, with no shift.
    return std::string(weekday_long_names[day_of_week(d.day, d.month, d.year)]) + ", " + std::to_string(d.day) +
           ". " + cp437_to_utf8(month_names[d.month]) + " " + std::to_string(d.year);
}

std::string short_date(int day, int month, int year) {
    return std::to_string(day) + "." + std::to_string(month) + "." + std::to_string(year);
}

// An entry as the views see it in year: a movable date at its day of that year.
Entry in_year(const Entry& e, int year) {
    // Works on a copy, so that the same table entry can be placed again for another year. An entry
    // without a movable date keeps its own, and the year field stays as stored in both cases.
    Entry copy = e;
    int day, month;
    if (movable_holiday_date(e.holiday_code(), year, day, month)) {
        copy.day = static_cast<uint8_t>(day);
        copy.month = static_cast<uint8_t>(month);
    }
    return copy;
}

bool covers(const Entry& longterm, const Date& d) {
    LongtermSpan span;
    // The span is asked for the month of d, so comparing day numbers is enough. When there is
    // none, the && keeps span from being read unset.
    return longterm_span(longterm, d.month, d.year, span) && span.first_day <= d.day && d.day <= span.last_day;
}

// The entries of a day in the order the day sheet lists its kinds: holidays,
// birthdays, notes of that year, then the long-term entries whose range
// covers the day. Deleted entries and tasks never; dates as the views give
// them, so a rule's date in that year for every entry that has one.
std::vector<Entry> entries_of(const EntryTable& table, const Date& d) {
    std::vector<Entry> found;
    for (int i = 0; i < table.entry_count; ++i) {
        const Entry& entry = *table.entries[i];
        if (!entry.active) continue;
        Entry e = in_year(entry, d.year);
        bool on_day = e.day == d.day && e.month == d.month;
        switch (e.type) {
            case TYPE_HOLIDAY:
            case TYPE_BIRTHDAY:
                // The year is left out on purpose of the match: a birthday of 1950 shows on its
                // day in 1996 too. Notes below must match the year as well.
                if (on_day) found.push_back(e);
                break;
            case TYPE_NOTE:
                if (on_day && e.year == d.year) found.push_back(e);
                break;
            case TYPE_LONGTERM:
                // On its first day it shows as on the day sheet, also when its
                // text gives no range.
                if ((on_day && e.year == d.year) || covers(e, d)) found.push_back(e);
                break;
            default:
                break;
        }
    }
    // Sorts the copies, whose movable dates are already those of the year shown.
    std::sort(found.begin(), found.end(), [](const Entry& a, const Entry& b) { return compare_entries(a, b) < 0; });
    return found;
}

// Takes the difference of the years, which is the exact age because the line shows on the birthday
// itself: 1950 seen in 1996 gives " (46 Jahre)".
std::string age_text(int age) {
    if (age < 0) return "";  // born after the year shown
    if (age == 0) return " (geboren)";
    return age == 1 ? " (1 Jahr)" : " (" + std::to_string(age) + " Jahre)";
}

std::string entry_line(const Entry& e, const Date& d) {
    std::string label = entry_type_names[e.type];
    // Pads or cuts the label to 12, so that with the two leading blanks the texts start in one
    // column.
    label.resize(12, ' ');
    std::string line = "  " + label + text_of(e);
    if (e.type == TYPE_BIRTHDAY) line += age_text(d.year - e.year);
    // Compares the whole date, so the first day of a range gets no note. An entry from 10.4.1996
    // shown on 12.4.1996 ends in " (seit 10.4.1996)".
    if (e.type == TYPE_LONGTERM && !(e.day == d.day && e.month == d.month && e.year == d.year))
        line += " (seit " + short_date(e.day, e.month, e.year) + ")";
    return line + "\n";
}

// The heading is printed for a day without entries too, so the output has one block for each date
// asked for.
std::string day_block(const EntryTable& table, const Date& d) {
    std::string block = german_date(d) + "\n";
    for (const Entry& e : entries_of(table, d)) block += entry_line(e, d);
    return block;
}

// The tasks in the order of the todo list.
std::string todo_block(const EntryTable& table) {
    // Tasks are gathered without looking at their dates, so the list is the same whatever days are
    // shown.
    std::vector<Entry> tasks;
    for (int i = 0; i < table.entry_count; ++i)
        if (table.entries[i]->active && table.entries[i]->type == TYPE_TASK) tasks.push_back(*table.entries[i]);
    std::sort(tasks.begin(), tasks.end(), [](const Entry& a, const Entry& b) { return compare_entries(a, b) < 0; });
    std::string block = "Todo\n";
    for (const Entry& e : tasks) block += "  " + text_of(e) + "\n";
    return block;
}

// The local day, not the UTC one. tm counts months from 0 and years from 1900, hence the
// additions.
Date today() {
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

}  // namespace

int agenda_command(std::vector<std::string> args) {
    CommandDirectory found;
    if (!command_directory(args, leads_with_dir(args), found)) return 2;
    const std::string& dir = found.path;
    // Without options the agenda shows today alone. The options just set these values, so their
    // order is free and the last of a repeated one counts.
    Date from = today();
    int days = 1;
    bool todo = false;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const bool has_value = i + 1 < args.size();
        if (a == "--from") {
            if (!has_value) return usage_error(tr("--from wants a date YYYY-MM-DD"));
            // The ++i moves on to the value, so args[i] in the message is the word that was
            // refused, while a still names the option.
            if (!parse_date(args[++i], from))
                return usage_error(
                    fill(tr("--from: '{}' is not a date YYYY-MM-DD from 1700-01-01 to 2199-12-31"), {args[i]}));
        } else if (a == "--days") {
            if (!has_value) return usage_error(tr("--days wants a number of days"));
            if (!parse_days(args[++i], days)) return usage_error(fill(tr("--days: '{}' is not a number of days (1 or more)"), {args[i]}));
        } else if (a == "--todo") {
            todo = true;
        } else {
            return usage_error(fill(tr("agenda does not know '{}'"), {a}));
        }
    }
    // Starts with the first day, so one day skips the loop. From 2199-12-30, three days give the
    // 30th and the 31st and then fail on 2200. This check also bounds the list, however large a
    // number --days gives.
    std::vector<Date> dates{from};
    while (static_cast<int>(dates.size()) < days) {
        Date next = next_day(dates.back());
        if (next.year > 2199) return usage_error(tr("the days run past 31.12.2199, the calendar's last day"));
        dates.push_back(next);
    }

    LoadedDiary diary;
    const std::string path = dir + "/" + DATABASE_FILE;
    if (LoadResult loaded = load_diary_of(dir, diary); !loaded) {
        print_error(fill(tr("cannot use {}: {}"), {path, load_problem(loaded)}));
        if (loaded.kind == LoadResult::missing)
            print_error(fill(tr("'velmora-admin init {}' creates first data files"), {dir}));
        return 1;
    }

    std::string out;
    for (const Date& d : dates) out += (out.empty() ? "" : "\n") + day_block(*diary.entries, d);
    if (todo) out += "\n" + todo_block(*diary.entries);
    // The flush is part of the check: fwrite may merely fill the buffer, and a full disk or closed
    // pipe would show up only when it is written out.
    if (std::fwrite(out.data(), 1, out.size(), stdout) != out.size() || std::fflush(stdout) != 0) {
        print_error(fill(tr("cannot write the agenda: {}"), {std::strerror(errno)}));
        return 1;
    }
    return 0;
}
