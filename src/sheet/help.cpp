#include "sheet/help.h"

// Not built yet.
void show_main_help() {}
