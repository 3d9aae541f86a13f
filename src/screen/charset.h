// The program's own glyphs and the tinted palette on the video hardware.
#pragma once
#include <cstdint>

void load_custom_charset();
void program_palette_entry(uint8_t palette_byte, int border_flag);
void reset_standard_palette();
void reset_border();
void restore_rom_font();
