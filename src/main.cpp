#include "platform/terminal/terminal_platform.h"

int main(int argc, char** argv) { return run_in_terminal(argc, argv); }
