#include "entries/database.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "calendar/movable_holidays.h"
#include "entries/entry_table.h"
#include "platform/cp437.h"
#include "platform/files.h"
#include "state/calendar_state.h"

DatabaseFile program_database;

namespace {

// Where the records start in a table with six descriptors.
constexpr int STANDARD_HEADER_LENGTH = DBF_HEADER_SIZE + DBF_FIELDS_SIZE + 1;
constexpr uint8_t END_OF_DESCRIPTORS = 0x0D;
constexpr uint8_t END_MARK = 0x1A;

const char type_letters[] = "FGNLA";

// The serial of the latest load; one process makes far fewer than 2^32.
uint32_t last_serial = 0;

int stored_header_length(const DatabaseFile& file) { return file.header[8] | (file.header[9] << 8); }

// A decimal field: leading blanks skipped, an optional sign, then digits; no
// digits gives 0.
int field_number(const uint8_t* p, int width) {
    int i = 0;
    while (i < width && p[i] == ' ') ++i;
    bool negative = false;
    if (i < width && (p[i] == '-' || p[i] == '+')) negative = p[i++] == '-';
    int value = 0;
    for (; i < width && p[i] >= '0' && p[i] <= '9'; ++i) value = value * 10 + (p[i] - '0');
    return negative ? -value : value;
}

// Right-aligned in its field; a value too wide for it is held at the
// field's limit rather than spilling into the next field.
void put_number(char* p, int width, int value) {
    int high = width == 4 ? 9999 : 99;
    int low = width == 4 ? -999 : -9;
    if (value > high) value = high;
    if (value < low) value = low;
    char digits[8];
    std::snprintf(digits, sizeof digits, "%*d", width, value);
    std::memcpy(p, digits, static_cast<std::size_t>(width));
}

int type_of_letter(uint8_t letter) {
    const char* p = letter ? std::strchr(type_letters, letter) : nullptr;
    return p ? static_cast<int>(p - type_letters) : -1;
}

void build_record(const Entry& e, char* r) {
    std::memset(r, ' ', DBF_RECORD_SIZE);
    r[0] = e.active ? ' ' : '*';
    r[1] = type_letters[e.type];
    r[2] = e.j_mark() ? 'J' : ' ';
    put_number(r + 3, 4, e.year);
    put_number(r + 7, 2, e.month);
    put_number(r + 9, 2, e.day);
    for (int i = 0; i < 29 && e.text[i] != 0; ++i) r[11 + i] = e.text[i];
    put_number(r + 42, 2, e.holiday_code());
}

// A record read from the file goes back as its own bytes in every field the
// entry still holds as it was taken (another writer's padding, text after a
// NUL, marks and flags this program does not set, numbers written its own
// way); only the fields that changed are written anew. The text's 30th
// character and the blank after it are this program's, as ever.
void merge_record(const DatabaseFile::Record& from, const Entry& e, char* r) {
    const Entry& taken = from.taken;
    const uint8_t* old = from.bytes;
    auto keep = [&](int offset, int width) { std::memcpy(r + offset, old + offset, static_cast<std::size_t>(width)); };
    if (e.active == taken.active) keep(0, 1);
    if (e.j_mark() == taken.j_mark()) keep(2, 1);
    if (e.year == taken.year) keep(3, 4);
    if (e.month == taken.month) keep(7, 2);
    if (e.day == taken.day) keep(9, 2);
    if (std::strcmp(e.text, taken.text) == 0) keep(11, 29);
    if (e.holiday_code() == taken.holiday_code()) keep(42, 2);
}

void put_u32(uint8_t* p, uint32_t v) {
    for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}


// Takes header, descriptors and any longer header's tail from a file that
// database_file_problem accepted; returns where the records start.
std::size_t take_header(const uint8_t* data, std::size_t size, DatabaseFile& file) {
    std::memcpy(file.header, data, sizeof file.header);
    std::size_t n = size - sizeof file.header;
    std::memcpy(file.fields, data + sizeof file.header, n < sizeof file.fields ? n : sizeof file.fields);
    const std::size_t start = static_cast<std::size_t>(file.record_start());
    if (start > static_cast<std::size_t>(STANDARD_HEADER_LENGTH)) {
        const std::size_t from = STANDARD_HEADER_LENGTH - 1;
        file.header_tail.assign(data + from, data + start);
    }
    return start;
}

// One 44-byte record of a known kind as an entry.
Entry record_entry(const uint8_t* r, int type) {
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
    // A code the program does not have selects no rule; the record keeps its
    // own bytes for it.
    const int code = field_number(r + 42, 2);
    if (code >= 0 && code <= HOLIDAY_CODE_MASK) e.flags |= static_cast<uint8_t>(code);
    return e;
}

unsigned u16_at(const uint8_t* p) { return p[0] | (p[1] << 8); }

}  // namespace

std::string database_file_problem(const uint8_t* data, std::size_t size) {
    if (data == nullptr || size == 0) return "leer";
    if (size < static_cast<std::size_t>(DBF_HEADER_SIZE)) return "Kopf unvollständig"_cp;
    // Bits 0..2 of the version byte are the table's version: 3 for the
    // dBASE III family (with or without memo file, and dBASE IV's tables of
    // the same layout).
    if ((data[0] & 0x07) != 3) return "keine dBASE-III-Tabelle";
    const unsigned record_length = u16_at(data + 10);
    if (record_length != DBF_RECORD_SIZE)
        return "Satzlänge "_cp + std::to_string(record_length) + " statt " + std::to_string(DBF_RECORD_SIZE);
    const unsigned header_length = u16_at(data + 8);
    if (header_length <= static_cast<unsigned>(DBF_HEADER_SIZE))
        return "Kopflänge "_cp + std::to_string(header_length) + " ungültig"_cp;
    if (header_length > size) return "Kopf unvollständig"_cp;
    // Whole records, then the end mark or nothing: a partial record would
    // be lost at the next save.
    const std::size_t rest = (size - header_length) % DBF_RECORD_SIZE;
    if (rest != 0 && !(rest == 1 && data[size - 1] == END_MARK)) return "letzter Satz unvollständig"_cp;
    return {};
}

int DatabaseFile::record_start() const {
    // A loaded file's length always lies past the 32-byte header.
    int length = stored_header_length(*this);
    return length < DBF_HEADER_SIZE ? STANDARD_HEADER_LENGTH : length;
}

DatabaseLoad read_database(const uint8_t* data, std::size_t size, EntryTable& into) {
    DatabaseLoad load;
    std::string problem = database_file_problem(data, size);
    if (!problem.empty()) {
        load.result = LoadResult::damage(problem);
        return load;
    }
    try {
        DatabaseFile& file = load.file;
        file.serial = ++last_serial;
        std::size_t pos = take_header(data, size, file);
        for (; size - pos >= DBF_RECORD_SIZE; pos += DBF_RECORD_SIZE) {
            const uint8_t* r = data + pos;
            int type = type_of_letter(r[1]);
            // Records the table cannot hold go back into the file as they came.
            if (type < 0 || into.entry_count >= MAX_ENTRIES) {
                file.kept_records.insert(file.kept_records.end(), r, r + DBF_RECORD_SIZE);
                continue;
            }
            DatabaseFile::Record& record = file.records.emplace_back();
            std::memcpy(record.bytes, r, DBF_RECORD_SIZE);
            record.taken = record_entry(r, type);
            Entry e = record.taken;
            e.source_file = file.serial;
            e.source_record = static_cast<uint32_t>(file.records.size() - 1);
            if (!add_entry(into, e)) {
                load.result = LoadResult::out_of_memory();
                return load;
            }
        }
    } catch (const std::bad_alloc&) {
        load.result = LoadResult::out_of_memory();
    }
    return load;
}

DatabaseLoad read_database_file(const char* path, EntryTable& into) {
    // Far more than 2000 entries and the records kept beside them need.
    constexpr std::size_t LARGEST_FILE = 64u << 20;
    DatabaseLoad load;
    try {
        std::vector<uint8_t> bytes;
        FileOrigin origin;
        FileResult read = read_regular_file(path, LARGEST_FILE, bytes, origin);
        if (!read) {
            load.result = LoadResult::read_failed(read.error);
            return load;
        }
        load = read_database(bytes.data(), bytes.size(), into);
        load.file.origin = origin;
        return load;
    } catch (const std::bad_alloc&) {
        load.result = LoadResult::out_of_memory();
        return load;
    }
}

std::vector<uint8_t> database_image(const DatabaseFile& file, const EntryTable& entries, int today_day,
                                    int today_month, int today_year) {
    const int start = file.record_start();
    std::vector<uint8_t> out(static_cast<std::size_t>(start > STANDARD_HEADER_LENGTH ? start : STANDARD_HEADER_LENGTH));
    uint8_t* header = out.data();
    std::memcpy(header, file.header, DBF_HEADER_SIZE);
    // Years since 1900, as dBASE readers count them; a byte ends at 2155.
    const int since_1900 = today_year - 1900;
    header[1] = static_cast<uint8_t>(since_1900 < 0 ? 0 : since_1900 > 255 ? 255 : since_1900);
    header[2] = static_cast<uint8_t>(today_month);
    header[3] = static_cast<uint8_t>(today_day);
    if (stored_header_length(file) < DBF_HEADER_SIZE) {
        header[8] = STANDARD_HEADER_LENGTH & 0xFF;
        header[9] = STANDARD_HEADER_LENGTH >> 8;
    }
    std::memcpy(out.data() + DBF_HEADER_SIZE, file.fields, DBF_FIELDS_SIZE);
    out[STANDARD_HEADER_LENGTH - 1] = END_OF_DESCRIPTORS;
    if (!file.header_tail.empty())
        std::memcpy(out.data() + STANDARD_HEADER_LENGTH - 1, file.header_tail.data(), file.header_tail.size());
    // A shorter header (fewer descriptors) ends where its records begin.
    out.resize(static_cast<std::size_t>(start));

    // Copies of every entry, the coded holidays at their 1700 dates, in
    // canonical order; entries equal by that order keep the table's sequence.
    std::vector<Entry> copies;
    copies.reserve(static_cast<std::size_t>(entries.entry_count));
    for (int i = 0; i < entries.entry_count; ++i) {
        Entry e = *entries.entries[i];
        int day, month;
        if (movable_holiday_date(e.holiday_code(), 1700, day, month)) {
            e.day = static_cast<uint8_t>(day);
            e.month = static_cast<uint8_t>(month);
        }
        copies.push_back(e);
    }
    std::stable_sort(copies.begin(), copies.end(),
                     [](const Entry& a, const Entry& b) { return compare_entries(a, b) < 0; });

    uint32_t written = 0;
    for (const Entry& e : copies) {
        if (!e.keep_mark || e.type < TYPE_HOLIDAY || e.type > TYPE_TASK) continue;
        char record[DBF_RECORD_SIZE];
        build_record(e, record);
        if (e.source_file != 0 && e.source_file == file.serial && e.source_record < file.records.size())
            merge_record(file.records[e.source_record], e, record);
        out.insert(out.end(), record, record + DBF_RECORD_SIZE);
        ++written;
    }
    out.insert(out.end(), file.kept_records.begin(), file.kept_records.end());
    written += static_cast<uint32_t>(file.kept_record_count());
    out.push_back(END_MARK);
    put_u32(out.data() + 4, written);
    return out;
}

FileResult write_database(const char* path, const DatabaseFile& file, const EntryTable& entries, int today_day,
                          int today_month, int today_year) {
    try {
        std::vector<uint8_t> image = database_image(file, entries, today_day, today_month, today_year);
        return write_file_over(file.origin, path, image.data(), image.size());
    } catch (const std::bad_alloc&) {
        return {ENOMEM};
    }
}

namespace {

LoadResult into_program(DatabaseLoad load) {
    if (load) program_database = std::move(load.file);
    return load.result;
}

}  // namespace

LoadResult parse_database(const uint8_t* data, std::size_t size) {
    return into_program(read_database(data, size, table));
}

LoadResult load_database_from(const char* path) { return into_program(read_database_file(path, table)); }

LoadResult load_database() { return load_database_from(DATABASE_FILE); }

std::size_t kept_record_count() { return program_database.kept_record_count(); }

std::vector<uint8_t> database_image(const EntryTable& entries, int today_day, int today_month, int today_year) {
    return database_image(program_database, entries, today_day, today_month, today_year);
}

std::vector<uint8_t> database_image() { return database_image(table, cal.today_day, cal.today_month, cal.today_year); }

FileResult save_database() {
    return write_database(DATABASE_FILE, program_database, table, cal.today_day, cal.today_month, cal.today_year);
}
