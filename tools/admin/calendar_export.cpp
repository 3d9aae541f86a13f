#include "admin/calendar_export.h"

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <functional>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include <sys/stat.h>
#include <unistd.h>

#include "admin/admin.h"
#include "admin/content_hash.h"
#include "admin/data_dir.h"
#include "admin/ics_diary.h"
#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "i18n.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "settings/settings.h"

// The export writes its iCalendar lines itself: what it writes is a handful
// of fixed properties, and without libical (and the ICU it brings) its
// process stays as small as the rest of velmora-admin's.

namespace {

const char type_letters[] = "FGNLA";

const char CALENDAR_HEAD[] =
    "BEGIN:VCALENDAR\r\n"
    "VERSION:2.0\r\n"
    "PRODID:-//VelMora//velmora-admin export-ics//DE\r\n"
    "CALSCALE:GREGORIAN\r\n"
    "X-WR-CALNAME:VelMora\r\n";
const char CALENDAR_TAIL[] = "END:VCALENDAR\r\n";

Date next_day(const Date& d) { return date_of_day(day_number(d) + 1); }

// Why an entry's date is none VelMora shows.
const char* not_a_date(const Date& d) {
    return d.year < FIRST_YEAR || d.year > LAST_YEAR ? "its year lies outside 1700..2199" : "no such day";
}

std::string date_value(const Date& d) {
    char s[48];
    std::snprintf(s, sizeof s, "%04d%02d%02d", d.year, d.month, d.day);
    return s;
}

// A TEXT value: backslash, semicolon, comma and line breaks escaped.
std::string escaped(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        switch (c) {
            case '\\': out += "\\\\"; break;
            case ';': out += "\\;"; break;
            case ',': out += "\\,"; break;
            case '\n': out += "\\n"; break;
            case '\r': break;
            default: out += c;
        }
    }
    return out;
}

// One component's content lines, each folded after 75 octets (never inside
// a UTF-8 character) and ended by CRLF.
class Component {
public:
    explicit Component(const char* kind) : kind_(kind) { line("BEGIN", kind); }

    void line(std::string_view name, std::string_view value) {
        std::string whole;
        whole.reserve(name.size() + 1 + value.size());
        whole += name;
        whole += ':';
        whole += value;
        std::size_t at = 0, room = 75;
        while (whole.size() - at > room) {
            std::size_t cut = at + room;
            while (cut > at && (static_cast<unsigned char>(whole[cut]) & 0xC0) == 0x80) --cut;
            text_.append(whole, at, cut - at);
            text_ += "\r\n ";
            at = cut;
            room = 74;  // the blank that continues a line counts
        }
        text_.append(whole, at, std::string::npos);
        text_ += "\r\n";
    }

    std::string finish() {
        line("END", kind_);
        return std::move(text_);
    }

private:
    const char* kind_;
    std::string text_;
};

// The same entry gets the same UID in every export: it is made from what
// makes the entry (kind, the date that belongs to it, the text), never from
// a place in the table. A task's place changes as the list is reordered,
// so it is left out; a holiday's year means nothing, except for the event
// of one year of a movable holiday.
class Uids {
public:
    // Entries alike in all that makes their UIDs are numbered, once an
    // entry: the table holds a hash an entry, however many events it has.
    void start(const Entry& e) {
        const bool movable = e.type <= TYPE_BIRTHDAY && e.holiday_code() >= 1 && e.holiday_code() <= 9;
        number_ = ++seen_[fnv1a(key(e, {e.day, e.month, movable ? 0 : e.year}))];
    }

    std::string operator()(const Entry& e, const Date& date) const {
        return hex64(fnv1a(key(e, date))) + (number_ > 1 ? "-" + std::to_string(number_) : "") + "@velmora";
    }

private:
    static std::string key(const Entry& e, const Date& date) {
        const bool movable = e.type <= TYPE_BIRTHDAY && e.holiday_code() >= 1 && e.holiday_code() <= 9;
        std::string key(1, type_letters[e.type]);
        if (movable)
            key += "|rule " + std::to_string(e.holiday_code()) + "|" +
                   std::to_string(e.type == TYPE_BIRTHDAY ? e.year : 0) + "|" + std::to_string(date.year);
        else if (e.type == TYPE_HOLIDAY || e.type == TYPE_TASK)
            key += "|" + std::to_string(date.day) + "." + std::to_string(date.month);
        else
            key += "|" + date_text(date);
        key += "|";
        key += e.text;
        return key;
    }

    std::map<uint64_t, int> seen_;
    int number_ = 0;
};

// Components go to the sink one by one as they are made, each as its
// iCalendar text; false from the sink stops the export.
using ComponentSink = std::function<bool(std::string_view)>;

class Exporter {
public:
    Exporter(const ExportOptions& options, ComponentSink sink) : options_(options), sink_(std::move(sink)) {
        const std::time_t now = std::time(nullptr);
        std::tm utc{};
        gmtime_r(&now, &utc);
        char s[96];
        std::snprintf(s, sizeof s, "%04d%02d%02dT%02d%02d%02dZ", utc.tm_year + 1900, utc.tm_mon + 1, utc.tm_mday,
                      utc.tm_hour, utc.tm_min, utc.tm_sec);
        stamp_ = s;
    }

    void add(const Entry& e) {
        if (stopped_) return;
        if (e.type == TYPE_HOLIDAY && !options_.holidays) return;
        ++entries;
        uids_.start(e);
        switch (e.type) {
            case TYPE_HOLIDAY:
            case TYPE_BIRTHDAY: add_yearly(e); break;
            case TYPE_NOTE: add_note(e); break;
            case TYPE_LONGTERM: add_longterm(e); break;
            case TYPE_TASK: add_task(e); break;
            default: break;
        }
    }

    // Whether the sink refused a component.
    bool stopped() const { return stopped_; }

    int entries = 0, events = 0, tasks = 0;
    std::vector<std::string> left_out;

private:
    void leave_out(const Entry& e, const std::string& date, const std::string& why) {
        left_out.push_back(std::string(entry_type_names[e.type]) + " " + date + " \"" + entry_text_utf8(e) + "\": " +
                           why);
    }

    // The properties every component of an entry carries.
    Component component(const char* kind, const Entry& e, const Date& date) {
        Component c(kind);
        c.line("UID", uids_(e, date));
        c.line("DTSTAMP", stamp_);
        c.line("SUMMARY", escaped(entry_text_utf8(e)));
        c.line("CATEGORIES", escaped(cp437_to_utf8(entry_type_names[e.type])));
        return c;
    }

    // An all-day event from first through last, with its rule if any, or
    // on the one-day dates of others too.
    void event(const Entry& e, const Date& first, const Date& last, const char* rule = nullptr,
               const std::vector<Date>& others = {}) {
        Component c = component("VEVENT", e, first);
        c.line("DTSTART;VALUE=DATE", date_value(first));
        c.line("DTEND;VALUE=DATE", date_value(next_day(last)));
        c.line("TRANSP", "TRANSPARENT");
        if (rule) c.line("RRULE", rule);
        for (const Date& d : others) c.line("RDATE;VALUE=DATE", date_value(d));
        if (emit(c.finish())) ++events;
    }

    // Handed on at once, so that no text of the whole calendar is held.
    bool emit(const std::string& text) {
        if (stopped_) return false;
        if (!sink_(text)) stopped_ = true;
        return !stopped_;
    }

    void add_yearly(const Entry& e) {
        const int code = e.holiday_code();
        // Holidays recur in every year VelMora shows; birthdays from the
        // year of birth.
        const bool birthday = e.type == TYPE_BIRTHDAY;
        const int from = birthday ? e.year : FIRST_YEAR;
        const Date first = entry_date_in(e, from);
        if (birthday && (e.year < FIRST_YEAR || e.year > LAST_YEAR)) {
            leave_out(e, date_text({e.day, e.month, e.year}), "its year lies outside 1700..2199");
            return;
        }
        if (code >= 1 && code <= 9) {
            // A movable holiday falls on a date of its own every year: one
            // event a year, which every calendar understands, for the years
            // asked for.
            const int first_year = std::max(from, options_.first_year), last_year = options_.last_year;
            if (first_year > last_year) {
                leave_out(e, date_text({e.day, e.month, e.year}),
                          "it falls in none of the years exported (" + std::to_string(options_.first_year) + "-" +
                              std::to_string(options_.last_year) + ")");
                return;
            }
            if (options_.movable_as_series) {
                // A CalDAV object holds one series per UID: the first
                // year's date and the others as RDATEs, which calendar
                // apps expand and the import takes back as the coded
                // holiday (a series on one rule's dates).
                std::vector<Date> others;
                for (int year = first_year + 1; year <= last_year; ++year) others.push_back(entry_date_in(e, year));
                const Date d = entry_date_in(e, first_year);
                event(e, d, d, nullptr, others);
                return;
            }
            for (int year = first_year; year <= last_year && !stopped_; ++year) {
                const Date d = entry_date_in(e, year);
                event(e, d, d);
            }
            return;
        }
        if (e.month == 2 && e.day == 29) {
            // Holidays on 29 February come in leap years only, as the
            // sheets show them; birthdays fall on the last day of February
            // in the other years.
            if (birthday) {
                const Date last_of_february{days_in_month(2, from), 2, from};
                event(e, last_of_february, last_of_february, "FREQ=YEARLY;BYMONTHDAY=-1;BYMONTH=2");
            } else {
                const Date first_leap{29, 2, 1704};
                event(e, first_leap, first_leap, "FREQ=YEARLY");
            }
            return;
        }
        if (!is_diary_date(first)) {
            leave_out(e, std::to_string(e.day) + "." + std::to_string(e.month) + ".", "no such day");
            return;
        }
        event(e, first, first, "FREQ=YEARLY");
    }

    void add_note(const Entry& e) {
        const Date d = entry_date_in(e, e.year);
        if (!is_diary_date(d)) {
            leave_out(e, date_text(d), not_a_date(d));
            return;
        }
        event(e, d, d);
    }

    void add_longterm(const Entry& e) {
        const Date d = entry_date_in(e, e.year);
        if (!is_diary_date(d)) {
            leave_out(e, date_text(d), not_a_date(d));
            return;
        }
        DayRange range;
        // Without a usable end date the entry stands on its first day only.
        if (!longterm_days(e, range)) range.first = range.last = day_number(d);
        event(e, d, date_of_day(range.last));
    }

    void add_task(const Entry& e) {
        // A task's year is its place in the todo list: the list order is
        // the order of the tasks in the file, and of its date only the day
        // and month the task was entered on are known.
        Component c = component("VTODO", e, {e.day, e.month, 0});
        c.line("STATUS", "NEEDS-ACTION");
        c.line("X-VELMORA-TASK-DAY", std::to_string(e.day) + "." + std::to_string(e.month));
        if (emit(c.finish())) ++tasks;
    }

    ExportOptions options_;
    ComponentSink sink_;
    bool stopped_ = false;
    std::string stamp_;
    Uids uids_;
};

bool named_like_a_data_file(const std::string& path) {
    const std::size_t slash = path.rfind('/');
    const std::string name = slash == std::string::npos ? path : path.substr(slash + 1);
    return name == DATABASE_FILE || name == SETTINGS_FILE;
}

// Whether file is one of the data files of dir, or of any diary (a slip of
// the hand that would write the calendar over one).
bool is_data_file(const std::string& dir, const char* file) {
    if (named_like_a_data_file(file)) return true;
    if (char* real = realpath(file, nullptr)) {
        const bool data = named_like_a_data_file(real);
        std::free(real);
        if (data) return true;
    }
    struct stat target {};
    if (stat(file, &target) != 0) return false;
    for (const char* name : {DATABASE_FILE, SETTINGS_FILE}) {
        struct stat data {};
        const std::string path = dir + "/" + name;
        if (stat(path.c_str(), &data) == 0 && data.st_dev == target.st_dev && data.st_ino == target.st_ino) return true;
    }
    return false;
}

// The calendar's bytes on their way to a descriptor, in pieces of a size
// that keeps the writes few.
class Output {
public:
    void start(int fd) {
        fd_ = fd;
        error_ = 0;
        buffer_.clear();
    }

    bool put(std::string_view text) {
        if (error_ != 0) return false;
        buffer_ += text;
        return buffer_.size() < PIECE || flush();
    }

    bool flush() {
        if (error_ != 0) return false;
        if (FileResult written = write_all(fd_, buffer_.data(), buffer_.size()); !written) error_ = written.error;
        buffer_.clear();
        return error_ == 0;
    }

    int error() const { return error_; }

private:
    static constexpr std::size_t PIECE = 16 * 1024;
    int fd_ = -1;
    int error_ = 0;
    std::string buffer_;
};

// Writes the calendar of entries to fd through out, which the exporter's
// sink feeds; 0 or the errno that stopped it.
int write_calendar(int fd, const std::vector<Entry>& entries, Exporter& exporter, Output& out) {
    out.start(fd);
    out.put(CALENDAR_HEAD);
    for (const Entry& e : entries) exporter.add(e);
    if (exporter.stopped()) return out.error();
    out.put(CALENDAR_TAIL);
    out.flush();
    return out.error();
}

bool parse_year(const std::string& text, int& year) {
    if (text.size() != 4 || text.find_first_not_of("0123456789") != std::string::npos) return false;
    year = std::stoi(text);
    return year >= FIRST_YEAR && year <= LAST_YEAR;
}

}  // namespace

bool parse_years(const std::string& text, ExportOptions& options) {
    const std::size_t dash = text.find('-');
    if (dash == std::string::npos) return false;
    int from = 0, to = 0;
    if (!parse_year(text.substr(0, dash), from) || !parse_year(text.substr(dash + 1), to) || from > to) return false;
    options.first_year = from;
    options.last_year = to;
    return true;
}

namespace {

int export_usage(const std::string& why) {
    print_error(why);
    std::fprintf(stderr, "%s\n", fill(tr("usage: {}"), {EXPORT_USAGE}).c_str());
    return 2;
}

}  // namespace

ExportOptions standard_export_options(int this_year) {
    ExportOptions o;
    o.first_year = std::clamp(this_year - 1, FIRST_YEAR, LAST_YEAR);
    o.last_year = std::clamp(this_year + 10, FIRST_YEAR, LAST_YEAR);
    return o;
}

int export_ics_command(std::vector<std::string> args) {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    ExportOptions options = standard_export_options(local.tm_year + 1900);
    std::vector<std::string> names;
    for (std::size_t i = 0; i < args.size(); ++i) {
        if (args[i] == "--no-holidays") {
            options.holidays = false;
        } else if (args[i] == "--years") {
            if (i + 1 == args.size() || !parse_years(args[i + 1], options))
                return export_usage(fill(tr("--years takes FROM-TO, two years of {}..{} with FROM not after TO"),
                                         {std::to_string(FIRST_YEAR), std::to_string(LAST_YEAR)}));
            ++i;
        } else if (args[i].size() > 1 && args[i][0] == '-' && args[i] != "-") {
            return export_usage(fill(tr("export-ics has no option {}"), {args[i]}));
        } else {
            names.push_back(args[i]);
        }
    }
    if (names.size() > 2) return export_usage(tr("export-ics takes at most a DIR and a FILE"));
    // A single word is the DIR when it names a directory (a FILE never
    // does); without one, the directory velmora itself would take.
    struct stat st {};
    if (names.size() == 1 && stat(names[0].c_str(), &st) == 0 && S_ISDIR(st.st_mode)) return export_ics(names[0], nullptr, options);
    if (names.size() == 2) return export_ics(names[0], names[1].c_str(), options);
    CommandDirectory dir;
    if (!default_data_directory(dir)) return 2;
    return export_ics(dir.path, names.empty() ? nullptr : names[0].c_str(), options);
}

int export_ics(const std::string& dir, const char* file, const ExportOptions& options) {
    if (file != nullptr && std::strcmp(file, "-") == 0) file = nullptr;  // standard output, as usual
    LoadedDiary diary;
    if (!load_diary(dir, diary)) return 1;
    if (file != nullptr && is_data_file(dir, file)) {
        print_error(fill(tr("{} is a data file of VelMora; the calendar goes to a file of its own"), {file}));
        return 1;
    }

    // The table itself stays as loaded: the export sorts copies.
    std::vector<Entry> entries;
    const EntryTable& table = *diary.entries;
    for (int i = 0; i < table.entry_count; ++i) {
        const Entry& e = *table.entries[i];
        if (e.active && e.type >= TYPE_HOLIDAY && e.type <= TYPE_TASK) entries.push_back(e);
    }
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Entry& a, const Entry& b) { return compare_entries(a, b) < 0; });

    Output out;
    Exporter exporter(options, [&out](std::string_view component) { return out.put(component); });
    const int error = file == nullptr ? write_calendar(STDOUT_FILENO, entries, exporter, out)
                                      : write_file_atomically_with(file, [&](int fd) {
                                            return write_calendar(fd, entries, exporter, out);
                                        }).error;

    for (const std::string& why : exporter.left_out)
        print_error(fill(tr("left out {}"), {why}));
    if (const std::size_t kept = diary.file.kept_record_count(); kept > 0)
        print_error(fill(kept == 1 ? tr("left out {} record that VelMora keeps in the file but does not show")
                                   : tr("left out {} records that VelMora keeps in the file but does not show"),
                         {std::to_string(kept)}));

    if (error != 0) {
        if (file == nullptr)
            print_error(fill(tr("cannot write the calendar to standard output: {}"), {file_problem(error)}));
        else
            print_error(fill(tr("cannot write {}: {}"), {file, file_problem(error)}));
        return 1;
    }
    if (file == nullptr) return 0;
    std::printf("%s\n", fill(tr("wrote {} entries as {} events and {} tasks to {}"),
                             {std::to_string(exporter.entries - static_cast<int>(exporter.left_out.size())),
                              std::to_string(exporter.events), std::to_string(exporter.tasks), file})
                            .c_str());
    if (options.holidays)
        std::printf("%s\n", fill(tr("movable holidays went out for the years {} to {}"),
                                 {std::to_string(options.first_year), std::to_string(options.last_year)})
                                .c_str());
    else
        std::printf("%s\n", tr("holidays were left out"));
    return 0;
}

std::string entry_calendar_text(const Entry& e, const ExportOptions& window, std::string& why) {
    ExportOptions options = window;
    options.holidays = true;
    options.movable_as_series = true;
    std::string text = CALENDAR_HEAD;
    Exporter exporter(options, [&text](std::string_view component) {
        text += component;
        return true;
    });
    exporter.add(e);
    if (!exporter.left_out.empty()) {
        why = exporter.left_out.front();
        return {};
    }
    return text + CALENDAR_TAIL;
}
