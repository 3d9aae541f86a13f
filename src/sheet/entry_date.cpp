#include "sheet/entry_date.h"

#include "state/calendar_state.h"
#include "entries/entry_table.h"
#include "entries/new_entry_rules.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "screen/input.h"
#include "settings/settings.h"

namespace {

// Shows a starred message in the sheet's top strip until a key or click,
// then blanks it again.
void refuse(const char* message, int width) {
    int x = cal.sheet_x, y = cal.sheet_y;
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_attribute(settings.slot[SLOT_HELP]);
    go_to(x + 2, y + 1);
    put_text(message);
    wait_any_input();
    set_window(1, 1, SCREEN_COLS, SCREEN_ROWS);
    set_attribute(settings.slot[SLOT_WEEKDAY]);
    go_to(x + 2, y + 1);
    for (int i = 0; i < width; ++i) put_char(' ');
}

}  // namespace

int check_longterm_text(int exclude, const char* text) {
    switch (longterm_text_problem(table, exclude, text, cal.sel_day, cal.sel_month, cal.sel_year)) {
        case LongtermProblem::wrong_date:
            refuse(" * Falsches Datum "_cp, 18);
            return 0;
        case LongtermProblem::overlap:
            refuse("   * Überlappungsfehler   "_cp, 26);
            return 0;
        case LongtermProblem::none:
            break;
    }
    return 1;
}
