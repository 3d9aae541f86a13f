// The first data files of a new diary, as velmora-admin init and the
// program's first run in a new data directory create them.
#pragma once
#include <cstdint>
#include <vector>

struct FirstFile {
    const char* name;
    std::vector<uint8_t> bytes;
};

// The sixteen federal states by their ISO 3166-2 codes ("DE-BY") and names
// (UTF-8).
struct Land {
    const char* code;
    const char* name;
};
extern const Land lands[16];
bool is_land(const char* code);

// velmora.bin with the first settings (scrambled with a fresh key), then
// velmora.dbf holding the public holidays of Germany, the movable ones with
// their rule, dated today: those of the state land (a code of lands), or
// without one those of every state and Fastnacht. Leaves the entry table
// and the loaded header as they were; made before any database is loaded,
// it holds nothing else.
std::vector<FirstFile> first_files(int today_day, int today_month, int today_year, const char* land = nullptr);
