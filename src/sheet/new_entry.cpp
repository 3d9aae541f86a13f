#include "sheet/new_entry.h"

#include <cstring>
#include <new>

#include "state/calendar_state.h"
#include "entries/entry_table.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen/edit_field.h"
#include "screen/input.h"
#include "settings/settings.h"
#include "sheet/day_sheet.h"
#include "sheet/entry_date.h"
#include "sheet/entry_editor.h"
#include "sheet/help.h"

Entry* (*allocate_entry)(const Entry& entry) = add_entry;

namespace {

constexpr int SHEET_WIDTH = 33;

uint8_t slot(int s) { return settings.slot[s]; }

void sheet_message(const char* text) {
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_attribute(slot(SLOT_HELP));
    go_to(cal.sheet_x + 2, cal.sheet_y + 1);
    put_text(text);
}

void frame_window() {
    set_window(cal.sheet_x, cal.sheet_y, cal.sheet_x + SHEET_WIDTH - 1, cal.sheet_y + cal.sheet_height - 1);
}

// The text of the new entry, typed on the sheet's button row. False when
// the user gave it up or typed only blanks.
bool ask_text(char* text, int mode) {
    if (cal.context_help && cal.sheet_height <= 11 && cal.active_view == 0) draw_editor_help();
    frame_window();
    set_attribute(slot(SLOT_BARS));
    go_to(3, 1);
    if (mode == SHEET_LONGTERM) put_text("bis tt.mm  ");
    put_text(entry_type_names[mode]);
    put_text(" eintragen");
    if (mode == SHEET_LONGTERM) std::strcpy(text, "bis ");
    const int width = field_width(mode);
    for (;;) {
        frame_window();
        go_to(2, cal.sheet_lines.line_count + 3);
        if (!edit_field(text, static_cast<int16_t>(width), FIELD_ANY) || is_blank(text)) return false;
        // A refused range has been shown; the field opens again on the text as typed.
        if (mode != SHEET_LONGTERM || check_longterm_text(-1, text)) return true;
    }
}

// The note being moved arrives: the prompt goes and the screen under it
// comes back.
void take_moved_note(char* text) {
    copy_text(text, sizeof cal.move_text, cal.move_text);
    cal.move_pending = 0;
    restore_under_move_prompt();
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_attribute(slot(SLOT_SCREEN));
    go_to(44, 5);
    put_text("    ");
}

}  // namespace

int new_entry() {
    const int mode = cal.sheet_mode;
    if ((mode == SHEET_HOLIDAYS || mode == SHEET_BIRTHDAYS) && !settings.opt_fixed_editable) return 0;
    const bool todo = mode == SHEET_TODO;

    set_attribute(static_cast<uint8_t>((slot(todo ? SLOT_TASKS : SLOT_WEEKDAY) & 0x70) + cal.frame_colour));
    draw_sheet_frame();
    cal.sheet_height = static_cast<int16_t>(sheet_frame_height(cal.sheet_lines.line_count));

    char text[32] = {};
    // A note that comes back to the day it left is its old record again,
    // with everything the file gave it (its J mark among them), and needs no
    // room of its own.
    if (cal.move_pending && cal.sel_day == cal.move_from_day && cal.sel_month == cal.move_from_month &&
        cal.sel_year == cal.move_from_year) {
        if (Entry* original = find_moved_note(cal.move_from_day, cal.move_from_month, cal.move_from_year,
                                               cal.move_text)) {
            take_moved_note(text);
            original->type = TYPE_NOTE;
            sort_entries();
            mouse_hide();
            show_sheet(1);
            return 1;
        }
    }
    bool moved = false;
    bool ready = false;
    // The sheet's lines count its header line too.
    const EntryRoom room = room_for_entry(table, cal.sheet_lines.line_count - 1);
    if (room == EntryRoom::sheet_full) {
        sheet_message(" * BLATT VOLL! ");
        wait_any_input();
    } else if (room == EntryRoom::table_full) {
        sheet_message(" * DATENBANK VOLL! ");
        wait_any_input();
    } else {
        if (room == EntryRoom::nearly_full) sheet_message(" DATENBANK FAST VOLL(<10) ");
        if (cal.move_pending) {
            take_moved_note(text);
            moved = true;
            ready = true;
        } else {
            ready = ask_text(text, mode);
        }
    }

    int result = 0;
    if (ready) {
        Entry e = new_entry_record(moved ? TYPE_NOTE : mode, cal.sel_day, cal.sel_month, cal.sel_year, text);
        if (!allocate_entry(e)) {
            // The note left its day already: the move stays open, so the
            // save at the end puts it back there.
            if (moved) cal.move_pending = 1;
            throw std::bad_alloc();
        }
        cal.modified = 1;
        sort_entries();
        result = 1;
    }
    mouse_hide();
    show_sheet(1);
    return result;
}
