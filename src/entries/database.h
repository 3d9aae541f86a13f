// The entries database file velmora.dbf (a dBASE III table).
#pragma once
#include <cstddef>
#include <cstdint>
#include <vector>

inline constexpr const char* DATABASE_FILE = "velmora.dbf";
inline constexpr int DBF_HEADER_SIZE = 32;
inline constexpr int DBF_FIELDS_SIZE = 6 * 32;
inline constexpr int DBF_RECORD_SIZE = 44;

// Header and field descriptors as loaded; written back unchanged but for the
// record count and the date of the last update.
extern uint8_t dbf_header[DBF_HEADER_SIZE];
extern uint8_t dbf_fields[DBF_FIELDS_SIZE];

// Fills the entry table from the bytes of a database file (appending in file
// order). Never reads outside data. Returns false when memory ran out.
bool parse_database(const uint8_t* data, std::size_t size);

// Fills the entry table from the database file, or ends the program.
void load_database();
// The whole file as save_database writes it: the loaded header with today's
// date and the record count, the descriptors, and the entries whose keep
// mark is set, in canonical order with the coded holidays at their 1700
// dates (so sel_year is 1700 afterwards).
std::vector<uint8_t> database_image();
// Writes the kept entries; false (errno set) when the file could not be
// written, and the previous file is then left as it was.
bool save_database();
// Takes the data directory for this run, or ends the program when another
// copy of the program already has it.
void lock_data_directory();
