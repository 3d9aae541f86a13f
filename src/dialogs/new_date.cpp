#include "dialogs/new_date.h"

#include "state/calendar_state.h"
#include "state/selection.h"
#include "calendar/dates.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen/box.h"
#include "screen/edit_field.h"
#include "screen/input.h"
#include "settings/settings.h"

namespace {

// The box, shadow included; its inner window starts at screen column 15,
// row 14, and every position below is in that window.
constexpr int BOX_LEFT = 14, BOX_TOP = 14, BOX_RIGHT = 70, BOX_BOTTOM = 23;
constexpr int BUTTON_ROW = 9;           // screen row 22
constexpr int TITLE_COLUMN = 17;        // screen column 31
constexpr int PROMPT_X = 3, PROMPT_Y = 4;  // screen (17, 17)
constexpr int FIELD_X = 24;             // screen column 38
constexpr int HELP_Y = 6;               // screen rows 19..21
constexpr int ECHO_X = 25, ECHO_Y = 3;  // screen (39, 16)
constexpr int MESSAGE_X = 37;           // screen column 51
constexpr int INPUT_LENGTH = 10;

void show_error(const char* message) {
    set_attribute(settings.slot[SLOT_WINDOW]);
    go_to(MESSAGE_X, ECHO_Y);
    put_text(message);
}

// The decimal number at s, as far as its digits go; blanks before it (the
// field pads with them) are skipped and an empty part is 0. Stops growing
// past 99999 so that no text can overflow it.
long read_number(const char* s) {
    while (*s == ' ') ++s;
    long v = 0;
    for (; *s >= '0' && *s <= '9'; ++s)
        if (v <= 99999) v = v * 10 + (*s - '0');
    return v;
}

}  // namespace

void new_date_dialog() {
    Box box = open_box(BOX_LEFT, BOX_TOP, BOX_RIGHT, BOX_BOTTOM);
    set_attribute(settings.slot[SLOT_WINDOW]);
    clear_window();
    set_attribute(settings.slot[SLOT_BARS]);
    go_to(1, 1);
    clear_to_eol();
    go_to(TITLE_COLUMN, 1);
    put_text("Neues Datum wählen"_cp);
    set_attribute(settings.slot[SLOT_MOUSEFIELD]);
    go_to(1, BUTTON_ROW);
    clear_to_eol();

    int error_shown = 0;
    char text[INPUT_LENGTH + 1];
    for (;;) {
        set_attribute(settings.slot[SLOT_WINDOW]);
        go_to(PROMPT_X, PROMPT_Y);
        put_text(" Datum: (tt.mm.jjjj)");
        if (cal.context_help || error_shown) {
            set_attribute(settings.slot[SLOT_HELP]);
            go_to(1, HELP_Y);
            put_text(" jjjj = 1700-2199, oder jj = 00-99 für gleiches Jh.\n\r"_cp);
            put_text(" Außerdem wird jede weggelassene Zahl übernommen, \n\r"_cp);
            put_text(" zB.  25.12. oder  ..98");
        }
        set_attribute(settings.slot[SLOT_WINDOW]);
        go_to(FIELD_X, PROMPT_Y);
        text[0] = 0;
        if (!edit_field(text, INPUT_LENGTH, FIELD_DIGITS)) break;

        int dots[3];
        int dot_count = 0;
        for (int i = 0; text[i] && dot_count < 3; ++i)
            if (text[i] == '.') dots[dot_count++] = i;

        set_attribute(settings.slot[SLOT_WINDOW]);
        go_to(ECHO_X, ECHO_Y);
        clear_to_eol();

        bool syntax_ok = dot_count == 2;
        long day = 0, month = 0, year = 0;
        if (syntax_ok) {
            day = read_number(text);
            if (day == 0) day = cal.sel_day;
            month = read_number(text + dots[0] + 1);
            if (month == 0) month = cal.sel_month;
            const char* year_part = text + dots[1] + 1;
            year = *year_part ? read_number(year_part) : cal.sel_year;
            syntax_ok = day <= 99 && month <= 99 && year <= 9999;
        }
        if (!syntax_ok) {
            go_to(ECHO_X, ECHO_Y);
            put_text(text);
            show_error("SYNTAXT-FEHLER!");
            error_shown = 1;
            continue;
        }

        // A two-digit year stays in the century of the selected year.
        if (year <= 99) year += cal.sel_year / 100 * 100;
        if (is_valid_date(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year))) {
            select_date(static_cast<int>(day), static_cast<int>(month), static_cast<int>(year));
            if (cal.sheet_mode == SHEET_TODO) cal.sheet_mode = SHEET_NOTES;
            break;
        }
        go_to(ECHO_X, ECHO_Y);
        cprintf("%ld.%ld.%ld", day, month, year);
        show_error("UNGÜLTIGES DATUM!"_cp);
        error_shown = 1;
    }

    mouse_hide();
    box.close();
    set_cursor_shape(CURSOR_HIDDEN);
}
