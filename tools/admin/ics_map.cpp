#include "admin/ics_map.h"

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <map>
#include <set>

#include "admin/ics_entries.h"
#include "admin/ics_event.h"
#include "admin/ics_zones.h"
#include "calendar/dates.h"
#include "entries/entry_table.h"
#include "i18n.h"

namespace {

// What following the repetitions of one file may cost: libical's steps, and
// the time they take (a rule may never match, and libical then searches the
// centuries for one).
constexpr long EXPANSION_STEPS = 2000000;
constexpr int EXPANSION_SECONDS = 5;

// A series waiting for its changed occurrences, which may come later in
// the file.
struct Series {
    std::string uid, text, source;
    std::size_t part = 0;
    When start;
    int extra_days = 0;
    bool limited = true;      // every rule ends (or was cut at --until)
    bool beyond = false;      // repetitions outside 1700..2199 were left
    bool too_many = false;
    bool cut_at_until = false;  // an endless rule was followed to --until
    std::string endless_why;  // set: endless and not followed
    std::vector<When> dates;
    std::set<int> excluded_days;
};

// A changed or cancelled occurrence of a series.
struct Change {
    std::string uid, source;
    std::size_t part = 0;
    When original;
    bool cancelled = false;
    std::size_t entry = SIZE_MAX;  // the entry it asks for on its new day, if any
};

class Mapper {
public:
    Mapper(const IcsLayout& layout, const ImportOptions& options, const Date& today)
        : layout_(layout), options_(options), today_(today),
          deadline_(std::chrono::steady_clock::now() + std::chrono::seconds(EXPANSION_SECONDS)) {}

    FileRequest run() {
        // The zones first: an event may name a zone the file defines after it.
        for (const IcsPart& part : layout_.parts) {
            if (part.kind != "VTIMEZONE") continue;
            IcalComponent zone = parse_part(part.text);
            if (!zone) continue;
            drop_unreadable(zone.get());
            std::string why;
            if (!zones_.add(std::move(zone), why)) {
                out_.refusal = why;
                return std::move(out_);
            }
        }
        for (const IcsPart& part : layout_.parts) {
            ++part_;
            if (part.kind == "VTIMEZONE") continue;
            IcalComponent c = parse_part(part.text);
            if (!c || icalcomponent_isa(c.get()) == ICAL_NO_COMPONENT) {
                skip(fill(tr("the {} of line {}"), {part.kind, std::to_string(part.line)}), tr("cannot be read"));
                continue;
            }
            switch (icalcomponent_isa(c.get())) {
                case ICAL_VEVENT_COMPONENT: read_event(c.get(), part); break;
                case ICAL_VTODO_COMPONENT: read_task(c.get()); break;
                default: skip(fill(tr("a {}"), {part.kind}), tr("neither an event nor a task"));
            }
        }
        finish_series();
        merge_holiday_series();
        std::stable_sort(out_.wanted.begin(), out_.wanted.end(),
                         [](const Wanted& a, const Wanted& b) { return a.part < b.part; });
        return std::move(out_);
    }

private:
    Wanted& want(const std::string& source) {
        Wanted w;
        w.source = source;
        return add(std::move(w));
    }

    // Every entry asked for carries the component it came from, for the
    // report's order.
    Wanted& add(Wanted w) {
        w.part = part_;
        out_.wanted.push_back(std::move(w));
        return out_.wanted.back();
    }

    void skip(const std::string& source, const std::string& why) { want(source).refusal = why; }
    void warn(const std::string& line) { out_.warnings.push_back(line); }

    // The holiday or birthday the file's words make of a yearly event.
    bool lands_as_holiday(Said said, int calendar, const Date& start) const {
        if (options_.as == LandAs::holidays) return true;
        if (options_.as == LandAs::birthdays) return false;
        if (said == Said::holiday) return true;
        if (said == Said::birthday) return false;
        if (calendar_says_holidays(calendar)) return true;
        // A holiday carries the first year the diary shows: an event from
        // then on is one (29 February first comes in 1704).
        return start.year == FIRST_YEAR || (start.day == 29 && start.month == 2 && start.year == 1704);
    }

    bool calendar_says_holidays(int calendar) const {
        return calendar >= 0 && calendar < static_cast<int>(layout_.calendar_names.size()) &&
               names_holidays(layout_.calendar_names[calendar]);
    }

    bool to_local(const icaltimetype& t, icalproperty* p, When& w, std::string& why, const std::string& source,
                  int last_year = LAST_YEAR) {
        std::string warning;
        const bool ok = zones_.local(t, p, w, why, warning, last_year);
        if (!warning.empty() && warned_zones_.insert(warning).second)
            warn(fill(tr("warning: {}: {}"), {source, warning}));
        return ok;
    }

    // A note or long-term entry for one occurrence from first (with its
    // time) through the day last.
    std::size_t dated_entry(const std::string& source, const std::string& text, const When& first, const Date& last) {
        Wanted& w = want(source);
        w.refusal = dated_entry_of(text, first.date, first.timed ? first.minute : -1, last, w.entry);
        return out_.wanted.size() - 1;
    }

    // A Wanted for a holiday or birthday on date every year, or a movable
    // holiday by its rule (code 1..9).
    static Wanted yearly(const std::string& source, const std::string& text, const Date& date, int code,
                         bool holiday) {
        Wanted w;
        w.source = source;
        w.holiday = holiday || code != 0;
        w.entry = yearly_entry(text, date, code, holiday);
        return w;
    }

    static std::string uid_of(icalcomponent* c) {
        const char* uid = icalcomponent_get_uid(c);
        return uid ? uid : "";
    }

    // An event's text, its start and the last day it covers, as the diary
    // counts them.
    struct Occasion {
        std::string text, source;
        icalproperty* start_property = nullptr;
        icaltimetype start_time{};
        When start;
        Date last;
        int extra_days = 0;
    };

    // Reads the times of c into o, saying what was left out of it; false
    // after skipping an event without a usable start or end.
    bool read_times(icalcomponent* c, const std::vector<icalproperty*>& rules, Occasion& o) {
        o.text = summary_of(c);
        o.source = fill(tr("\"{}\""), {o.text});
        const std::vector<std::string> dropped = drop_unreadable(c);
        const bool alarm = icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT) != nullptr;
        o.start_property = icalcomponent_get_first_property(c, ICAL_DTSTART_PROPERTY);
        std::string why;
        bool started = false;
        if (o.start_property) {
            o.start_time = icalcomponent_get_dtstart(c);
            // A series may begin before the diary's first year: its start is
            // read as in 1700 and keeps its own year.
            icaltimetype probe = o.start_time;
            const bool early = !rules.empty() && probe.year < FIRST_YEAR && probe.year > 0;
            if (early) probe.year = FIRST_YEAR;
            started = to_local(probe, o.start_property, o.start, why, o.source);
            if (started && early) o.start.date.year = o.start_time.year;
            if (started) o.source = fill(tr("\"{}\" of {}"), {o.text, date_text(o.start.date)});
        }
        for (const std::string& d : dropped)
            warn(fill(tr("warning: {}: left out a property that cannot be read ({})"), {o.source, d}));
        if (alarm) warn(fill(tr("warning: {}: its reminder (VALARM) is not kept; VelMora has no alarms"), {o.source}));
        if (!o.start_property) {
            skip(o.source, dropped.empty() ? tr("has no start date") : tr("has no usable start date"));
            return false;
        }
        if (!started) {
            skip(o.source, fill(tr("DTSTART {}"), {why}));
            return false;
        }
        // The last day it covers: an all-day end is the day after; a timed
        // event counts as lasting several days from 24 hours on.
        o.last = o.start.date;
        const icaltimetype end_time = icalcomponent_get_dtend(c);
        if (!icaltime_is_null_time(end_time) && o.start.date.year >= FIRST_YEAR) {
            When end;
            icalproperty* end_property = icalcomponent_get_first_property(c, ICAL_DTEND_PROPERTY);
            if (!to_local(end_time, end_property ? end_property : o.start_property, end, why, o.source,
                          LAST_YEAR + 1)) {
                skip(o.source, fill(tr("its end {}"), {why}));
                return false;
            }
            const long long length = end.seconds - o.start.seconds;
            if (o.start.timed ? length >= 24 * 3600 : length > 0)
                o.last = date_of_day(static_cast<int>((end.seconds - 1) / 86400));
            if (o.last.year > LAST_YEAR) {
                skip(o.source, tr("it lasts beyond the year 2199"));
                return false;
            }
        }
        o.extra_days = o.start.date.year >= FIRST_YEAR ? day_number(o.last) - day_number(o.start.date) : 0;
        return true;
    }

    // A changed or cancelled occurrence: kept until its series is known.
    void read_change(icalcomponent* c, icalproperty* rid, const Occasion& o, bool cancelled) {
        Change change;
        change.part = part_;
        change.uid = uid_of(c);
        change.source = o.source;
        change.cancelled = cancelled;
        std::string why;
        if (!to_local(icalproperty_get_recurrenceid(rid), rid, change.original, why, o.source, LAST_YEAR + 1)) {
            skip(o.source, fill(tr("a changed occurrence of a day the diary cannot show: {}"), {why}));
            return;
        }
        // The occurrence on its new day and time, as an event of its own.
        if (!cancelled && !o.text.empty()) change.entry = dated_entry(o.source, o.text, o.start, o.last);
        changes_.push_back(change);
    }

    // An event that happens once: a note or long-term entry, or with --as
    // a holiday or birthday of its day.
    void land_once(const Occasion& o, bool holiday_words) {
        if (o.start.date.year < FIRST_YEAR) {
            skip(o.source, fill(tr("DTSTART {}"), {tr("lies outside the years 1700..2199")}));
            return;
        }
        const bool one_day = !o.start.timed && o.extra_days == 0;
        if (one_day && options_.as == LandAs::holidays) {
            single_yearly_.push_back(out_.wanted.size());
            add(yearly(o.source, o.text, o.start.date, movable_code_on(o.start.date), true));
        } else if (one_day && options_.as == LandAs::birthdays) {
            single_yearly_.push_back(out_.wanted.size());
            add(yearly(o.source, o.text, o.start.date, 0, false));
        } else {
            const std::size_t at = dated_entry(o.source, o.text, o.start, o.last);
            out_.wanted[at].holiday = one_day && holiday_words && options_.as == LandAs::guess;
            if (one_day && options_.as == LandAs::guess) one_days_[o.text].push_back(at);
        }
    }

    // A series on one day and month every year as a holiday or birthday;
    // false when the rule is not of that kind.
    bool land_yearly(const std::vector<icalproperty*>& rules, const Occasion& o, Said said, int calendar) {
        int day = 0;
        if (rules.size() != 1 || o.extra_days != 0 || options_.as == LandAs::notes ||
            !every_year_on_its_day(icalproperty_get_rrule(rules[0]), o.start.date, day))
            return false;
        const Date date{day, o.start.date.month, o.start.date.year};
        const bool holiday = lands_as_holiday(said, calendar, date);
        if (!holiday && o.start.date.year < FIRST_YEAR)
            skip(o.source, fill(tr("a birthday of {}: the diary shows no age before 1700"),
                                {std::to_string(o.start.date.year)}));
        else
            add(yearly(o.source, o.text, date, 0, holiday));
        return true;
    }

    void read_event(icalcomponent* c, const IcsPart& part) {
        const std::vector<icalproperty*> rules = properties(c, ICAL_RRULE_PROPERTY);
        Occasion o;
        if (!read_times(c, rules, o)) return;
        const bool cancelled = icalcomponent_get_status(c) == ICAL_STATUS_CANCELLED;
        if (icalproperty* rid = icalcomponent_get_first_property(c, ICAL_RECURRENCEID_PROPERTY)) {
            read_change(c, rid, o, cancelled);
            return;
        }
        if (cancelled) {
            skip(o.source, tr("cancelled"));
            return;
        }
        if (o.text.empty()) {
            skip(o.source, tr("has no text"));
            return;
        }
        const std::vector<icalproperty*> rdates = properties(c, ICAL_RDATE_PROPERTY);
        const Said said = said_by_categories(c);
        if (rules.empty() && rdates.empty()) {
            land_once(o, said == Said::holiday || calendar_says_holidays(part.calendar));
            return;
        }
        if (rdates.empty() && land_yearly(rules, o, said, part.calendar)) return;
        read_series(c, o, rules, rdates);
    }

    // Adds the days one rule gives to s; false after skipping the event
    // for a rule that cannot be followed.
    bool follow_rule(icalproperty* p, const Occasion& o, int start_code, Series& s) {
        icalrecurrencetype r = icalproperty_get_rrule(p);
        // A start in a zone libical does not know stays floating, and libical
        // would compare its wall clock with a UTC end as if both were UTC.
        if (!icaltime_is_null_time(r.until) && icaltime_is_utc(r.until) && !o.start_time.is_date &&
            !icaltime_is_utc(o.start_time) && o.start_time.zone == nullptr)
            r.until = zones_.wall_clock(r.until, o.start_property);
        if (r.freq == ICAL_SECONDLY_RECURRENCE || r.freq == ICAL_MINUTELY_RECURRENCE ||
            r.freq == ICAL_HOURLY_RECURRENCE) {
            skip(o.source, fill(tr("repeats {}; VelMora keeps days, not hours"), {how_often({p})}));
            return false;
        }
        if (rule_matches_no_day(r)) {
            skip(o.source, tr("its repetition rule matches no day"));
            return false;
        }
        const bool limited = r.count != 0 || !icaltime_is_null_time(r.until);
        if (!limited && !options_.until_given) s.limited = false;
        if (!limited && options_.until_given) s.cut_at_until = true;
        IcalRecurIterator it(icalrecur_iterator_new(r, o.start_time));
        if (!it) {
            skip(o.source, tr("its repetition rule cannot be followed"));
            return false;
        }
        std::string why;
        for (;;) {
            if (--steps_left_ < 0 || std::chrono::steady_clock::now() > deadline_) {
                skip(o.source, fill(tr("its repetitions cannot be followed within the import's limits ({} steps, "
                                       "{} seconds)"),
                                    {std::to_string(EXPANSION_STEPS), std::to_string(EXPANSION_SECONDS)}));
                return false;
            }
            const icaltimetype t = icalrecur_iterator_next(it.get());
            if (icaltime_is_null_time(t)) return true;
            if (t.year > LAST_YEAR + 1) {
                s.beyond = s.beyond || limited;
                return true;
            }
            if (t.year < FIRST_YEAR) continue;
            When w;
            if (!to_local(t, o.start_property, w, why, o.source, LAST_YEAR + 1)) continue;
            if (w.date.year > LAST_YEAR) {
                s.beyond = s.beyond || limited;
                return true;
            }
            if (!limited && options_.until_given && day_number(w.date) > day_number(options_.until)) return true;
            s.dates.push_back(w);
            // An endless repetition without --until only counts as a
            // movable holiday.
            if (!limited && !options_.until_given && (start_code == 0 || movable_code_on(w.date) != start_code))
                return true;
            if (s.dates.size() > static_cast<std::size_t>(MAX_ENTRIES)) {
                s.too_many = true;
                return true;
            }
        }
    }

    // Follows the repetitions of an event through the years VelMora shows
    // (an endless one to --until); what they come to is decided once the
    // changed occurrences of the whole file are known.
    void read_series(icalcomponent* c, const Occasion& o, const std::vector<icalproperty*>& rules,
                     const std::vector<icalproperty*>& rdates) {
        Series s;
        s.part = part_;
        s.uid = uid_of(c);
        s.text = o.text;
        s.source = o.source;
        s.start = o.start;
        s.extra_days = o.extra_days;
        if (o.start.date.year >= FIRST_YEAR) s.dates.push_back(o.start);
        const int start_code = o.start.date.year >= FIRST_YEAR ? movable_code_on(o.start.date) : 0;
        for (icalproperty* p : rules)
            if (!follow_rule(p, o, start_code, s)) {
                skipped_series_.emplace(s.uid, s.source);
                return;
            }
        std::string why;
        for (icalproperty* p : rdates) {
            const icaldatetimeperiodtype v = icalproperty_get_rdate(p);
            const icaltimetype t = icaltime_is_null_time(v.time) ? v.period.start : v.time;
            When w;
            if (!to_local(t, p, w, why, o.source)) {
                s.beyond = true;
                continue;
            }
            s.dates.push_back(w);
        }
        // Up to --until means none after it, the start not either.
        if (s.cut_at_until)
            std::erase_if(s.dates, [&](const When& w) { return day_number(w.date) > day_number(options_.until); });
        for (icalproperty* p : properties(c, ICAL_EXDATE_PROPERTY)) {
            When w;
            if (to_local(icalproperty_get_exdate(p), p, w, why, o.source, LAST_YEAR + 1))
                s.excluded_days.insert(day_number(w.date));
        }
        if (!s.limited) {
            const bool yearly = rules.size() == 1 && icalproperty_get_rrule(rules[0]).freq == ICAL_YEARLY_RECURRENCE;
            s.endless_why = yearly ? std::string(tr("repeats yearly, but on neither one day and month nor a movable "
                                                    "holiday"))
                                   : fill(tr("repeats {} without end"), {how_often(rules)});
        }
        series_.push_back(std::move(s));
    }

    // Each series without its changed and cancelled occurrences, as the
    // entries the diary can hold.
    void finish_series() {
        std::map<std::string, std::vector<const Change*>> changed;
        for (const Change& ch : changes_) changed[ch.uid].push_back(&ch);
        std::set<const Change*> matched;
        for (Series& s : series_) {
            if (auto it = changed.find(s.uid); it != changed.end() && !s.uid.empty())
                for (const Change* ch : it->second) {
                    const auto hit = std::find_if(s.dates.begin(), s.dates.end(), [&](const When& w) {
                        return w.seconds == ch->original.seconds ||
                               (!w.timed || !ch->original.timed ? w.date == ch->original.date : false);
                    });
                    if (hit != s.dates.end()) s.dates.erase(hit);
                    matched.insert(ch);
                }
            part_ = s.part;
            if (!finish(s) && !s.uid.empty()) skipped_series_.emplace(s.uid, s.source);
        }
        for (const Change& ch : changes_) {
            // The changed days of a series that is left are left with it.
            if (auto it = skipped_series_.find(ch.uid); it != skipped_series_.end() && !ch.uid.empty()) {
                if (ch.entry != SIZE_MAX)
                    out_.wanted[ch.entry].refusal =
                        fill(tr("a changed occurrence of {}, which is skipped"), {it->second});
                continue;
            }
            // A change whose series is not in the file stands on its own; a
            // cancelled one is said.
            part_ = ch.part;
            if (ch.cancelled && !matched.count(&ch)) skip(ch.source, tr("cancelled"));
        }
    }

    // The entries a series comes to; false when it is skipped whole.
    bool finish(Series& s) {
        std::vector<When> kept;
        std::sort(s.dates.begin(), s.dates.end(), [](const When& a, const When& b) { return a.seconds < b.seconds; });
        for (const When& w : s.dates)
            if (!s.excluded_days.count(day_number(w.date)) && (kept.empty() || kept.back().seconds != w.seconds))
                kept.push_back(w);
        if (kept.empty()) {
            skip(s.source, s.cut_at_until ? tr("none of its days comes before the day --until gives")
                                          : tr("none of its repetitions falls on a day the diary shows"));
            return false;
        }
        const int code = kept.size() >= 2 && s.extra_days == 0 ? movable_code_on(kept[0].date) : 0;
        bool one_rule = code != 0;
        for (const When& w : kept) one_rule = one_rule && movable_code_on(w.date) == code;
        if (one_rule && options_.as != LandAs::notes) {
            add(yearly(s.source, s.text, kept[0].date, code, true));
            return true;
        }
        if (!s.endless_why.empty()) {
            skip(s.source, fill(tr("{}; VelMora repeats only holidays and birthdays, once a year (--until "
                                   "YYYY-MM-DD takes its days up to that date)"),
                                {s.endless_why}));
            return false;
        }
        if (s.too_many || kept.size() > static_cast<std::size_t>(MAX_ENTRIES)) {
            skip(s.source, tr("repeats more often than the diary has room for"));
            return false;
        }
        // What VelMora cannot show is said, not passed over.
        if (s.beyond)
            skip(fill(tr("the repetitions of {} after 31.12.2199"), {s.source}),
                 tr("VelMora shows the years 1700..2199 only"));
        // Consecutive days, each a whole day, are one event over all of
        // them (the form some calendars give a multi-day event).
        bool run_of_days = !s.start.timed && s.extra_days == 0 && kept.size() >= 2;
        for (std::size_t i = 1; run_of_days && i < kept.size(); ++i)
            run_of_days = day_number(kept[i].date) == day_number(kept[i - 1].date) + 1;
        if (run_of_days) {
            dated_entry(s.source, s.text, kept.front(), kept.back().date);
            return true;
        }
        for (const When& w : kept) {
            const Date end = date_of_day(day_number(w.date) + s.extra_days);
            const std::string source = fill(tr("\"{}\" of {}"), {s.text, date_text(w.date)});
            if (end.year > LAST_YEAR) {
                skip(source, tr("it lasts beyond the year 2199"));
                continue;
            }
            const std::size_t at = dated_entry(source, s.text, w, end);
            if (!w.timed && s.extra_days == 0 && options_.as == LandAs::guess) one_days_[s.text].push_back(at);
        }
        return true;
    }

    // The one-day events of one text that fall on one day and month (said
    // to be holidays, or landing as holidays or birthdays), or on one
    // movable holiday in consecutive years, make one yearly entry; the
    // others stay as they are.
    void merge_holiday_series() {
        // Landing as holidays or birthdays, each one-day event is already a
        // yearly entry: those of one text and date are one.
        std::map<std::string, std::size_t> first_of;
        for (std::size_t i : single_yearly_) {
            Wanted& w = out_.wanted[i];
            const Entry& e = w.entry;
            const std::string key = std::string(e.text) + "|" + std::to_string(e.type) + "|" +
                                    std::to_string(e.holiday_code()) + "|" + std::to_string(e.day) + "." +
                                    std::to_string(e.month);
            auto [at, fresh] = first_of.emplace(key, i);
            if (!fresh) {
                w.merged = true;
                Entry& first = out_.wanted[at->second].entry;
                if (first.type == TYPE_BIRTHDAY && e.year < first.year) first.year = e.year;
            }
        }
        for (const auto& [text, indices] : one_days_) {
            if (indices.size() < 2) continue;
            std::set<int> years;
            bool said = true;
            const Entry& first = out_.wanted[indices[0]].entry;
            const Date first_date{first.day, first.month, first.year};
            const int code = movable_code_on(first_date);
            bool fixed = true, movable = code != 0;
            for (std::size_t i : indices) {
                const Wanted& w = out_.wanted[i];
                const Date d{w.entry.day, w.entry.month, w.entry.year};
                years.insert(d.year);
                said = said && w.holiday;
                fixed = fixed && d.day == first_date.day && d.month == first_date.month;
                movable = movable && movable_code_on(d) == code;
            }
            if (years.size() < indices.size()) continue;
            const bool consecutive = *years.rbegin() - *years.begin() + 1 == static_cast<int>(years.size());
            if (!(said && (fixed || movable)) && !(movable && consecutive)) continue;
            const std::string source = fill(tr("\"{}\" in {} years"), {text, std::to_string(years.size())});
            Wanted merged = yearly(source, text, first_date, movable ? code : 0, true);
            merged.part = out_.wanted[indices[0]].part;
            out_.wanted[indices[0]] = merged;
            for (std::size_t k = 1; k < indices.size(); ++k) out_.wanted[indices[k]].merged = true;
        }
    }

    // The day and month of X-VELMORA-TASK-DAY ("7.5"), which an exported
    // task carries; false when there is none to take.
    static bool task_day(icalcomponent* c, int& day, int& month) {
        for (icalproperty* p : properties(c, ICAL_X_PROPERTY)) {
            const char* name = icalproperty_get_x_name(p);
            if (!name || ascii_upper(name) != "X-VELMORA-TASK-DAY") continue;
            const char* value = icalproperty_get_x(p);
            if (value && std::sscanf(value, "%d.%d", &day, &month) == 2 && real_calendar_date(2000, month, day))
                return true;
        }
        return false;
    }

    void read_task(icalcomponent* c) {
        const std::string text = summary_of(c);
        const std::string source = fill(tr("task \"{}\""), {text});
        for (const std::string& d : drop_unreadable(c))
            warn(fill(tr("warning: {}: left out a property that cannot be read ({})"), {source, d}));
        if (icalcomponent_get_first_component(c, ICAL_VALARM_COMPONENT))
            warn(fill(tr("warning: {}: its reminder (VALARM) is not kept; VelMora has no alarms"), {source}));
        const icalproperty_status status = icalcomponent_get_status(c);
        icalproperty* percent = icalcomponent_get_first_property(c, ICAL_PERCENTCOMPLETE_PROPERTY);
        if (status == ICAL_STATUS_COMPLETED || icalcomponent_get_first_property(c, ICAL_COMPLETED_PROPERTY) ||
            (percent && icalproperty_get_percentcomplete(percent) >= 100)) {
            skip(source, tr("done"));
            return;
        }
        if (status == ICAL_STATUS_CANCELLED) {
            skip(source, tr("cancelled"));
            return;
        }
        if (text.empty()) {
            skip(source, tr("has no text"));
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

    const IcsLayout& layout_;
    const ImportOptions& options_;
    Date today_;
    Zones zones_;
    FileRequest out_;
    std::vector<Series> series_;
    std::vector<Change> changes_;
    // The series left whole, by UID, with their names for the report.
    std::map<std::string, std::string> skipped_series_;
    std::set<std::string> warned_zones_;
    // The single one-day events by text, and those already made yearly.
    std::map<std::string, std::vector<std::size_t>> one_days_;
    std::vector<std::size_t> single_yearly_;
    long steps_left_ = EXPANSION_STEPS;
    std::size_t part_ = 0;  // the component being read
    std::chrono::steady_clock::time_point deadline_;
};

}  // namespace

FileRequest map_calendar(const IcsLayout& layout, const ImportOptions& options, const Date& today) {
    return Mapper(layout, options, today).run();
}
