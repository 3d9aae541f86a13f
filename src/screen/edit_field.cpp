#include "screen/edit_field.h"

#include <cstring>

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

}  // namespace

int16_t edit_field(char* text, int16_t length, char kind) {
    const TextInfo info = get_text_info();
    const int L = length > 0 ? length : 0;
    const int W = info.right - info.left + 1;
    const int B = info.bottom - info.top + 1;
    const int x0 = info.cur_x, y0 = info.cur_y;
    const uint8_t field_colour = settings.slot[SLOT_EDITOR];

    go_to(CANCEL_FROM, B);
    draw_hotkey_label("Esc", "∙Abbrechen"_cp);
    go_to(W - OK_FROM_RIGHT, B);
    draw_hotkey_label("╞─┘"_cp, " OK");

    set_attribute(field_colour);
    go_to(x0, y0);
    for (int i = 0; i < L + 2; ++i) put_char(' ');

    // Everything behind the text is 0 from here on, up to and including
    // text[L]; an initial text longer than the field is cut to it.
    int n = static_cast<int>(strnlen(text, static_cast<size_t>(L)));
    for (int i = n; i <= L; ++i) text[i] = 0;
    go_to(x0 + 1, y0);
    for (int i = 0; i < n; ++i) put_char(static_cast<uint8_t>(text[i]));

    int cur = n;
    int overwrite = 0;
    int16_t result = 0;

    for (;;) {
        set_cursor_shape(overwrite ? CURSOR_BLOCK : CURSOR_UNDERLINE);
        go_to(x0 + cur + 1, y0);
        poll_input(2);
        if (input.event_kind == 0) continue;

        const bool click = input.event_kind == 1;
        int p = 0, row = 0;
        if (click) {
            p = input.mouse_col - info.left + 1;
            row = input.mouse_row - info.top + 1;
            if (row != B && row != y0) continue;
        }
        const int raw = input.raw_key;
        const int ext = raw == 0 ? input.ext_key : 0;
        const bool on_buttons = click && row == B;

        if (raw == 13 || (on_buttons && p >= W - OK_FROM_RIGHT && p <= W - 1)) {
            text[n] = 0;
            result = 1;
            break;
        }
        if (raw == 27 || (on_buttons && p >= CANCEL_FROM && p <= CANCEL_TO)) {
            std::memset(text, 0, static_cast<size_t>(L) + 1);
            result = 0;
            break;
        }
        if (on_buttons) continue;

        if (ext == SCAN_INS) {
            overwrite = 1 - overwrite;
        } else if (ext == SCAN_HOME) {
            cur = 0;
        } else if (ext == SCAN_END) {
            cur = n;
        } else if (ext == SCAN_LEFT || ext == SCAN_RIGHT || (click && p >= x0 && p <= x0 + L + 1)) {
            int t = ext == SCAN_RIGHT ? cur + 1 : ext == SCAN_LEFT ? cur - 1 : p - x0 - 1;
            if (t < 0) t = 0;
            if (t > L) t = L;
            if (t > n) {
                // Placing the cursor behind the text pads it with blanks.
                for (int i = n; i < t; ++i) text[i] = ' ';
                text[t] = 0;
                n = t;
            }
            overwrite = click && t == cur ? 1 : 0;
            cur = t;
        } else if (ext == SCAN_DEL && cur < n) {
            std::memmove(text + cur, text + cur + 1, static_cast<size_t>(n - cur));
            --n;
        } else if (raw == 0) {
            continue;
        } else if (raw == 8 && cur > 0) {
            std::memmove(text + cur - 1, text + cur, static_cast<size_t>(n - cur + 1));
            --cur;
            --n;
        } else if (click) {
            // A click on the field's row beside the field: only redisplay.
        } else if (!accepted(raw, kind)) {
            continue;
        } else if (overwrite) {
            if (cur < L) {
                text[cur] = static_cast<char>(raw);
                ++cur;
                if (cur > n) n = cur;
            }
        } else if (n >= L) {
            set_cursor_shape(CURSOR_HIDDEN);
            set_attribute(field_colour);
            go_to(x0 + L + 1, y0);
            put_char(FULL_BLOCK);
            platform().wait_ms(FULL_FLASH_MS);
        } else {
            std::memmove(text + cur + 1, text + cur, static_cast<size_t>(n - cur + 1));
            text[cur] = static_cast<char>(raw);
            ++cur;
            ++n;
        }

        // Trailing blanks behind the cursor go; those before it stay while
        // the cursor stands behind them.
        int kept = cur;
        for (int i = L - 1; i >= cur; --i) {
            if (!is_blank(text[i])) {
                kept = i + 1;
                break;
            }
            text[i] = 0;
        }
        n = kept;
        text[n] = 0;

        set_cursor_shape(CURSOR_HIDDEN);
        set_attribute(field_colour);
        go_to(x0 + 1, y0);
        for (int i = 0; i < n; ++i) put_char(static_cast<uint8_t>(text[i]));
        for (int i = n; i <= L; ++i) put_char(' ');
    }

    for (int i = L - 1; i >= 0 && is_blank(text[i]); --i) text[i] = 0;
    set_cursor_shape(CURSOR_HIDDEN);
    go_to(x0, y0);
    set_attribute(info.attribute);
    return result;
}
