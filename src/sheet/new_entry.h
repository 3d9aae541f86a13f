// Adding an entry from the day sheet, and completing a move.
#pragma once

int new_entry();
