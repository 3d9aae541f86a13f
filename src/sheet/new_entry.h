// Adding an entry from the day sheet, and completing a move.
#pragma once

#include <cstddef>

#include "entries/entry_table.h"

// is_blank, copy_text and the limits a new entry is held to.
#include "entries/new_entry_rules.h"

// Adds one entry of the kind sheet_mode on the selected day, its text typed
// into a field on the sheet's button row; while a note is being moved it
// puts that note on the selected day instead of asking. Returns 1 when an
// entry was added (the caller redraws its calendar), else 0; leaves the
// sheet redrawn, the whole screen as the window and the pointer hidden.
// When no memory is left for the entry it throws std::bad_alloc, with an
// unfinished move still pending, so that the program ends through the save
// that keeps the session's changes.
int new_entry();

// How new_entry appends its entry to the table: add_entry, or in tests one
// that finds no memory.
extern Entry* (*allocate_entry)(const Entry& entry);
