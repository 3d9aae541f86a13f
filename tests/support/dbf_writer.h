// An independent dBASE III writer for test databases: it knows the file
// format, not the program's reader.
#pragma once
#include <cstdint>
#include <string>
#include <vector>

struct DbfRecord {
    char deleted = ' ';  // '*' for a deleted record
    char type = 'N';     // F, G, N, L, A, or anything else
    char j_mark = ' ';   // 'J' or blank
    int year = 1996, month = 1, day = 1;
    std::string text;    // CP437, at most 30 characters
    int code = 0;
};

struct DbfOptions {
    bool end_mark = true;         // write the 0x1A after the last record
    int header_length = 225;      // the records start here
    std::vector<std::string> field_names = {"ART", "JAHR", "MONAT", "TAG", "TEXT", "CODE"};
};

// The bytes of a whole file with six character fields of 2, 4, 2, 2, 31 and
// 2 bytes (43 in all).
std::vector<uint8_t> dbf_bytes(const std::vector<DbfRecord>& records, const DbfOptions& options = {});
void write_dbf(const std::string& path, const std::vector<DbfRecord>& records, const DbfOptions& options = {});
