#include "entries/database.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "entries/entry_table.h"
#include "platform/cp437.h"
#include "platform/platform.h"

uint8_t dbf_header[DBF_HEADER_SIZE];
uint8_t dbf_fields[DBF_FIELDS_SIZE];

namespace {

// A decimal field: leading blanks skipped, then digits; no digits gives 0.
int field_number(const uint8_t* p, int width) {
    int i = 0;
    while (i < width && p[i] == ' ') ++i;
    int value = 0;
    for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return value;
}

int type_of_letter(uint8_t letter) {
    switch (letter) {
        case 'F': return TYPE_HOLIDAY;
        case 'G': return TYPE_BIRTHDAY;
        case 'N': return TYPE_NOTE;
        case 'L': return TYPE_LONGTERM;
        case 'A': return TYPE_TASK;
        default: return -1;
    }
}

}  // namespace

bool parse_database(const uint8_t* data, std::size_t size) {
    std::memset(dbf_header, 0, sizeof dbf_header);
    std::memset(dbf_fields, 0, sizeof dbf_fields);
    std::memcpy(dbf_header, data, size < sizeof dbf_header ? size : sizeof dbf_header);
    if (size > sizeof dbf_header) {
        std::size_t n = size - sizeof dbf_header;
        std::memcpy(dbf_fields, data + sizeof dbf_header, n < sizeof dbf_fields ? n : sizeof dbf_fields);
    }
    int16_t header_length = static_cast<int16_t>(dbf_header[8] | (dbf_header[9] << 8));
    // A header length before the start of the file reads nothing.
    if (header_length < 0) return true;
    std::size_t pos = static_cast<std::size_t>(header_length);
    while (table.entry_count < MAX_ENTRIES && pos + DBF_RECORD_SIZE <= size) {
        const uint8_t* r = data + pos;
        pos += DBF_RECORD_SIZE;
        int type = type_of_letter(r[1]);
        if (type < 0) continue;
        Entry e{};
        e.type = static_cast<int8_t>(type);
        e.active = r[0] == '*' ? 0 : 1;
        e.flags = r[2] == 'J' ? J_MARK : 0;
        e.year = static_cast<int16_t>(field_number(r + 3, 4));
        e.month = static_cast<uint8_t>(field_number(r + 7, 2));
        e.day = static_cast<uint8_t>(field_number(r + 9, 2));
        int n = 0;
        while (n < 29 && r[11 + n] != 0) {
            e.text[n] = static_cast<char>(r[11 + n]);
            ++n;
        }
        while (n > 0 && e.text[n - 1] == ' ') --n;
        e.text[n] = 0;
        e.flags |= static_cast<uint8_t>(field_number(r + 42, 2) & HOLIDAY_CODE_MASK);
        if (!add_entry(e)) return false;
    }
    return true;
}

void load_database() {
    FILE* f = std::fopen(DATABASE_FILE, "rb");
    if (!f) {
        platform().write_stdout("\n\r Nicht gefunden: velmora.dbf \n\r"_cp);
        end_program(0);
    }
    std::vector<uint8_t> data;
    uint8_t buffer[65536];
    std::size_t n;
    while ((n = std::fread(buffer, 1, sizeof buffer, f)) > 0) data.insert(data.end(), buffer, buffer + n);
    std::fclose(f);
    if (!parse_database(data.data(), data.size())) {
        platform().write_stdout("\n\r  Nicht genügend Speicher"_cp);
        end_program(0);
    }
}

// Not built yet: nothing is written.
bool save_database() { return true; }
void lock_data_directory() {}
