// The entries database file velmora.dbf (a dBASE III table).
#pragma once

inline constexpr const char* DATABASE_FILE = "velmora.dbf";

// Fills the entry table from the database file, or ends the program.
void load_database();
// Writes the kept entries; false (errno set) when the file could not be written.
bool save_database();
// Takes the data directory for this run, or ends the program when another
// copy of the program already has it.
void lock_data_directory();
