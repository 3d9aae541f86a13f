#include "entries/database.h"

// Not built yet: no entries are read or written.
void load_database() {}
bool save_database() { return true; }
void lock_data_directory() {}
