#include "support/dbf_writer.h"

#include <cstdio>
#include <cstring>

#include "support/fixtures.h"

std::vector<uint8_t> dbf_bytes(const std::vector<DbfRecord>& records, const DbfOptions& options) {
    std::vector<uint8_t> out(32, 0);
    out[0] = 0x03;
    out[1] = 96;
    out[2] = 4;
    out[3] = 7;
    uint32_t n = static_cast<uint32_t>(records.size());
    for (int i = 0; i < 4; ++i) out[4 + i] = static_cast<uint8_t>(n >> (8 * i));
    out[8] = static_cast<uint8_t>(options.header_length & 0xFF);
    out[9] = static_cast<uint8_t>(options.header_length >> 8);
    out[10] = 44;
    out[11] = 0;
    const int lengths[6] = {2, 4, 2, 2, 31, 2};
    for (int f = 0; f < 6; ++f) {
        uint8_t d[32] = {};
        std::strncpy(reinterpret_cast<char*>(d), options.field_names[f].c_str(), 10);
        d[11] = 'C';
        d[16] = static_cast<uint8_t>(lengths[f]);
        out.insert(out.end(), d, d + 32);
    }
    out.push_back(0x0D);
    out.resize(static_cast<std::size_t>(options.header_length), 0);
    for (const DbfRecord& r : records) {
        char rec[64];
        std::snprintf(rec, sizeof rec, "%c%c%c%4d%2d%2d%-30.30s %2d", r.deleted, r.type, r.j_mark, r.year % 10000,
                      r.month % 100, r.day % 100, r.text.c_str(), r.code % 100);
        out.insert(out.end(), rec, rec + 44);
    }
    if (options.end_mark) out.push_back(0x1A);
    return out;
}

void write_dbf(const std::string& path, const std::vector<DbfRecord>& records, const DbfOptions& options) {
    write_file(path, dbf_bytes(records, options));
}
