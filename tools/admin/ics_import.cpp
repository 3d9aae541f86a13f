/*
 * Imports in two phases. Under a time limit it reads the file, checks its layout and maps it to
 * the entries it asks for; then, with the alarm off, it takes the lock, loads the diary, adds what
 * the diary accepts and saves the table once. Report lines gather in memory and are printed only
 * when it is known whether the entries were stored, so a failed write does not list entries as
 * added.
 */
#include "admin/ics_import.h"

#include <csignal>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <unistd.h>

#include "admin/admin.h"
#include "admin/ical_handle.h"
#include "admin/ics_diary.h"
#include "admin/ics_map.h"
#include "admin/ics_merge.h"
#include "admin/ics_parse.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "i18n.h"
#include "platform/files.h"

namespace {

// 64 MiB, or 67108864 bytes.
constexpr std::size_t LARGEST_ICS_FILE = 64u << 20;
// However a file is made, reading it ends after this; the diary is only
// locked and written after it.
constexpr unsigned READING_SECONDS = 30;

// What the watchdog says; made before it is armed, written by the handler.
std::string watchdog_words;

// Keeps to write and _exit, which a signal handler may call; building the message or using stdio
// here could deadlock or corrupt memory the interrupted code was changing.
extern "C" void reading_took_too_long(int) {
    const ssize_t ignored = write(STDERR_FILENO, watchdog_words.data(), watchdog_words.size());
    (void)ignored;
    _exit(1);
}

void say_error(const std::string& line) { std::fprintf(stderr, "velmora-admin: %s\n", line.c_str()); }

// The local date; tm_mon counts from 0 and tm_year from 1900.
Date today() {
    const std::time_t now = std::time(nullptr);
    std::tm local{};
    localtime_r(&now, &local);
    return {local.tm_mday, local.tm_mon + 1, local.tm_year + 1900};
}

bool parse_day(const std::string& s, Date& d) {
    int y = 0, m = 0, day = 0;
    char tail = 0;
    // The final %c catches leftovers: "1997-05-07" converts three fields, while "2024-5-123" also
    // has ten characters but converts a fourth, the '3', and is refused.
    if (s.size() != 10 || std::sscanf(s.c_str(), "%4d-%2d-%2d%c", &y, &m, &day, &tail) != 3) return false;
    d = {day, m, y};
    return is_diary_date(d);
}

// The words after FILE; false after saying what is wrong.
bool read_options(const std::vector<std::string>& words, ImportOptions& options) {
    for (std::size_t i = 0; i < words.size(); ++i) {
        const std::string& w = words[i];
        const bool has_value = i + 1 < words.size();
        // As the last word an option has no value and falls through to the "needs a value" branch.
        // Otherwise the next word is consumed whatever it looks like, and a repeated option
        // overwrites the earlier one.
        if (w == "--until" && has_value) {
            if (!parse_day(words[++i], options.until)) {
                say_error(fill(tr("--until takes a day YYYY-MM-DD from 1700-01-01 to 2199-12-31, not '{}'"),
                               {words[i]}));
                return false;
            }
            options.until_given = true;
        } else if (w == "--as" && has_value) {
            const std::string& kind = words[++i];
            if (kind == "holidays") options.as = LandAs::holidays;
            else if (kind == "birthdays") options.as = LandAs::birthdays;
            else if (kind == "notes") options.as = LandAs::notes;
            else {
                say_error(fill(tr("--as takes holidays, birthdays or notes, not '{}'"), {kind}));
                return false;
            }
        } else if (w == "--until" || w == "--as") {
            say_error(fill(tr("{} needs a value"), {w}));
            return false;
        } else {
            say_error(fill(tr("import-ics does not know '{}' (it takes --until YYYY-MM-DD and --as KIND)"), {w}));
            return false;
        }
    }
    return true;
}

// The file as what it asks of the diary; false after saying why it is
// refused whole.
bool read_calendar(const std::string& file, const ImportOptions& options, const Date& now, FileRequest& request) {
    std::vector<uint8_t> bytes;
    FileResult read = read_regular_file(file.c_str(), LARGEST_ICS_FILE, bytes);
    if (!read) {
        say_error(fill(tr("cannot read {}: {}"), {file, file_problem(read.error)}));
        return false;
    }
    // A view into bytes, not a copy, so bytes must outlive it.
    std::string_view text(reinterpret_cast<const char*>(bytes.data()), bytes.size());
    // A UTF-8 byte order mark is dropped, or the scan would meet it before the first line.
    if (text.substr(0, 3) == "\xEF\xBB\xBF") text.remove_prefix(3);
    IcsLayout layout;
    const IcsRefusal refused = scan_calendar(text, layout);
    if (refused.not_icalendar) {
        say_error(fill(tr("{} is not an iCalendar file: {}"), {file, refused.why}));
        return false;
    }
    if (!refused.why.empty()) {
        say_error(fill(tr("{} is broken: {}; nothing was changed"), {file, refused.why}));
        return false;
    }
    request = map_calendar(layout, options, now);
    // This refusal concerns the whole file; one that concerns a single entry travels in
    // request.wanted and is only reported as skipped.
    if (!request.refusal.empty()) {
        say_error(fill(tr("{} cannot be imported: {}; nothing was changed"), {file, request.refusal}));
        return false;
    }
    return true;
}

int import_into(const std::string& dir, const std::string& file, const ImportOptions& options) {
    const Date now = today();
    watchdog_words = "velmora-admin: " +
                     fill(tr("{} takes longer than {} seconds to read; nothing was changed"),
                          {file, std::to_string(READING_SECONDS)}) +
                     "\n";
    std::signal(SIGALRM, reading_took_too_long);
    alarm(READING_SECONDS);
    FileRequest request;
    const bool readable = read_calendar(file, options, now, request);
    // The alarm is cancelled before the default action returns: the other way round, a late signal
    // would end the program without its message. Both happen before the lock is taken, so the time
    // limit cannot interrupt a save.
    alarm(0);
    std::signal(SIGALRM, SIG_DFL);
    if (!readable) return 1;

    // The diary is locked only now, for as long as it is read and written.
    if (!take_lock(dir)) return 1;
    LoadedDiary loaded;
    if (!load_diary(dir, loaded)) return 1;
    EntryTable& table = *loaded.entries;
    Diary diary(table);
    std::vector<std::string> report = request.warnings;
    int added = 0, skipped = 0;
    for (Wanted& w : request.wanted) {
        // A merged entry is already represented by another one, so it is neither added, counted
        // nor reported.
        if (w.merged) continue;
        // A reason found while mapping stands; the diary is asked only about entries without one.
        std::string why = w.refusal.empty() ? diary.refusal(w.entry, w.holiday) : w.refusal;
        if (why.empty() && !diary.add(w.entry)) why = tr("out of memory");
        if (why.empty()) {
            ++added;
            // Relies on add putting the new entry at the end of the table.
            report.push_back(fill(tr("added {}"), {describe(*table.entries[table.entry_count - 1], now.year)}));
        } else {
            ++skipped;
            report.push_back(fill(tr("skipped {}: {}"), {w.source, why}));
        }
    }
    const std::string path = database_path(dir);
    auto print_report = [&] {
        for (const std::string& line : report) std::printf("%s\n", line.c_str());
    };
    // With nothing to add the database is not rewritten, and the status is still 0: a file whose
    // entries were all skipped is no failure.
    if (added == 0) {
        print_report();
        std::printf("%s\n", fill(tr("nothing added; {} was left as it was ({} skipped)"),
                                 {path, std::to_string(skipped)})
                                .c_str());
        return 0;
    }
    // Runs after the last add, so that old and new entries alike carry the mark when the table is
    // saved.
    for (int i = 0; i < table.entry_count; ++i) table.entries[i]->keep_mark = 1;
    FileResult written = save_diary(loaded, now.day, now.month, now.year);
    // Tested before the general failure: here the new file is in place, so the report is printed
    // although the status is 1, and the message below that nothing was imported would be wrong.
    if (written.in_place) {
        print_report();
        say_error(unsynced_directory(path, written));
        return 1;
    }
    if (!written) {
        say_error(fill(tr("cannot write {}: {}; nothing was imported"), {path, file_problem(written.error)}));
        return 1;
    }
    print_report();
    std::printf("%s\n", fill(tr("added {} entries to {}, skipped {}"),
                             {std::to_string(added), path, std::to_string(skipped)})
                            .c_str());
    return 0;
}

}  // namespace

int import_ics(const std::string& dir, const std::string& file, const std::vector<std::string>& words) {
    ImportOptions options;
    // Bad options end with 2 before the file or the diary is opened.
    if (!read_options(words, options)) return 2;
    quiet_libical_errors();
    const int status = import_into(dir, file, options);
    // Comes after import_into has returned, when its local objects are gone, and is reached from
    // each of its returns, failures included.
    icaltimezone_free_builtin_timezones();
    return status;
}
