// The one-line text field of every dialog: typing, positioning and deleting
// by keys and mouse, with the dialog's Abbrechen and OK buttons on the
// window's last row.
#pragma once
#include <cstdint>

// kind 'd': digits and the point only; any other kind: every byte but
// control codes (byte 21, the section sign, is a glyph and accepted).
inline constexpr char FIELD_DIGITS = 'd';
inline constexpr char FIELD_ANY = 'a';

// Runs on the current window with the field's first cell at the cursor.
// text is a buffer of at least length + 1 bytes holding the initial text; on
// return it holds the result without trailing blanks. An initial text longer
// than the field is shown as far as the field reaches and comes back whole
// when the user leaves it as it was (its buffer holds it already). Returns 1 for Enter or
// OK, 0 for Esc or Abbrechen (the buffer is then empty). The window, the
// cursor cell and the attribute are as they were on entry; the text cursor is
// hidden.
int16_t edit_field(char* text, int16_t length, char kind);
