#include "platform/platform.h"

#include <cstdlib>

#include "platform/console.h"

namespace {
Platform* current = nullptr;
}

Platform& platform() {
    if (!current) std::abort();
    return *current;
}

void set_platform(Platform* p) { current = p; }

void end_program(int status) { throw ProgramEnd{status}; }

bool WaitRule::would_wait() const { return answered_empty_ && drawn_ == console().version; }

bool WaitRule::time_to_wait() {
    // A program that still draws is not waiting yet.
    if (would_wait()) return true;
    answered_empty_ = true;
    drawn_ = console().version;
    return false;
}
