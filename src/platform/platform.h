// What DOS, the BIOS and the mouse driver gave the program, as one narrow
// interface. The terminal backend and the headless scripted backend implement
// it; all program code runs unchanged over either.
#pragma once
#include <cstdint>
#include <string>

struct LocalTime {
    int year, month, day;       // month 1..12
    int hour, minute, second;
    int millisecond;
};

// Called with the condition mask (bit 0 moved, bit 1 left pressed, bit 2 left
// released), the button state (bit 0 left down) and the position in virtual
// pixels, 8 per text cell.
using MouseHandler = void (*)(int mask, int buttons, int x, int y);

// Where the program's data files are.
struct DataDirectory {
    std::string path;  // empty when no directory can be found
    // The user's own data directory, taken because no other holds data: it
    // may not exist yet, and a first run finds no files in it.
    bool user_default = false;
};

class Platform {
public:
    virtual ~Platform() = default;

    // Keyboard. key_available never spins: a call that finds nothing hands
    // back an empty answer; the next one, with no input and no change on the
    // console in between, blocks until input arrives or the clock reaches its
    // next second. With may_block false it only looks. A mouse report that
    // arrives while waiting goes to the handler and ends the wait.
    virtual bool key_available(bool may_block) = 0;
    // The next keyboard byte; an extended key is 0 followed by its scan code.
    virtual uint8_t read_key_byte() = 0;
    virtual void wait_ms(int ms) = 0;
    // Drops the keys that have arrived and are not read yet: a message that
    // waits for a key takes none typed before it showed. Mouse reports that
    // arrived still reach the handler.
    virtual void discard_typed_keys() = 0;

    // Mouse driver: reset returns the number of buttons, 0 without a mouse;
    // it hides the pointer and removes the handler.
    virtual int mouse_reset() = 0;
    virtual void mouse_show() = 0;
    virtual void mouse_hide() = 0;
    virtual void install_mouse_handler(int mask, MouseHandler handler) = 0;

    // DOS services.
    virtual LocalTime now() = 0;
    // CP437 text for standard output.
    virtual void write_stdout(const std::string& cp437) = 0;
    // The directory of the program's data files.
    virtual DataDirectory data_directory() = 0;

    // Shows the console as it stands now (backends also do this on their own
    // whenever the program is about to wait).
    virtual void present() = 0;

    // For a wait on something else (the sync): the descriptor the display's
    // events come on, -1 when it needs no serving meanwhile; serve_display
    // takes what came (a ping of the window system, a redraw, a close) and
    // sends what is due. Called before each such wait and whenever the
    // descriptor is readable.
    virtual int display_fd() { return -1; }
    virtual void serve_display() {}
};

// The rule every backend waits by: a look that finds no input answers empty
// once; only a second look with no input and nothing drawn in between waits.
class WaitRule {
public:
    // True when the caller should block now; otherwise it answers empty.
    bool time_to_wait();
    // Whether time_to_wait would say so, without changing anything.
    bool would_wait() const;
    void input_arrived() { answered_empty_ = false; }

private:
    bool answered_empty_ = false;
    uint64_t drawn_ = 0;
};

Platform& platform();
void set_platform(Platform* p);

// Ends the program with a status from anywhere, as DOS's exit did; the entry
// point catches it, gives the display back and returns the status.
struct ProgramEnd {
    int status;
};
[[noreturn]] void end_program(int status);

// The display was taken away (hang-up, termination request): the entry point
// saves what can be saved and ends.
struct DisplayLost {
    int signal;
};
