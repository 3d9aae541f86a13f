// The one input record every modal loop reads, and the routines that fill and
// test it. The mouse handler only stores the latest report; poll_input takes
// at most one event per call.
#pragma once
#include <cstdint>

#include "platform/scan_codes.h"

struct InputEvent {
    int16_t mouse_col;      // 1..80, 0 after a key
    int16_t mouse_row;      // 1..25, 0 after a key
    int16_t mouse_buttons;  // bit 0 left button down
    int16_t mouse_pending;  // condition mask of the last report not yet taken
    int16_t mouse_active;   // the last event taken was a mouse report
    int16_t key;            // first byte, A..Z folded to a..z; 0 extended; -1 none
    int16_t ext_key;        // scan code of an extended key, else 0
    int16_t raw_key;        // first byte as read; -1 none
    int16_t event_kind;     // 0 nothing, 1 left button went down, 2 key
    int16_t button_was_down;
};

extern InputEvent input;

// Mouse driver layer.
int mouse_reset();
void mouse_show();
void mouse_hide();
void install_mouse_handler(int mask, void (*handler)(int, int, int, int));
void mouse_event_handler(int mask, int buttons, int x, int y);

// A key is waiting (blocks as the platform does when nothing is pending).
bool key_available();

void poll_input(int mode);
void wait_any_input();
int key_or_click(int code, int col_from, int col_to, int row);

// The columns of a click target on one row.
struct ClickSpan {
    int from, to;
};

// A rectangle of cells a click may hit.
struct ClickRect {
    int col_from, col_to, row_from, row_to;
    constexpr bool contains(int col, int row) const {
        return col >= col_from && col <= col_to && row >= row_from && row <= row_to;
    }
};

// hot in SLOT_HOTKEY, then label in SLOT_MOUSEFIELD, which stays current.
void draw_hotkey_label(const char* hot, const char* label);
