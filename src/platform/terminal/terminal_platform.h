// The program's normal face: a real terminal.
#pragma once

// Runs the program in the terminal and returns its exit status.
int run_in_terminal(int argc, char** argv);
