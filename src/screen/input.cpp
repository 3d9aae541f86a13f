#include "screen/input.h"

#include "platform/console.h"
#include "platform/platform.h"
#include "settings/settings.h"

InputEvent input{};

int mouse_reset() { return platform().mouse_reset(); }
void mouse_show() { platform().mouse_show(); }
void mouse_hide() { platform().mouse_hide(); }
void install_mouse_handler(int mask, void (*handler)(int, int, int, int)) {
    platform().install_mouse_handler(mask, handler);
}

void mouse_event_handler(int mask, int buttons, int x, int y) {
    input.mouse_pending = static_cast<int16_t>(mask);
    input.mouse_buttons = static_cast<int16_t>(buttons);
    input.mouse_col = static_cast<int16_t>(static_cast<unsigned>(x) / 8 + 1);
    input.mouse_row = static_cast<int16_t>(static_cast<unsigned>(y) / 8 + 1);
}

bool key_available() {
    // Never block while a mouse report waits to be taken.
    return platform().key_available(input.mouse_pending == 0);
}

void poll_input(int mode) {
    input.key = -1;
    input.raw_key = -1;
    input.ext_key = 0;
    if (mode != 0 && input.mouse_active == 1) mouse_show();
    input.event_kind = 0;
    if (key_available()) {
        if (mode != 2) mouse_hide();
        input.mouse_row = 0;
        input.mouse_col = 0;
        input.mouse_active = 0;
        input.raw_key = platform().read_key_byte();
        if (input.raw_key == 0) input.ext_key = platform().read_key_byte();
        input.key = input.raw_key;
        if (input.raw_key >= 'A' && input.raw_key <= 'Z') input.key = static_cast<int16_t>(input.raw_key | 0x20);
        input.event_kind = 2;
    } else if (input.mouse_pending != 0) {
        input.mouse_active = 1;
        if ((input.mouse_buttons & 1) && input.button_was_down == 0) {
            mouse_hide();
            input.event_kind = 1;
        }
        input.button_was_down = input.mouse_buttons & 1;
    }
    input.mouse_pending = 0;
}

void wait_any_input() {
    // The message is on the screen now; keys typed before it were meant for
    // what came before, and the first of them would answer it unread.
    platform().present();
    platform().discard_typed_keys();
    input.event_kind = 0;
    while (input.event_kind == 0) poll_input(1);
}

int key_or_click(int code, int col_from, int col_to, int row) {
    int k = input.key != 0 ? input.key : input.ext_key;
    if (k == code) return 1;
    return input.mouse_col >= col_from && input.mouse_col <= col_to && input.mouse_row == row;
}

void draw_hotkey_label(const char* hot, const char* label) {
    // Plain output: a label never acts as a format.
    set_attribute(settings.slot[SLOT_HOTKEY]);
    put_text(hot);
    set_attribute(settings.slot[SLOT_MOUSEFIELD]);
    put_text(label);
}
