// The entries database file velmora.dbf (a dBASE III table).
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "entries/entry_table.h"
#include "platform/files.h"

inline constexpr const char* DATABASE_FILE = "velmora.dbf";
inline constexpr int DBF_HEADER_SIZE = 32;
inline constexpr int DBF_FIELDS_SIZE = 6 * 32;
inline constexpr int DBF_RECORD_SIZE = 44;

// What a load read of a database file beside the entries it put into a
// table: everything the next save of that table writes back as it was. A
// value: the program holds one for its diary, a tool one per diary it works
// on. Default-constructed it stands for no file (the standard header place).
struct DatabaseFile {
    // Header and field descriptors; written back unchanged but for the record
    // count and the date of the last update.
    uint8_t header[DBF_HEADER_SIZE] = {};
    uint8_t fields[DBF_FIELDS_SIZE] = {};
    // The bytes from offset 224 up to the first record of a header longer
    // than the standard one (more descriptors, padding of another writer).
    std::vector<uint8_t> header_tail;
    // Records the table does not hold (unknown kinds, and everything past its
    // capacity), 44 bytes each, in file order.
    std::vector<uint8_t> kept_records;
    // Each record taken into the table, as its bytes and as it was taken;
    // an entry names its own by Entry::source_record.
    struct Record {
        uint8_t bytes[DBF_RECORD_SIZE];
        Entry taken;
    };
    std::vector<Record> records;
    // The file the load read, which a save replaces and nothing else.
    FileOrigin origin;
    // Tells the entries of this load from those of any other
    // (Entry::source_file); 0 for no load.
    uint32_t serial = 0;

    std::size_t kept_record_count() const { return kept_records.size() / DBF_RECORD_SIZE; }
    // Where the records start: the stated header length, or the standard
    // place when no file was loaded.
    int record_start() const;
};

// Why the bytes of a database file cannot be taken whole, in CP437 ("leer",
// "Kopf unvollständig", "keine dBASE-III-Tabelle", "Satzlänge 17 statt 44",
// ...); empty when they can: a dBASE III table of 44-byte records, whole
// records after the header, and at most an end mark after them.
std::string database_file_problem(const uint8_t* data, std::size_t size);

// A load: what it came to and, when it succeeded, what it read.
struct DatabaseLoad {
    LoadResult result;
    DatabaseFile file;
    explicit operator bool() const { return static_cast<bool>(result); }
};

// Appends the records of the bytes of a database file to the table, in file
// order, once database_file_problem has found nothing (otherwise the table
// stays as it was). Records of unknown kinds, and those beyond the table's
// capacity, go into the file value as they are. Never reads outside data.
DatabaseLoad read_database(const uint8_t* data, std::size_t size, EntryTable& into);
// The same from the database file at path.
DatabaseLoad read_database_file(const char* path, EntryTable& into);

// The whole file as a save writes it, a function of the file value, the
// table and today's date alone: the loaded header with today's date and the
// record count, the descriptors, the entries whose keep mark is set in
// canonical order (a stable sort of the table's sequence) with the coded
// holidays at their 1700 dates, then the records the table does not hold,
// byte for byte, and the end mark.
std::vector<uint8_t> database_image(const DatabaseFile& file, const EntryTable& entries, int today_day,
                                    int today_month, int today_year);
// Writes that image over the file the load read (path when there was none),
// refused when another file stands there now; on failure the previous file
// is left as it was.
FileResult write_database(const char* path, const DatabaseFile& file, const EntryTable& entries, int today_day,
                          int today_month, int today_year);

// ---- The program's own diary file ----------------------------------------
// The entry points below work on this one value and on the table `table`.
extern DatabaseFile program_database;

// read_database into `table`; program_database takes what it read when the
// load succeeded, and stays as it was otherwise.
LoadResult parse_database(const uint8_t* data, std::size_t size);
LoadResult load_database_from(const char* path);
// The same from the database file in the current directory.
LoadResult load_database();

// How many records the loaded file held that the table does not.
std::size_t kept_record_count();

// database_image of program_database and the given table.
std::vector<uint8_t> database_image(const EntryTable& entries, int today_day, int today_month, int today_year);
// The same for `table` and today's date of the calendar state.
std::vector<uint8_t> database_image();
// Writes the file in the current directory; on failure the previous file is
// left as it was.
FileResult save_database();
