// Signals for the terminal backend. Handlers only note what happened and
// wake the waiting main loop through a pipe; the loop acts on the notes.
// Every signal whose default would end the program is a termination
// request: only the first one counts, later ones change nothing, so that
// nothing cuts the save that follows short. SIGPIPE and SIGXFSZ are ignored:
// the write fails and is reported instead of the process dying midway.
// Fatal signals cannot wait: their handler gives the terminal back with a
// fixed escape text and the saved settings, then dies as it would have.
#pragma once
#include <termios.h>

struct SignalNotes {
    int termination = 0;  // the first signal that asked the program to end
    bool resized = false;
    bool stop = false;       // SIGTSTP
    bool continued = false;  // SIGCONT
};

// Installs the handlers; false when the wake-up pipe cannot be made.
bool install_signal_handlers();
// Puts the default actions back. The termination signals stay blocked from
// here on: a late one must not end the process by another signal than the
// first; die_by_signal lets its own one through. After a termination a stop
// is ignored, so that nothing holds the ending.
void remove_signal_handlers();
// The read end of the wake-up pipe (-1 before installing).
int signal_wake_fd();
// Takes the notes made since the last call and empties the pipe.
SignalNotes take_signal_notes();
// Peeks at a pending termination without taking it.
int pending_termination();

// What a fatal signal's handler writes and sets: a fixed text (not copied:
// it must live for the whole run) and the terminal settings to restore.
// Pass fd -1 to disarm.
void set_emergency_restore(int fd, const char* text, const termios* mode);

// Ends the process with sig's default action (after the terminal is back).
[[noreturn]] void die_by_signal(int sig);
// Stops the process as Ctrl+Z asks (after the display is given back) and
// returns once it is continued, with the handlers in place again.
void stop_as_asked();
