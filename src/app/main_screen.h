// The main screen's commands: one table of key, click area and action, read
// from the top for every event, as the dialogs read theirs. A new command is
// one row at the place its precedence asks for.
#pragma once
#include <cstddef>
#include <span>

#include "app/menu_bar.h"
#include "screen/input.h"

// Which key gives a command.
struct CommandKey {
    enum Kind {
        none,
        letter,  // the key's byte, A..Z folded to a..z; no extended key
        code,    // as key_or_click compares: the byte, or an extended key's scan code
        scan,    // an extended key with this scan code
        byte,    // the byte as read (Ctrl+C is 3)
        cursor,  // an extended key from the cursor keys' codes on
        any,     // every key
    };
    Kind kind = none;
    int value = 0;

    bool matches(const InputEvent& event) const;
};

struct MainCommand {
    const char* name;  // for the reader and the tests
    CommandKey key;
    // Where a click gives it (in screen cells); nullptr for no click.
    bool (*clicked)(int col, int row);
    // Whether the command is there now; nullptr for always.
    bool (*offered)();
    Next (*action)();
    // The event goes on to the rows below once this one acted; its action's
    // answer is not used.
    bool passes_on = false;
};

// The table, in the order it is read.
std::span<const MainCommand> main_commands();

// The next row from at on that takes the current event, with the state as
// it stands now; nullptr when none does. at moves past the row.
const MainCommand* next_main_command(std::size_t& at);

// Waits for one event and acts on it by the table.
Next wait_and_dispatch();
// After a command: waits on, or redraws the panel when the selection left
// the month it showed.
Next after_command();
