#include "screen/charset.h"

// Not built yet: the display keeps the ROM glyphs and the standard colours.
void load_custom_charset() {}
void program_palette_entry(uint8_t, int) {}
void reset_standard_palette() {}
void reset_border() {}
void restore_rom_font() {}
