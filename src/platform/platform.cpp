#include "platform/platform.h"

#include <cstdlib>

namespace {
Platform* current = nullptr;
}

Platform& platform() {
    if (!current) std::abort();
    return *current;
}

void set_platform(Platform* p) { current = p; }

void end_program(int status) { throw ProgramEnd{status}; }
