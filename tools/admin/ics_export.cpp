#include "admin/ics_export.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include <sys/stat.h>

#include "admin/admin.h"
#include "i18n.h"
#include "admin/ical_handle.h"
#include "admin/ics_diary.h"
#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "settings/settings.h"

namespace {

const char type_letters[] = "FGNLA";

icaltimetype ical_date(const Date& d) {
    icaltimetype t = icaltime_null_date();
    t.year = d.year;
    t.month = d.month;
    t.day = d.day;
    t.is_date = 1;
    return t;
}

Date next_day(const Date& d) { return date_of_day(day_number(d) + 1); }

// Why an entry's date is none VelMora shows.
const char* not_a_date(const Date& d) {
    return d.year < FIRST_YEAR || d.year > LAST_YEAR ? "its year lies outside 1700..2199" : "no such day";
}

std::string hex64(uint64_t v) {
    char s[17];
    std::snprintf(s, sizeof s, "%016llx", static_cast<unsigned long long>(v));
    return s;
}

uint64_t fnv1a(const std::string& bytes) {
    uint64_t h = 0xcbf29ce484222325ULL;
    for (unsigned char c : bytes) {
        h ^= c;
        h *= 0x100000001b3ULL;
    }
    return h;
}

// The same entry gets the same UID in every export: it is made from what
// makes the entry (kind, the date that belongs to it, the text), never from
// a place in the table. A task's place changes as the list is reordered,
// so it is left out; a holiday's year means nothing, except for the event
// of one year of a movable holiday.
class Uids {
public:
    std::string operator()(const Entry& e, const Date& date) {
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
        const int n = ++seen_[key];
        return hex64(fnv1a(key)) + (n > 1 ? "-" + std::to_string(n) : "") + "@velmora";
    }

private:
    std::map<std::string, int> seen_;
};

class Exporter {
public:
    Exporter() : calendar_(icalcomponent_new(ICAL_VCALENDAR_COMPONENT)) {
        icalcomponent* c = calendar_.get();
        icalcomponent_add_property(c, icalproperty_new_version("2.0"));
        icalcomponent_add_property(c, icalproperty_new_prodid("-//VelMora//velmora-admin export-ics//DE"));
        icalcomponent_add_property(c, icalproperty_new_calscale("GREGORIAN"));
        add_x(c, "X-WR-CALNAME", "VelMora");
        stamp_ = icaltime_from_timet_with_zone(std::time(nullptr), 0, icaltimezone_get_utc_timezone());
    }

    void add(const Entry& e) {
        ++entries;
        switch (e.type) {
            case TYPE_HOLIDAY:
            case TYPE_BIRTHDAY: add_yearly(e); break;
            case TYPE_NOTE: add_note(e); break;
            case TYPE_LONGTERM: add_longterm(e); break;
            case TYPE_TASK: add_task(e); break;
            default: break;
        }
    }

    std::string text() const {
        IcalString s(icalcomponent_as_ical_string_r(calendar_.get()));
        return s ? std::string(s.get()) : std::string();
    }

    int entries = 0, events = 0, tasks = 0;
    std::vector<std::string> left_out;

private:
    static void add_x(icalcomponent* c, const char* name, const std::string& value) {
        icalproperty* p = icalproperty_new_x(value.c_str());
        icalproperty_set_x_name(p, name);
        icalcomponent_add_property(c, p);
    }

    void leave_out(const Entry& e, const std::string& date, const char* why) {
        left_out.push_back(std::string(entry_type_names[e.type]) + " " + date + " \"" + entry_text_utf8(e) +
                           "\": " + why);
    }

    // The properties every component of an entry carries.
    icalcomponent* component(icalcomponent_kind kind, const Entry& e, const Date& date) {
        icalcomponent* c = icalcomponent_new(kind);
        icalcomponent_add_property(c, icalproperty_new_uid(uids_(e, date).c_str()));
        icalcomponent_add_property(c, icalproperty_new_dtstamp(stamp_));
        icalcomponent_add_property(c, icalproperty_new_summary(entry_text_utf8(e).c_str()));
        icalcomponent_add_property(c, icalproperty_new_categories(cp437_to_utf8(entry_type_names[e.type]).c_str()));
        icalcomponent_add_component(calendar_.get(), c);
        return c;
    }

    // An all-day event from first through last.
    icalcomponent* event(const Entry& e, const Date& first, const Date& last) {
        icalcomponent* c = component(ICAL_VEVENT_COMPONENT, e, first);
        icalcomponent_add_property(c, icalproperty_new_dtstart(ical_date(first)));
        icalcomponent_add_property(c, icalproperty_new_dtend(ical_date(next_day(last))));
        icalcomponent_add_property(c, icalproperty_new_transp(ICAL_TRANSP_TRANSPARENT));
        ++events;
        return c;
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
            // event a year, which every calendar understands.
            for (int year = from; year <= LAST_YEAR; ++year) {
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
                icalcomponent* c = event(e, last_of_february, last_of_february);
                icalcomponent_add_property(
                    c, icalproperty_new_rrule(icalrecurrencetype_from_string("FREQ=YEARLY;BYMONTH=2;BYMONTHDAY=-1")));
            } else {
                const Date first_leap{29, 2, 1704};
                icalcomponent* c = event(e, first_leap, first_leap);
                icalcomponent_add_property(c, icalproperty_new_rrule(icalrecurrencetype_from_string("FREQ=YEARLY")));
            }
            return;
        }
        if (!is_diary_date(first)) {
            leave_out(e, std::to_string(e.day) + "." + std::to_string(e.month) + ".", "no such day");
            return;
        }
        icalcomponent* c = event(e, first, first);
        icalcomponent_add_property(c, icalproperty_new_rrule(icalrecurrencetype_from_string("FREQ=YEARLY")));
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
        // the order of the tasks in the file, and of its date only the
        // day and month the task was entered on are known.
        icalcomponent* c = component(ICAL_VTODO_COMPONENT, e, {e.day, e.month, 0});
        icalcomponent_add_property(c, icalproperty_new_status(ICAL_STATUS_NEEDSACTION));
        add_x(c, "X-VELMORA-TASK-DAY", std::to_string(e.day) + "." + std::to_string(e.month));
        ++tasks;
    }

    IcalComponent calendar_;
    icaltimetype stamp_{};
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

bool write_standard_output(const std::string& text) {
    if (std::fwrite(text.data(), 1, text.size(), stdout) != text.size()) return false;
    return std::fflush(stdout) == 0;
}

}  // namespace

int export_ics(const std::string& dir, const char* file) {
    quiet_libical_errors();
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

    std::string text;
    Exporter exporter;
    for (const Entry& e : entries) exporter.add(e);
    text = exporter.text();
    for (const std::string& why : exporter.left_out) print_error(fill(tr("left out {}"), {why}));
    if (const std::size_t kept = diary.file.kept_record_count(); kept > 0)
        print_error(fill(kept == 1 ? tr("left out {} record that VelMora keeps in the file but does not show")
                                   : tr("left out {} records that VelMora keeps in the file but does not show"),
                         {std::to_string(kept)}));

    if (file == nullptr) {
        if (!write_standard_output(text)) {
            print_error(tr("cannot write the calendar to standard output"));
            return 1;
        }
        return 0;
    }
    FileResult written = write_file_atomically(file, text.data(), text.size());
    if (!written) {
        print_error(fill(tr("cannot write {}: {}"), {file, file_problem(written.error)}));
        return 1;
    }
    std::printf("%s\n", fill(tr("wrote {} entries as {} events and {} tasks to {}"),
                             {std::to_string(exporter.entries - static_cast<int>(exporter.left_out.size())),
                              std::to_string(exporter.events), std::to_string(exporter.tasks), file})
                            .c_str());
    return 0;
}

std::string entry_calendar_object(const Entry& e, const std::string& uid, std::string& why) {
    quiet_libical_errors();
    Exporter exporter;
    exporter.add(e);
    if (!exporter.left_out.empty()) {
        why = exporter.left_out.front();
        return {};
    }
    IcalComponent calendar(icalparser_parse_string(exporter.text().c_str()));
    if (!calendar) {
        why = "libical could not write it";
        return {};
    }
    for (icalcomponent* c = icalcomponent_get_first_component(calendar.get(), ICAL_ANY_COMPONENT); c;
         c = icalcomponent_get_next_component(calendar.get(), ICAL_ANY_COMPONENT))
        icalcomponent_set_uid(c, uid.c_str());
    IcalString s(icalcomponent_as_ical_string_r(calendar.get()));
    return s ? std::string(s.get()) : std::string();
}
