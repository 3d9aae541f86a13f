// The program: start-up, the main loop and the exit sequence.
#pragma once
#include <string>
#include <vector>

// Runs the program over the current platform with its command-line words
// (without the program name) and returns the exit status.
int velmora_main(const std::vector<std::string>& args);

// Clear the whole screen, or the area below the month panel, in SLOT_SCREEN.
void clear_screen();
void clear_below_panel();
