#include "app/velmora.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <new>
#include <string_view>
#include <utility>

#include "state/calendar_state.h"
#include "state/selection.h"
#include "app/auto_sync.h"
#include "app/clock_header.h"
#include "app/main_screen.h"
#include "app/menu_bar.h"
#include "calendar/dates.h"
#include "entries/database.h"
#include "entries/exit_dialog.h"
#include "entries/first_files.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/data_directory.h"
#include "platform/files.h"
#include "platform/platform.h"
#include "platform/terminal/signals.h"
#include "screen/charset.h"
#include "screen/clear.h"
#include "screen/input.h"
#include "settings/settings.h"
#include "sheet/day_sheet.h"
#include "sheet/help.h"
#include "views/day_cursor.h"
#include "views/month_panel.h"

namespace {

// State of the main loop.
std::string start_dir;
uint8_t startup_attribute = 0x07;
int first_pass = 1;
bool running = false;  // settings and entries are loaded

void report(const std::string& cp437) { platform().write_stdout(cp437); }

// A path as the shell takes it back, for a command to copy.
std::string shell_word(const std::string& path) {
    bool plain = !path.empty();
    for (char c : path)
        if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '/' || c == '.' ||
              c == '_' || c == '-' || c == '+' || c == ','))
            plain = false;
    if (plain) return path;
    std::string quoted = "'";
    for (char c : path) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Ends a start that cannot go on: what stands in the way, and for a data
// file how to get a first one.
[[noreturn]] void refuse_start(const char* file, const LoadResult& result) {
    const std::string dir = utf8_to_cp437(current_directory(), '?');
    const std::string name = file;
    std::string text;
    switch (result.kind) {
        case LoadResult::missing:
            text = "\n\r Nicht gefunden: "_cp + name + " \n\r Verzeichnis: " + dir +
                   " \n\r Erste Dateien anlegen: velmora-admin init " + shell_word(dir) + " \n\r";
            break;
        case LoadResult::unreadable:
            text = "\n\r Nicht lesbar: "_cp + name + " (" + file_error_text(result.error) + ") \n\r";
            break;
        case LoadResult::damaged:
            text = "\n\r Nicht lesbar: "_cp + name + " (" + result.reason + ") \n\r";
            if (name == SETTINGS_FILE)
                text += " Standardeinstellungen schreiben: velmora-admin standard-settings "_cp + shell_word(dir) +
                        " \n\r";
            break;
        case LoadResult::no_memory:
            text = "\n\r  Nicht genügend Speicher"_cp;
            break;
        case LoadResult::loaded:
            break;
    }
    report(text);
    end_program(1);
}

// The first run in the user's own data directory: with neither data file
// there (anything of their names, even a damaged file, is left to the
// refusals), the files velmora-admin init makes, and a note where they are.
void create_first_files(const std::string& dir) {
    static_assert(std::string_view(DATA_MARK_FILE) == SETTINGS_FILE);
    if (name_taken(SETTINGS_FILE) || name_taken(DATABASE_FILE)) return;
    for (const FirstFile& file : first_files(cal.today_day, cal.today_month, cal.today_year))
        if (FileResult created = create_file_atomically(file.name, file.bytes.data(), file.bytes.size()); !created) {
            report(std::string("\n\r Nicht anzulegen: "_cp) + file.name + " (" + file_error_text(created.error) +
                   ") \n\r Verzeichnis: " + utf8_to_cp437(dir, '?') + " \n\r");
            end_program(1);
        }
    report(std::string("\n\r Erste Dateien angelegt: "_cp) + SETTINGS_FILE + ", " + DATABASE_FILE + " \n\r Verzeichnis: " +
           utf8_to_cp437(dir, '?') + " \n\r");
}

// How long the sync before the start may take.
constexpr int AUTO_SYNC_SECONDS = 5;
// The diary syncs by itself, as its sync configuration said at the start.
bool auto_sync = false;
// The status of an exit whose save went well and whose sync did not.
constexpr int EXIT_SYNC_FAILED = 3;

// Ends a start that cannot have the data directory to itself.
[[noreturn]] void refuse_locked(const std::string& dir, const FileResult& locked) {
    if (locked.error == EWOULDBLOCK)
        report(data_lock_holder() == "velmora-sync" ? "\n\r Ein Abgleich (velmora-admin sync) läuft gerade mit diesen Daten. \n\r"_cp
                                 : "\n\r VelMora läuft bereits mit diesen Daten. \n\r"_cp);
    else
        report("\n\r Datenverzeichnis nicht zu sperren: "_cp + utf8_to_cp437(dir, '?') + " (" +
               file_error_text(locked.error) + ") \n\r");
    end_program(1);
}

void start_up(const std::vector<std::string>& args) {
    cal.active_view = 0;
    cal.modified = 0;
    cal.context_help = 0;
    cal.move_pending = 0;
    cal.search_hit_index = -1;
    first_pass = 1;

    start_dir = current_directory();
    const DataDirectory data = platform().data_directory();
    const std::string& dir = data.path;
    if (dir.empty()) {
        report("Datei nicht gefunden: velmora.exe \n\r"_cp);
        end_program(1);
    }
    if (data.user_default)
        if (FileResult made = make_directories(dir); !made) {
            report("Verzeichnis nicht anzulegen: "_cp + utf8_to_cp437(dir, '?') + " (" + file_error_text(made.error) +
                   ") \n\r");
            end_program(1);
        }
    if (FileResult moved = change_directory(dir); !moved) {
        if (moved.error == ENOENT)
            report("Verzeichnis nicht gefunden: "_cp + utf8_to_cp437(dir, '?') +
                   " \n\r Erste Dateien anlegen: velmora-admin init "_cp + shell_word(utf8_to_cp437(dir, '?')) +
                   " \n\r");
        else
            report("Verzeichnis nicht lesbar: "_cp + utf8_to_cp437(dir, '?') + " (" + file_error_text(moved.error) +
                   ") \n\r");
        end_program(1);
    }
    // A sync set up to run by itself comes first, and only for a few
    // seconds: the diary starts anyway. Data in use elsewhere is refused
    // before it, which would only fail on the lock.
    auto_sync = auto_sync_wanted();
    if (auto_sync) {
        if (FileResult locked = lock_data_directory(); !locked) refuse_locked(dir, locked);
        unlock_data_directory();
        const std::string why = run_auto_sync(AUTO_SYNC_SECONDS);
        if (!why.empty()) report("\n\r " + why + " \n\r");
        // Asked to end while it synced: nothing is loaded, so nothing is saved.
        if (const int sig = pending_termination()) throw DisplayLost{sig};
        if (!why.empty()) platform().wait_ms(1500);
    }
    static_assert(std::string_view(LOCKED_DATA_FILES[0]) == SETTINGS_FILE);
    static_assert(std::string_view(LOCKED_DATA_FILES[1]) == DATABASE_FILE);
    if (FileResult locked = lock_data_directory(); !locked) refuse_locked(dir, locked);
    // A directory another user may change could be made to lead our save
    // anywhere: such a place is refused, as a key file others may read is.
    for (const char* file : {SETTINGS_FILE, DATABASE_FILE}) {
        std::string where;
        if (FileResult safe = check_private_place(file, where); !safe) {
            report("\n\r Nicht sicher: "_cp + std::string(file) + " (" + file_error_text(safe.error) +
                   (where.empty() ? "" : ": " + utf8_to_cp437(where, '?')) + ") \n\r");
            end_program(1);
        }
    }
    // What a save cut off by a kill left behind; no one else writes here
    // while we hold the lock.
    remove_stale_temp_files(SETTINGS_FILE);
    remove_stale_temp_files(DATABASE_FILE);

    if (!(args.size() == 1 && !args[0].empty() && args[0][0] == 'c')) load_custom_charset();
    startup_attribute = get_text_info().attribute;

    clock_header(1);
    select_today();

    if (data.user_default) create_first_files(dir);
    if (LoadResult loaded = load_settings(); !loaded) refuse_start(SETTINGS_FILE, loaded);
    if (DatabaseLoad loaded = read_database_file(DATABASE_FILE, table); !loaded)
        refuse_start(DATABASE_FILE, loaded.result);
    else
        program_database = std::move(loaded.file);
    running = true;
    cal.frame_colour = static_cast<int16_t>((settings.slot[SLOT_BARS] >> 4) & 7);

    set_cursor_shape(CURSOR_HIDDEN);
    input.mouse_active = 0;
    if (mouse_reset() == 0) {
        report("\n\r  KEIN MAUSTREIBER GEFUNDEN!"_cp);
        platform().wait_ms(1000);
    }
    install_mouse_handler(7, mouse_event_handler);
    input.mouse_pending = 0;
    cal.sheet_mode = SHEET_NOTES;
}

void full_redraw() {
    mouse_hide();
    for (int i = 0; i < 8; ++i) program_palette_entry(settings.palette[i], 0);
    program_palette_entry(settings.palette[(settings.slot[SLOT_SCREEN] >> 4) & 7], 1);

    clear_screen();
    for (int i = 0; i < 16; ++i) put_text("─────"_cp);
    go_to(19, 1);
    put_text("-VelMora");

    clock_header(2);

    draw_menu_bar();
    cal.show_next_month = settings.opt_one_and_half_months;
}

void panel_redraw() {
    // A day the month does not have becomes its last.
    select_date(cal.sel_day, cal.sel_month, cal.sel_year);
    show_month_panel();
    move_day_cursor(0);
    if (first_pass == 1 && settings.opt_todo_at_start) {
        cal.sheet_mode = SHEET_TODO;
        show_sheet(1);
    }
    first_pass = 0;
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    if (cal.context_help == 1) draw_help_indicator();
}

std::string save_failure(const char* file, const FileResult& result) {
    if (result.in_place)
        return "\n\r  Geschrieben, aber Verzeichnis nicht gesichert: "_cp + std::string(file) + " (" +
               file_error_text(result.error) + ")\n\r";
    return "\n\r  Nicht gespeichert: "_cp + std::string(file) + " (" + file_error_text(result.error) + ")\n\r";
}

// Both files, the database only when it changed; what failed, as the
// report to give.
std::string save_files() {
    std::string failures;
    if (cal.modified)
        if (FileResult saved = write_database(DATABASE_FILE, program_database, table, cal.today_day, cal.today_month,
                                              cal.today_year);
            !saved)
            failures += save_failure(DATABASE_FILE, saved);
    if (FileResult saved = save_settings(); !saved) failures += save_failure(SETTINGS_FILE, saved);
    return failures;
}

// Makes the directory the program was started in current again; what
// failed, as the report to give.
std::string return_to_start_directory() {
    if (FileResult back = change_directory(start_dir); !back)
        return "\n\r  Zurück ins Startverzeichnis nicht möglich: "_cp + utf8_to_cp437(start_dir, '?') + " (" +
               file_error_text(back.error) + ")\n\r";
    return {};
}

int exit_sequence() {
    reset_border();
    set_attribute(startup_attribute);
    for (int n = SCREEN_COLS; n >= 1; --n) {
        set_window(n, 1, n, SCREEN_ROWS);
        clear_window();
        int f = n * SCREEN_ROWS / SCREEN_COLS;
        set_window(1, f, SCREEN_COLS, f);  // refused for f = 0: column n is cleared again
        clear_window();
        platform().wait_ms(3);
    }
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    reset_standard_palette();

    std::string failures = save_files();
    std::string synced;
    if (failures.empty() && auto_sync) {
        // The sync needs the lock VelMora holds until it ends.
        unlock_data_directory();
        synced = run_auto_sync(AUTO_SYNC_SECONDS * 4);
    }
    mouse_hide();
    mouse_reset();
    if (input.ext_key != SCAN_ALT_Z) restore_rom_font();
    report("\n\r  -- VelMora Version 1.1  --"_cp);
    report("\n\r");
    set_cursor_shape(CURSOR_UNDERLINE);
    if (!synced.empty()) report("\n\r  " + synced + "\n\r");
    failures += return_to_start_directory();
    report(failures);
    if (!failures.empty()) return 1;
    return synced.empty() ? 0 : EXIT_SYNC_FAILED;
}

// Why the display went away, for the line that ends an unattended exit.
std::string lost_reason(int signal) {
    if (signal == 0) return "Fenster geschlossen";
    const char* name = sigabbrev_np(signal);
    std::string sig = name                                          ? std::string("SIG") + name
                      : signal >= SIGRTMIN && signal <= SIGRTMAX ? "SIGRTMIN+" + std::to_string(signal - SIGRTMIN)
                                                                  : "Signal " + std::to_string(signal);
    return signal == SIGHUP ? "Anzeige getrennt, " + sig : sig;
}

// The display went away without the exit sequence: keep what was written,
// and say why the program ends and what could not be kept. Only a window
// the user closed, with both files saved, counts as a clean end; a signal
// ends the process by itself.
int save_unattended(const std::string& reason, bool closed_by_user) {
    if (!running) {
        report("\n\r  VelMora beendet (" + reason + "): noch nichts geladen, nichts gespeichert.\n\r");
        return 1;
    }
    running = false;
    prepare_unattended_save();
    const std::string failures = save_files();
    const std::string not_back = return_to_start_directory();
    report("\n\r  VelMora beendet (" + reason + (failures.empty() ? "): alles gespeichert.\n\r" : ").\n\r"));
    report(failures + not_back);
    return failures.empty() && not_back.empty() && closed_by_user ? 0 : 1;
}

}  // namespace

int velmora_main(const std::vector<std::string>& args) {
    running = false;
    try {
        start_up(args);
        Next next = Next::full_redraw;
        for (;;) {
            switch (next) {
                case Next::full_redraw:
                    full_redraw();
                    [[fallthrough]];
                case Next::panel_redraw:
                    panel_redraw();
                    [[fallthrough]];
                case Next::wait:
                    next = wait_and_dispatch();
                    break;
                case Next::tail:
                    next = after_command();
                    break;
                case Next::exit:
                    running = false;
                    return exit_sequence();
            }
        }
    } catch (const ProgramEnd& end) {
        return end.status;
    } catch (const DisplayLost& lost) {
        return save_unattended(lost_reason(lost.signal), lost.signal == 0);
    } catch (const std::bad_alloc&) {
        // Ending at once would lose the session's changes: they are saved
        // as when the display is lost.
        return save_unattended("Nicht genügend Speicher"_cp, false);
    }
}
