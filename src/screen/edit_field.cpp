#include "screen/edit_field.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "screen/input.h"
#include "settings/settings.h"

namespace {

// Buttons on the window's last row, in window columns.
constexpr int CANCEL_FROM = 2;
constexpr int CANCEL_TO = 14;
constexpr int OK_FROM_RIGHT = 6;  // OK spans W - 6 .. W - 1
constexpr int FULL_FLASH_MS = 50;
constexpr uint8_t FULL_BLOCK = 219;
constexpr int SECTION_SIGN = 21;

bool is_blank(char c) { return c == ' ' || c == 0; }

bool accepted(int byte, char kind) {
    if (byte >= 1 && byte <= 31 && byte != SECTION_SIGN) return false;
    if (kind == FIELD_DIGITS) return (byte >= '0' && byte <= '9') || byte == '.';
    return true;
}

// The field as it is being edited.
struct Field {
    char* text;
    int L;      // the field's length
    char kind;
    int x0, y0;  // the field's first cell, in the window
    int W, B;    // the window's width and last row
    int left, top;  // the window's origin on the screen
    uint8_t colour;
    int n = 0;    // the text's length
    int cur = 0;  // the text position before which the cursor stands
    int overwrite = 0;
};

// What one event asks of the field.
enum class Step {
    accept,     // Enter or OK
    cancel,     // Esc or Abbrechen
    ignore,     // nothing to show
    full,       // typed into a full field
    redisplay,  // the text or the cursor changed
};

// --- keys and clicks: the text and the cursor, nothing drawn -------------

void move_cursor(Field& f, int t, bool click) {
    if (t < 0) t = 0;
    if (t > f.L) t = f.L;
    if (t > f.n) {
        // Placing the cursor behind the text pads it with blanks.
        for (int i = f.n; i < t; ++i) f.text[i] = ' ';
        f.text[t] = 0;
        f.n = t;
    }
    f.overwrite = click && t == f.cur ? 1 : 0;
    f.cur = t;
}

Step type_byte(Field& f, int raw) {
    if (f.overwrite) {
        if (f.cur < f.L) {
            f.text[f.cur] = static_cast<char>(raw);
            ++f.cur;
            if (f.cur > f.n) f.n = f.cur;
        }
        return Step::redisplay;
    }
    if (f.n >= f.L) return Step::full;
    std::memmove(f.text + f.cur + 1, f.text + f.cur, static_cast<size_t>(f.n - f.cur + 1));
    f.text[f.cur] = static_cast<char>(raw);
    ++f.cur;
    ++f.n;
    return Step::redisplay;
}

Step apply_event(Field& f) {
    const bool click = input.event_kind == 1;
    int p = 0, row = 0;
    if (click) {
        p = input.mouse_col - f.left + 1;
        row = input.mouse_row - f.top + 1;
        if (row != f.B && row != f.y0) return Step::ignore;
    }
    const int raw = input.raw_key;
    const int ext = raw == 0 ? input.ext_key : 0;
    const bool on_buttons = click && row == f.B;

    if (raw == 13 || (on_buttons && p >= f.W - OK_FROM_RIGHT && p <= f.W - 1)) return Step::accept;
    if (raw == 27 || (on_buttons && p >= CANCEL_FROM && p <= CANCEL_TO)) return Step::cancel;
    if (on_buttons) return Step::ignore;

    if (ext == SCAN_INS) {
        f.overwrite = 1 - f.overwrite;
    } else if (ext == SCAN_HOME) {
        f.cur = 0;
    } else if (ext == SCAN_END) {
        f.cur = f.n;
    } else if (ext == SCAN_RIGHT) {
        move_cursor(f, f.cur + 1, false);
    } else if (ext == SCAN_LEFT) {
        move_cursor(f, f.cur - 1, false);
    } else if (click && p >= f.x0 && p <= f.x0 + f.L + 1) {
        move_cursor(f, p - f.x0 - 1, true);
    } else if (ext == SCAN_DEL && f.cur < f.n) {
        std::memmove(f.text + f.cur, f.text + f.cur + 1, static_cast<size_t>(f.n - f.cur));
        --f.n;
    } else if (raw == 0) {
        return Step::ignore;
    } else if (raw == 8 && f.cur > 0) {
        std::memmove(f.text + f.cur - 1, f.text + f.cur, static_cast<size_t>(f.n - f.cur + 1));
        --f.cur;
        --f.n;
    } else if (click) {
        // A click on the field's row beside the field: only redisplay.
    } else if (!accepted(raw, f.kind)) {
        return Step::ignore;
    } else {
        return type_byte(f, raw);
    }
    return Step::redisplay;
}

// Trailing blanks behind the cursor go; those before it stay while the
// cursor stands behind them.
void trim_behind_cursor(Field& f) {
    int kept = f.cur;
    for (int i = f.L - 1; i >= f.cur; --i) {
        if (!is_blank(f.text[i])) {
            kept = i + 1;
            break;
        }
        f.text[i] = 0;
    }
    f.n = kept;
    f.text[f.n] = 0;
}

// --- drawing: reads the field, writes nothing of it ------------------------

void draw_buttons(const Field& f) {
    go_to(CANCEL_FROM, f.B);
    draw_hotkey_label("Esc", "∙Abbrechen"_cp);
    go_to(f.W - OK_FROM_RIGHT, f.B);
    draw_hotkey_label("╞─┘"_cp, " OK");
}

// The text and blanks up to and including the end cell.
void draw_text(const Field& f) {
    set_cursor_shape(CURSOR_HIDDEN);
    set_attribute(f.colour);
    go_to(f.x0 + 1, f.y0);
    for (int i = 0; i < f.n; ++i) put_char(static_cast<uint8_t>(f.text[i]));
    for (int i = f.n; i <= f.L; ++i) put_char(' ');
}

void flash_full(const Field& f) {
    set_cursor_shape(CURSOR_HIDDEN);
    set_attribute(f.colour);
    go_to(f.x0 + f.L + 1, f.y0);
    put_char(FULL_BLOCK);
    platform().wait_ms(FULL_FLASH_MS);
}

void place_cursor(const Field& f) {
    set_cursor_shape(f.overwrite ? CURSOR_BLOCK : CURSOR_UNDERLINE);
    go_to(f.x0 + f.cur + 1, f.y0);
}

std::string without_trailing_blanks(std::string s) {
    while (!s.empty() && is_blank(s.back())) s.pop_back();
    return s;
}

}  // namespace

int16_t edit_field(char* text, int16_t length, char kind) {
    const TextInfo info = get_text_info();
    Field f{text, length > 0 ? length : 0, kind, info.cur_x, info.cur_y, info.right - info.left + 1,
            info.bottom - info.top + 1, info.left, info.top, settings.slot[SLOT_EDITOR]};

    // A text longer than the field (a file may hold one) is shown as far as
    // the field reaches and edited there; left as it was, it is kept whole.
    const std::string whole = text;
    const bool longer = static_cast<int>(whole.size()) > f.L;

    draw_buttons(f);
    set_attribute(f.colour);
    go_to(f.x0, f.y0);
    for (int i = 0; i < f.L + 2; ++i) put_char(' ');

    // Everything behind the text is 0 from here on, up to and including
    // text[L].
    f.n = static_cast<int>(strnlen(text, static_cast<size_t>(f.L)));
    for (int i = f.n; i <= f.L; ++i) text[i] = 0;
    go_to(f.x0 + 1, f.y0);
    for (int i = 0; i < f.n; ++i) put_char(static_cast<uint8_t>(text[i]));
    f.cur = f.n;

    int16_t result = 0;
    for (;;) {
        place_cursor(f);
        poll_input(2);
        if (input.event_kind == 0) continue;
        const Step step = apply_event(f);
        if (step == Step::accept) {
            text[f.n] = 0;
            result = 1;
            break;
        }
        if (step == Step::cancel) {
            std::memset(text, 0, (longer ? whole.size() : static_cast<size_t>(f.L)) + 1);
            result = 0;
            break;
        }
        if (step == Step::ignore) continue;
        if (step == Step::full) flash_full(f);
        trim_behind_cursor(f);
        draw_text(f);
    }

    for (int i = f.L - 1; i >= 0 && is_blank(text[i]); --i) text[i] = 0;
    // Nothing of the long text's tail is left behind the result.
    if (longer) std::memset(text + f.L, 0, whole.size() - static_cast<size_t>(f.L) + 1);
    if (result == 1 && longer &&
        without_trailing_blanks(text) == without_trailing_blanks(whole.substr(0, static_cast<size_t>(f.L)))) {
        const std::string kept = without_trailing_blanks(whole);
        std::memcpy(text, kept.c_str(), kept.size() + 1);
    }
    set_cursor_shape(CURSOR_HIDDEN);
    go_to(f.x0, f.y0);
    set_attribute(info.attribute);
    return result;
}
