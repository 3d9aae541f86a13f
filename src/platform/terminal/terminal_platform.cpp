#include "platform/terminal/terminal_platform.h"

#include <cstdio>

int run_in_terminal(int, char**) {
    std::fprintf(stderr, "velmora: the terminal backend is not built yet\n");
    return 1;
}
