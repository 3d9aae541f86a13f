#include "dialogs/search.h"

#include <cstring>

#include "state/calendar_state.h"
#include "state/selection.h"
#include "calendar/dates.h"
#include "entries/entry_table.h"
#include "entries/holiday_dates.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen/box.h"
#include "screen/edit_field.h"
#include "screen/input.h"
#include "settings/settings.h"
#include "views/day_cursor.h"
#include "views/month_panel.h"

namespace {

// The box, shadow included. Its inner window starts at screen column 3,
// row 17; positions below are screen cells, placed through at().
constexpr int BOX_LEFT = 2, BOX_TOP = 17, BOX_RIGHT = 46, BOX_BOTTOM = 24;
constexpr int TITLE_ROW = 17, BUTTON_ROW = 23;
constexpr int KEY_LENGTH = 15;

// Buttons, as screen columns on their rows.
constexpr ClickSpan CANCEL = {4, 16}, OK = {37, 42};  // drawn by the text field
constexpr ClickSpan NEW_KEYWORD = {19, 28}, NEXT = {31, 42};
constexpr ClickSpan UNDO = {39, 42};  // on the title row

void at(int col, int row) { go_to(col - BOX_LEFT, row - BOX_TOP + 1); }

uint8_t slot(int s) { return settings.slot[s]; }

// Clears a row of the box from a screen column in the current attribute.
void clear_row(int row, int from_col = BOX_LEFT + 1) {
    at(from_col, row);
    clear_to_eol();
}

// The five filters, in the order their keys and clicks are tested.
struct CheckBox {
    uint8_t SettingsBlock::*byte;
    int key;
    int row;
    ClickSpan click;
    int mark_col;    // where "X" stands when set
    int letter_col;  // the hotkey letter over the label
    const char* letter;
};
const CheckBox check_boxes[5] = {
    {&SettingsBlock::find_holidays, 'f', 19, {5, 20}, 7, 10, "F"},
    {&SettingsBlock::find_birthdays, 'g', 20, {5, 20}, 7, 10, "G"},
    {&SettingsBlock::find_notes, 'n', 21, {5, 20}, 7, 10, "N"},
    {&SettingsBlock::find_longterm, 'l', 22, {5, 20}, 7, 10, "L"},
    {&SettingsBlock::find_deleted, 'u', 19, {25, 40}, 31, 34, "U"},
};

// A check box is set when its byte is not 0; toggling stores 0 or 1.
bool is_set(uint8_t SettingsBlock::*byte) { return settings.*byte != 0; }

// The check box that lets entries of a type be found, or nullptr for the
// types that never are (tasks, the records left behind by moves).
const uint8_t SettingsBlock::*type_box(int type) {
    switch (type) {
        case TYPE_HOLIDAY: return &SettingsBlock::find_holidays;
        case TYPE_BIRTHDAY: return &SettingsBlock::find_birthdays;
        case TYPE_NOTE: return &SettingsBlock::find_notes;
        case TYPE_LONGTERM: return &SettingsBlock::find_longterm;
        default: return nullptr;
    }
}

void draw_keyword_prompt() {
    set_attribute(slot(SLOT_WINDOW));
    clear_window();
    set_attribute(slot(SLOT_BARS));
    clear_row(TITLE_ROW);
    at(3, TITLE_ROW);
    put_text(" Suchen/undo ");
    set_attribute(slot(SLOT_MOUSEFIELD));
    clear_row(BUTTON_ROW);
    set_attribute(slot(SLOT_WINDOW));
    at(5, 19);
    put_text("Stichwort ");
    if (cal.context_help) {
        set_attribute(slot(SLOT_HELP));
        at(3, 21);
        put_text("  Sofortiges OK für alle Einträge \n\r"_cp);
        at(3, 22);
        put_text("  oder Stichwort eingeben. ");
    }
}

void draw_check_boxes() {
    set_attribute(slot(SLOT_WINDOW));
    for (int row = 20; row <= 22; ++row) clear_row(row);
    at(5, 19);
    put_text(" [ ] Feiertage           [ ] Undo ");
    at(5, 20);
    put_text(" [ ] Geburtstage ");
    at(5, 21);
    put_text(" [ ] Notizen  ");
    at(5, 22);
    put_text(" [ ] Langzeit ");
    set_attribute(slot(SLOT_HELP));
    for (const CheckBox& box : check_boxes) {
        at(box.letter_col, box.row);
        put_text(box.letter);
    }
}

void draw_marks() {
    set_attribute(slot(SLOT_WINDOW));
    for (const CheckBox& box : check_boxes) {
        at(box.mark_col, box.row);
        put_char(is_set(box.byte) ? 'X' : ' ');
    }
}

void wait_for_event() {
    do poll_input(1);
    while (input.event_kind == 0);
}

// The check-box loop; true for OK, false for Abbrechen.
bool choose_filters() {
    for (;;) {
        draw_marks();
        wait_for_event();
        if (key_or_click(27, CANCEL.from, CANCEL.to, BUTTON_ROW)) return false;
        if (key_or_click(13, OK.from, OK.to, BUTTON_ROW)) return true;
        for (const CheckBox& box : check_boxes)
            if (key_or_click(box.key, box.click.from, box.click.to, box.row)) {
                settings.*box.byte = is_set(box.byte) ? 0 : 1;
                break;
            }
    }
}

void draw_active_filters() {
    struct Filter {
        uint8_t SettingsBlock::*byte;
        const char* shown;
    };
    static const Filter order[] = {
        {&SettingsBlock::find_notes, "N "},    {&SettingsBlock::find_holidays, "F "},
        {&SettingsBlock::find_birthdays, "G "}, {&SettingsBlock::find_longterm, "L "},
        {&SettingsBlock::find_deleted, "U "},
    };
    set_attribute(slot(SLOT_BARS));
    at(17, TITLE_ROW);
    for (const Filter& f : order)
        if (is_set(f.byte)) put_text(f.shown);
}

// What one keyword has found so far. Positions are table indices; the table
// is sorted only when a keyword is done with, so they hold meanwhile.
struct Scan {
    char folded_keyword[KEY_LENGTH + 1];
    int position = 0;       // where the next scan starts; the hit while one is shown
    bool found_once = false;
    bool just_restored = false;  // the entry at position was reactivated a moment ago
};

bool candidate(const Entry& e, int index, const Scan& scan) {
    const uint8_t SettingsBlock::*box = type_box(e.type);
    if (!box || settings.*box == 0) return false;
    if (is_set(&SettingsBlock::find_deleted))
        return !e.active || (scan.just_restored && index == scan.position);
    return e.active != 0;
}

// The first candidate from scan.position on whose text holds the keyword:
// its index (and where the match begins), or -1.
int find_next(Scan& scan, int& offset) {
    for (int i = scan.position; i < table.entry_count; ++i) {
        const Entry& e = *table[i];
        if (!candidate(e, i, scan)) continue;
        char text[sizeof e.text];
        std::memcpy(text, e.text, sizeof text);
        text[sizeof text - 1] = 0;
        fold_case(text);
        const char* match = std::strstr(text, scan.folded_keyword);
        if (!match) continue;
        offset = static_cast<int>(match - text);
        scan.position = i;
        scan.found_once = true;
        return i;
    }
    scan.position = table.entry_count;
    return -1;
}

void show_hit(int index, int offset) {
    // Coded holidays are shown at their dates in the selected year.
    holidays_for_year(cal.sel_year);
    Entry& e = *table[index];
    set_attribute(slot(SLOT_WINDOW));
    clear_row(21, 4);
    at(4, 21);
    put_text(entry_type_names[e.type]);
    put_text("  ");
    const bool dated = e.type == TYPE_NOTE || e.type == TYPE_LONGTERM;
    if (e.holiday_code() != 0) {
        put_text("variabel");
    } else {
        cprintf("%d.%d", e.day, e.month);
        if (dated) cprintf(".%d", e.year);
    }

    // Holidays and birthdays recur: the calendar goes to their day in the
    // selected year.
    const int year = dated ? e.year : cal.sel_year;
    int day = e.day;
    if (!is_valid_date(day, e.month, year) && day == 29 && e.month == 2) {
        day = 28;
        put_text(" !!!");
    }

    clear_row(20);
    clear_row(22);
    clear_row(19, 4);
    if (!e.active) {
        at(4, 19);
        put_glyphs(e.text);
        at(25, 21);
        put_text("gelöschter Eintrag"_cp);
    }

    if (is_valid_date(day, e.month, year)) {
        select_date(day, e.month, year);
        cal.show_next_month = 0;
        show_month_panel();
    }

    cal.search_hit_index = static_cast<int16_t>(index);
    cal.search_hit_offset = static_cast<int16_t>(offset);
    std::memset(cal.search_hit_text, 0, sizeof cal.search_hit_text);
    std::memcpy(cal.search_hit_text, e.text + offset, static_cast<std::size_t>(cal.search_key_length));
    move_day_cursor(0);
    cal.search_hit_index = -1;
    set_window(BOX_LEFT + 1, BOX_TOP, BOX_RIGHT - 3, BOX_BOTTOM - 1);

    if (is_set(&SettingsBlock::find_deleted)) {
        at(UNDO.from, TITLE_ROW);
        draw_hotkey_label("U", "ndo");
    }
    at(NEXT.from, BUTTON_ROW);
    draw_hotkey_label("W", "eitersuchen");
}

void show_nothing_found(bool found_before) {
    set_attribute(slot(SLOT_WINDOW));
    for (int row = 18; row <= 22; ++row) clear_row(row);
    at(20, 21);
    put_text(found_before ? "WEITER NICHTS GEFUNDEN!" : "NICHT GEFUNDEN!");
    if (found_before) {
        // The last hit's highlight goes.
        move_day_cursor(0);
        set_window(BOX_LEFT + 1, BOX_TOP, BOX_RIGHT - 3, BOX_BOTTOM - 1);
    }
    set_attribute(slot(SLOT_BARS));
    clear_row(TITLE_ROW, UNDO.from);
    set_attribute(slot(SLOT_MOUSEFIELD));
    clear_row(BUTTON_ROW, NEXT.from);
}

enum class After { leave, new_keyword, next, undo };

After wait_after_result(bool undo_offered) {
    for (;;) {
        wait_for_event();
        if (key_or_click(27, CANCEL.from, CANCEL.to, BUTTON_ROW)) return After::leave;
        if (key_or_click('n', NEW_KEYWORD.from, NEW_KEYWORD.to, BUTTON_ROW)) return After::new_keyword;
        if (input.key == ' ' || input.key == 13 || key_or_click('w', NEXT.from, NEXT.to, BUTTON_ROW))
            return After::next;
        if (undo_offered && key_or_click('u', UNDO.from, UNDO.to, TITLE_ROW)) return After::undo;
    }
}

// One keyword from its entry to its last hit; true when the user asked for
// a new keyword, false when the dialog is to close.
bool search_one_keyword() {
    draw_keyword_prompt();
    char keyword[KEY_LENGTH + 1] = {};
    at(17, 19);
    if (!edit_field(keyword, KEY_LENGTH, FIELD_ANY)) return false;
    cal.search_key_length = static_cast<int16_t>(std::strlen(keyword));
    draw_check_boxes();
    if (!choose_filters()) return false;
    draw_active_filters();

    Scan scan;
    std::memcpy(scan.folded_keyword, keyword, sizeof keyword);
    fold_case(scan.folded_keyword);
    for (;;) {
        int offset = 0;
        const int hit = find_next(scan, offset);
        set_window(BOX_LEFT + 1, BOX_TOP, BOX_RIGHT - 3, BOX_BOTTOM - 1);
        at(NEW_KEYWORD.from, BUTTON_ROW);
        draw_hotkey_label("N", "eueingabe");
        if (hit >= 0)
            show_hit(hit, offset);
        else
            show_nothing_found(scan.found_once);

        switch (wait_after_result(hit >= 0 && is_set(&SettingsBlock::find_deleted))) {
            case After::leave: return false;
            case After::new_keyword: return true;
            case After::next:
                scan.just_restored = false;
                if (scan.position < table.entry_count) ++scan.position;
                break;
            case After::undo:
                table[hit]->active = 1;
                cal.modified = 1;
                scan.just_restored = true;
                break;
        }
    }
}

}  // namespace

void fold_case(char* text) {
    for (unsigned char* p = reinterpret_cast<unsigned char*>(text); *p; ++p) {
        if (*p >= 'A' && *p <= 'Z')
            *p = static_cast<unsigned char>(*p | 0x20);
        else if (*p == 0x8E)  // Ä
            *p = 0x84;
        else if (*p == 0x99)  // Ö
            *p = 0x94;
        else if (*p == 0x9A)  // Ü
            *p = 0x81;
    }
}

void search_dialog() {
    Box box = open_box(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM);
    // Restored entries take their place in the table once a keyword is done.
    while (search_one_keyword()) sort_entries();
    sort_entries();
    mouse_hide();
    // The main loop clears the area and redraws the calendar over it.
    box.close();
}
