#include "entries/exit_dialog.h"

#include <cstring>

#include "state/calendar_state.h"
#include "entries/entry_table.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen/box.h"
#include "screen/input.h"
#include "settings/settings.h"

namespace {

// The box, shadow included, and its inner window's top-left corner.
constexpr int BOX_LEFT = 7, BOX_TOP = 14, BOX_RIGHT = 58, BOX_BOTTOM = 23;
constexpr int INNER_LEFT = BOX_LEFT + 1, INNER_TOP = BOX_TOP;

// Screen positions, turned into positions inside the box.
void at(int col, int row) { go_to(col - INNER_LEFT + 1, row - INNER_TOP + 1); }

bool before_today(const Entry& e) {
    if (e.year != cal.today_year) return e.year < cal.today_year;
    if (e.month != cal.today_month) return e.month < cal.today_month;
    return e.day < cal.today_day;
}

// Decides for every entry whether the database file receives it.
void mark_entries_to_keep() {
    for (int i = 0; i < table.entry_count; ++i) {
        Entry& e = *table[i];
        if (e.type == TYPE_MOVED)
            e.keep_mark = 0;
        else if (settings.opt_purge_deleted && !e.active && !e.j_mark())
            e.keep_mark = 0;
        else if (settings.opt_purge_old_notes && e.type == TYPE_NOTE && before_today(e))
            e.keep_mark = 0;
        else
            e.keep_mark = 1;
    }
}

void draw_box() {
    set_attribute(settings.slot[SLOT_WINDOW]);
    clear_window();
    if (settings.opt_purge_old_notes) {
        at(10, 16);
        cprintf("Alte Notizen bis %d.%d.%d ", cal.today_day, cal.today_month, cal.today_year);
        put_text("werden gelöscht"_cp);
    }
    at(8, 18);
    put_text("  [ ]  Aenderungen Speichern");
    if (cal.context_help) {
        at(8, 20);
        set_attribute(settings.slot[SLOT_HELP]);
        put_text("  Taste: Leertaste \n\r");
        put_text("  Die Beendung wird nit 'Optionen' definiert \n\r");
    }
    set_attribute(settings.slot[SLOT_BARS]);
    at(8, 14);
    clear_to_eol();
    at(29, 14);
    put_text("Beenden");
    at(8, 22);
    set_attribute(settings.slot[SLOT_BARS]);
    clear_to_eol();
    draw_hotkey_label(" Esc", "∙Abbrechen"_cp);
    at(41, 22);
    draw_hotkey_label("╞─┘"_cp, " OK Beenden");
}

void draw_state() {
    set_attribute(settings.slot[SLOT_WINDOW]);
    at(11, 18);
    if (cal.modified) {
        put_char('X');
        at(16, 19);
        clear_to_eol();
    } else {
        put_char(' ');
        at(16, 19);
        set_attribute(static_cast<uint8_t>(settings.slot[SLOT_WINDOW] | 0x80));
        put_text("DIE ÄNDERUNGEN GEHEN VERLOREN"_cp);
    }
}

}  // namespace

int exit_dialog() {
    mark_entries_to_keep();
    if (!settings.opt_confirm_exit) return 1;

    // The box decides only for the exit it confirms: cancelled, or left
    // without an answer because the display went away, it leaves the
    // session's changes marked as they were.
    struct Answer {
        int16_t modified_before = cal.modified;
        bool confirmed = false;
        ~Answer() {
            if (!confirmed) cal.modified = modified_before;
        }
    } answer;
    cal.modified = 1;
    Box box = open_box(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM);
    draw_box();
    draw_state();
    for (;;) {
        do {
            poll_input(1);
        } while (input.event_kind == 0);
        if (key_or_click(' ', 7, 56, 18)) {
            cal.modified = !cal.modified;
            draw_state();
        } else if (key_or_click(13, 41, 54, 22)) {
            answer.confirmed = true;
            box.close();
            return 1;
        } else if (key_or_click(27, 9, 21, 22)) {
            box.close();
            return 0;
        }
    }
}

// A note whose move was still open goes back to the day it came from, so
// that it is written; then the usual marks. The left-behind record of the
// move is the note itself, so it is turned back into a note (keeping its
// marks) when it can be found, and otherwise the note is made anew there.
void prepare_unattended_save() {
    if (cal.move_pending) {
        Entry* original = find_moved_note(cal.move_from_day, cal.move_from_month, cal.move_from_year, cal.move_text);
        if (original) {
            original->type = TYPE_NOTE;
        } else {
            Entry e{};
            e.type = TYPE_NOTE;
            e.active = 1;
            e.year = cal.move_from_year;
            e.month = static_cast<uint8_t>(cal.move_from_month);
            e.day = static_cast<uint8_t>(cal.move_from_day);
            for (std::size_t i = 0; i < sizeof e.text - 1 && cal.move_text[i] != 0; ++i) e.text[i] = cal.move_text[i];
            add_entry(e);
        }
        cal.move_pending = 0;
        cal.modified = 1;
    }
    // Nobody confirmed the purges the options call for (the exit dialog, if
    // it was open, could still have been cancelled): all is kept, and the
    // next exit the user makes purges as usual.
    for (int i = 0; i < table.entry_count; ++i) table[i]->keep_mark = table[i]->type == TYPE_MOVED ? 0 : 1;
}
