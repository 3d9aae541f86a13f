/*
 * Adds one entry to a diary from the command line. The words after "add" become a date, a kind and
 * a text, and the text is turned into the bytes the entry will hold and checked against its field.
 * Then the order matters: take the lock, load the diary, set the coded holidays to the wanted
 * year, check for room and overlap, add the record and save the whole diary. The new entry exists
 * only in memory until save_diary, so a refusal before that leaves the diary file as it was. Wrong
 * words end in status 2, a diary or settings that refuse the entry in status 1.
 */
#include "admin/add.h"

#include <cstdio>
#include <cstring>
#include <ctime>

#include "admin/admin.h"
#include "admin/data_dir.h"
#include "admin/diary.h"
#include "calendar/dates.h"
#include "entries/holiday_dates.h"
#include "entries/new_entry_rules.h"
#include "i18n.h"
#include "platform/cp437.h"
#include "settings/settings.h"

namespace {

struct Kind {
    const char* option;
    int type;
};
// Maps each option to the entry type it creates. The usage line and the messages in add_command
// spell the options out on their own, so a new row needs those changed too.
const Kind kinds[] = {
    {"--holiday", TYPE_HOLIDAY}, {"--birthday", TYPE_BIRTHDAY}, {"--note", TYPE_NOTE},
    {"--longterm", TYPE_LONGTERM}, {"--task", TYPE_TASK},
};

int usage_error(const std::string& problem) {
    print_error(problem);
    std::fprintf(stderr, "%s\n", fill(tr("usage: {}"), {ADD_USAGE}).c_str());
    return 2;
}

int refused(const std::string& why) {
    print_error(why);
    return 1;
}

// Checks the half-open range from..to and does not test it against the length of s. An empty range
// passes, so callers must check the lengths first.
bool digits(const std::string& s, std::size_t from, std::size_t to) {
    for (std::size_t i = from; i < to; ++i)
        if (s[i] < '0' || s[i] > '9') return false;
    return true;
}

// YYYY-MM-DD of a day the calendar has (1700..2199).
bool parse_date(const std::string& s, int& day, int& month, int& year) {
    // The length test comes first because the tests after it index up to s[9]. With digits in
    // every number field, std::stoi below can neither throw nor overflow: "1996-04-10" gives 1996,
    // 4 and 10.
    if (s.size() != 10 || s[4] != '-' || s[7] != '-' || !digits(s, 0, 4) || !digits(s, 5, 7) || !digits(s, 8, 10))
        return false;
    year = std::stoi(s.substr(0, 4));
    month = std::stoi(s.substr(5, 2));
    day = std::stoi(s.substr(8, 2));
    return is_valid_date(day, month, year) == 1;
}

// TT.MM as the long-term field takes it: one or two digits each.
bool end_date_form(const std::string& s) {
    std::size_t dot = s.find('.');
    // Without a dot, find gives npos, which fails dot <= 2 before the length is computed from it.
    // "12.4" passes, while ".4", "12." and "1.2.96" fail. This tests the form alone: "99.99"
    // passes too and is left to longterm_text_problem.
    return dot >= 1 && dot <= 2 && s.size() - dot - 1 >= 1 && s.size() - dot - 1 <= 2 && digits(s, 0, dot) &&
           digits(s, dot + 1, s.size());
}

}  // namespace

int add_command(std::vector<std::string> args) {
    CommandDirectory dir;
    // The loop below accepts no bare word, so a leading directory has to be gone from args by
    // then.
    if (!command_directory(args, leads_with_dir(args), dir)) return 2;
    std::string date_word, text;
    const Kind* kind = nullptr;
    std::string end_word;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& a = args[i];
        const Kind* k = nullptr;
        for (const Kind& candidate : kinds)
            if (a == candidate.option) k = &candidate;
        if (a == "--date") {
            if (i + 1 >= args.size()) return usage_error(tr("--date wants a date YYYY-MM-DD"));
            // Takes the next word whatever it looks like. When --date is given twice the last one
            // counts, whereas a second kind is refused.
            date_word = args[++i];
        } else if (k) {
            if (kind) return usage_error(tr("add takes one entry: one of --note, --longterm, --birthday, --holiday, --task"));
            kind = k;
            if (k->type == TYPE_LONGTERM) {
                // Two words must follow: with three words in args and i = 0, 2 >= 3 is false and
                // both can be read.
                if (i + 2 >= args.size()) return usage_error(tr("--longterm wants the last day TT.MM and a text"));
                end_word = args[++i];
            } else if (i + 1 >= args.size()) {
                return usage_error(fill(tr("{} wants a text"), {a}));
            }
            // The text is taken unseen, so "--note --task" adds a note that reads "--task".
            text = args[++i];
        } else {
            return usage_error(fill(tr("add does not know '{}'"), {a}));
        }
    }
    // Checked after the loop, so that --date and the kind may come in either order.
    if (date_word.empty()) return usage_error(tr("add wants the day of the entry: --date YYYY-MM-DD"));
    if (!kind) return usage_error(tr("add wants the kind and text: --note, --longterm, --birthday, --holiday or --task"));
    int day = 0, month = 0, year = 0;
    if (!parse_date(date_word, day, month, year))
        return usage_error(
            fill(tr("--date: '{}' is not a date YYYY-MM-DD from 1700-01-01 to 2199-12-31"), {date_word}));

    // The text as the field would hold it: code page 437, no control codes,
    // no trailing blanks, at most the field's width.
    std::string field = text;
    if (kind->type == TYPE_LONGTERM) {
        if (!end_date_form(end_word))
            return usage_error(fill(tr("--longterm: '{}' is not a last day TT.MM"), {end_word}));
        // The last day is stored inside the text: "12.4" and "Urlaub" become "bis 12.4 Urlaub".
        // The prefix uses up field width, and it keeps the entry from being blank when the text is
        // empty.
        field = "bis " + end_word + (text.empty() ? "" : " " + text);
    }
    std::string cp437 = utf8_to_cp437(field, 0);
    // An empty result from a text that was not empty means the conversion failed. An empty text
    // passes here and is caught by is_blank below.
    if (cp437.empty() && !field.empty())
        return usage_error(fill(tr("'{}' has characters VelMora cannot show (code page 437)"), {field}));
    // The bytes must be read as unsigned: as signed char, an umlaut such as 132 would be negative
    // and count as a control code.
    for (unsigned char c : cp437)
        if (c < 32 && c != 21) return usage_error(tr("the text may not hold control characters"));
    while (!cp437.empty() && cp437.back() == ' ') cp437.pop_back();
    // Measured after conversion, where one byte is one character: "ü" takes two bytes in UTF-8 but
    // one here. Trailing blanks are already gone and do not count.
    const int width = field_width(kind->type);
    if (static_cast<int>(cp437.size()) > width)
        return usage_error(fill(tr("'{}' is longer than the {} characters of the field"), {field, std::to_string(width)}));
    if (is_blank(cp437.c_str())) return usage_error(tr("the text is empty; nothing was added"));

    say_directory(dir);
    // These two kinds depend on an option, so the settings are loaded just for them and an
    // unreadable settings file refuses the entry.
    if (kind->type == TYPE_HOLIDAY || kind->type == TYPE_BIRTHDAY) {
        const std::string path = dir.path + "/" + SETTINGS_FILE;
        SettingsBlock block{};
        if (LoadResult loaded = load_settings_from(path.c_str(), block); !loaded)
            return refused(fill(tr("cannot use {}: {}"), {path, load_problem(loaded)}));
        if (!block.opt_fixed_editable)
            return refused(tr("holidays and birthdays are added only while the option \"Feiertage und Geburtstage "
                              "editierbar\" is on (velmora-admin settings opt_fixed_editable=1)"));
    }
    // Must come before the load: otherwise VelMora could save between our reading and our writing,
    // and one of the two changes would be lost. take_lock has already printed the reason.
    if (!take_lock(dir.path)) return 1;
    LoadedDiary diary;
    if (LoadResult loaded = load_diary_of(dir.path, diary); !loaded) {
        print_error(fill(tr("cannot use {}: {}"), {diary.path(), load_problem(loaded)}));
        if (loaded.kind == LoadResult::missing)
            print_error(fill(tr("'velmora-admin init {}' creates first data files"), {dir.path}));
        return 1;
    }
    // A reference into diary, so what is changed through table is what save_diary writes.
    EntryTable& table = *diary.entries;
    // The sheet of that day, its coded holidays at their dates of the year.
    holiday_dates_in(table, year);
    const bool todo = kind->type == TYPE_TASK;
    switch (room_for_entry(table, sheet_entry_count(table, todo, day, month, year))) {
        case EntryRoom::sheet_full:
            return refused(todo ? fill(tr("the todo list is full: it lists {} tasks"), {std::to_string(MAX_SHEET_LINES)})
                                : fill(tr("the sheet of {} is full: it lists {} entries"),
                                       {date_word, std::to_string(MAX_SHEET_LINES)}));
        case EntryRoom::table_full:
            return refused(fill(tr("the diary is full: it holds {} entries"), {std::to_string(MAX_ENTRIES)}));
        case EntryRoom::nearly_full:
            std::printf("%s\n", fill(tr("the diary is nearly full: {} of {} entries"),
                                     {std::to_string(table.entry_count), std::to_string(MAX_ENTRIES)})
                                    .c_str());
            break;
        case EntryRoom::free:
            break;
    }
    if (kind->type == TYPE_LONGTERM) {
        // Needs the loaded table to find overlaps. A bad last day is a wrong value and gives
        // status 2, an overlap depends on the diary's contents and gives 1.
        switch (longterm_text_problem(table, -1, cp437.c_str(), day, month, year)) {
            case LongtermProblem::wrong_date:
                return usage_error(fill(tr("--longterm: {} is no last day for a range from {} (a day of {}, after "
                                           "the first)"),
                                        {end_word, date_word, std::to_string(year)}));
            case LongtermProblem::overlap:
                return refused(fill(tr("the range from {} to {} shares a day with another long-term entry"),
                                    {date_word, end_word}));
            case LongtermProblem::none:
                break;
        }
    }

    Entry e = new_entry_record(kind->type, day, month, year, cp437.c_str());
    Entry* added = add_entry(table, e);
    if (!added) return refused(tr("out of memory"));
    // Everything the file held goes back, with the new entry.
    for (int i = 0; i < table.entry_count; ++i) table.entries[i]->keep_mark = 1;
    // The save is given today's local date, not the entry's. tm counts months from 0 and years
    // from 1900, so April 1996 arrives as 3 and 96.
    std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    if (FileResult saved = save_diary(diary, local.tm_mday, local.tm_mon + 1, local.tm_year + 1900); !saved) {
        // Here the new file is already in place and just the directory sync failed. The message
        // must not say that nothing was added, or the user would run the command again and add the
        // entry twice.
        if (saved.in_place) return refused(unsynced_directory(diary.path(), saved));
        return refused(fill(tr("cannot write {}: {}; nothing was added"), {diary.path(), error_text(saved.error)}));
    }
    // Shows the text converted back from the stored bytes, so trimmed blanks and the "bis" prefix
    // appear as saved.
    std::printf("%s\n", fill(tr("added {} \"{}\" on {} to {}"),
                             {cp437_to_utf8(entry_type_names[kind->type]), cp437_to_utf8(cp437), date_word,
                              diary.path()})
                            .c_str());
    return 0;
}
