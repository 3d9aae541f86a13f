#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "calendar/dates.h"
#include "state/calendar_state.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "entries/holiday_dates.h"
#include "platform/cp437.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "views/calendar_fixture.h"

#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

class Database : public ::testing::Test {
protected:
    void SetUp() override {
        clear_entries();
        cal = CalendarState{};
        set_today(7, 4, 1996);
        select_day(7, 4, 1996);
    }
    void TearDown() override { clear_entries(); }

    void load(const std::vector<uint8_t>& bytes) {
        clear_entries();
        ASSERT_TRUE(parse_database(bytes.data(), bytes.size()));
    }
    static void keep_all() {
        for (int i = 0; i < table.entry_count; ++i) table[i]->keep_mark = 1;
    }
};

TEST_F(Database, RecordsLoadFieldByField) {
    std::string thirty = "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234";
    load(dbf_bytes({
        {' ', 'N', 'J', 1997, 5, 7, "Zahnarzt", 0},
        {'*', 'F', ' ', 1700, 12, 25, "Weihnachten ", 0},
        {' ', 'X', ' ', 1996, 1, 1, "unbekannt", 0},
        {' ', 'G', ' ', 1950, 3, 12, "Oma", 0},
        {'#', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub", 0},
        {' ', 'A', ' ', 200, 4, 1, thirty, 0},
        {' ', 'F', ' ', 1700, 4, 11, "Ostersonntag", 3},
        {' ', 'F', ' ', 1700, 1, 1, "Hoher Code", 19},
        {' ', 'n', ' ', 1996, 1, 1, "klein", 0},
    }));
    ASSERT_EQ(table.entry_count, 7);
    struct Expected {
        int type, active, j, year, month, day;
        const char* text;
        int code;
    };
    const Expected expected[] = {
        {TYPE_NOTE, 1, 1, 1997, 5, 7, "Zahnarzt", 0},
        {TYPE_HOLIDAY, 0, 0, 1700, 12, 25, "Weihnachten", 0},
        {TYPE_BIRTHDAY, 1, 0, 1950, 3, 12, "Oma", 0},
        {TYPE_LONGTERM, 1, 0, 1995, 8, 1, "bis 15.08 Urlaub", 0},
        {TYPE_TASK, 1, 0, 200, 4, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123", 0},
        {TYPE_HOLIDAY, 1, 0, 1700, 4, 11, "Ostersonntag", 3},
        {TYPE_HOLIDAY, 1, 0, 1700, 1, 1, "Hoher Code", 0},  // a code outside 0..15 selects no rule
    };
    for (int i = 0; i < 7; ++i) {
        const Entry& e = *table[i];
        const Expected& x = expected[i];
        EXPECT_EQ(e.type, x.type) << i;
        EXPECT_EQ(e.active, x.active) << i;
        EXPECT_EQ(e.j_mark(), x.j == 1) << i;
        EXPECT_EQ(e.year, x.year) << i;
        EXPECT_EQ(e.month, x.month) << i;
        EXPECT_EQ(e.day, x.day) << i;
        EXPECT_STREQ(e.text, x.text) << i;
        EXPECT_EQ(e.holiday_code(), x.code) << i;
        EXPECT_EQ(e.flags & 0x70, 0) << i;
    }
}

TEST_F(Database, OddFieldContents) {
    std::vector<uint8_t> bytes = dbf_bytes({{' ', 'N', ' ', 1996, 1, 1, "", 0}});
    uint8_t* r = bytes.data() + 225;
    std::memcpy(r + 3, "    ", 4);           // no digits: 0
    std::memcpy(r + 7, " 5", 2);
    std::memcpy(r + 9, "7x", 2);             // digits up to the first other byte
    std::memcpy(r + 11, "ab\0cd", 5);        // the text ends at a NUL
    std::memcpy(r + 42, "  ", 2);
    load(bytes);
    ASSERT_EQ(table.entry_count, 1);
    EXPECT_EQ(table[0]->year, 0);
    EXPECT_EQ(table[0]->month, 5);
    EXPECT_EQ(table[0]->day, 7);
    EXPECT_STREQ(table[0]->text, "ab");
    EXPECT_EQ(table[0]->flags, 0);
}

// Records another writer made, with bytes this program would not write:
// saved untouched, each comes back as it was, with only what the program
// changes by itself (a coded holiday's 1700 date) and what the user changed
// written anew.
TEST_F(Database, ForeignRecordsGoBackAsTheyWereReadUnlessChanged) {
    struct Case {
        const char* what;
        DbfRecord record;
        std::function<void(uint8_t*)> foreign;  // patches the record's 44 bytes
        std::function<void(Entry&)> change;     // what the session did, if anything
        std::string expected;                   // the 44 bytes written; empty: as read
    };
    auto none = [](Entry&) {};
    // A record by its parts: marks and date, the text field, the code.
    auto raw = [](const std::string& head, std::string text, const std::string& code) {
        text.resize(30, ' ');
        return head + text + " " + code;
    };
    const Case cases[] = {
        {"a code outside 0..15", {' ', 'F', ' ', 1700, 1, 15, "Sonderfest", 99}, [](uint8_t*) {}, none, ""},
        {"a negative code", {' ', 'F', ' ', 1700, 2, 15, "Minus", 0}, [](uint8_t* r) { std::memcpy(r + 42, "-3", 2); },
         none, ""},
        {"text after a NUL", {' ', 'N', ' ', 1996, 4, 7, "", 0},
         [](uint8_t* r) { std::memcpy(r + 11, "ab\0cd ef", 8); }, none, ""},
        {"a lower-case j", {' ', 'N', 'j', 1996, 4, 7, "klein j", 0}, [](uint8_t*) {}, none, ""},
        {"an unknown deletion flag", {'#', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub", 0}, [](uint8_t*) {}, none, ""},
        {"numbers with zeros", {' ', 'G', ' ', 1950, 3, 9, "Oma", 0},
         [](uint8_t* r) { std::memcpy(r + 3, "1950" "03" "09", 8); std::memcpy(r + 42, "00", 2); }, none, ""},
        {"padding behind the text", {' ', 'A', ' ', 100, 4, 1, "Rasen", 0},
         [](uint8_t* r) { r[41] = '~'; }, none, stored_record(" A  100 4 1", "Rasen", 0)},
        {"deleted, then restored", {'#', 'N', ' ', 1996, 4, 7, "zurück"_cp, 0}, [](uint8_t*) {},
         [](Entry& e) { e.active = 0; e.active = 1; }, ""},
        {"deleted", {'#', 'N', 'j', 1996, 4, 7, "ab", 0}, [](uint8_t* r) { std::memcpy(r + 11, "ab\0x", 4); },
         [](Entry& e) { e.active = 0; }, raw("*Nj1996 4 7", std::string("ab\0x", 4), " 0")},
        {"its text edited", {' ', 'N', 'j', 1996, 4, 7, "", 99}, [](uint8_t* r) { std::memcpy(r + 11, "ab\0x", 4); },
         [](Entry& e) { std::strcpy(e.text, "neu"); }, raw(" Nj1996 4 7", "neu", "99")},
        {"a coded holiday dated for its year", {' ', 'F', 'j', 1700, 4, 20, "", 3},
         [](uint8_t* r) { std::memcpy(r + 11, "Ostern\0x", 8); },
         [](Entry&) { compute_movable_holidays(); },
         raw(" Fj1700 411", std::string("Ostern\0x", 8), " 3")},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> bytes = dbf_bytes({c.record});
        uint8_t* r = bytes.data() + 225;
        c.foreign(r);
        const std::string read(reinterpret_cast<const char*>(r), 44);
        load(bytes);
        ASSERT_EQ(table.entry_count, 1) << c.what;
        cal.sel_year = 2026;
        c.change(*table[0]);
        keep_all();
        const std::vector<uint8_t> image = database_image();
        ASSERT_EQ(stored_records(image).size(), 1u) << c.what;
        EXPECT_EQ(stored_records(image)[0], c.expected.empty() ? read : c.expected) << c.what;
        // What was written reads as the entry the session left.
        const Entry left = *table[0];
        load(image);
        EXPECT_EQ(table[0]->active, left.active) << c.what;
        EXPECT_STREQ(table[0]->text, left.text) << c.what;
        EXPECT_EQ(table[0]->flags, left.flags) << c.what;
    }
}

// A code the program has no rule for leaves the entry on its own date in
// every year, and the file keeps the code.
TEST_F(Database, ACodeOutsideTheRulesMovesNothing) {
    load(dbf_bytes({{' ', 'F', ' ', 1700, 1, 15, "Sonderfest", 99}, {' ', 'F', ' ', 1700, 1, 1, "Ostern", 3}}));
    ASSERT_EQ(table.entry_count, 2);
    EXPECT_EQ(table[0]->holiday_code(), 0);
    for (int year : {1996, 2026, 2100}) {
        holidays_for_year(year);
        EXPECT_EQ(table[0]->day, 15) << year;
        EXPECT_EQ(table[0]->month, 1) << year;
        EXPECT_NE(table[1]->month, 1) << year;  // the rule of code 3 still runs
    }
    keep_all();
    EXPECT_EQ(stored_records(database_image()),
              (std::vector<std::string>{stored_record(" F 1700 115", "Sonderfest", 99),
                                        stored_record(" F 1700 411", "Ostern", 3)}));
}

TEST_F(Database, TheEndOfTheFileEndsTheReading) {
    std::vector<DbfRecord> records(5);
    for (int i = 0; i < 5; ++i) records[static_cast<std::size_t>(i)].text = "Nr " + std::to_string(i);
    DbfOptions no_mark;
    no_mark.end_mark = false;
    std::vector<uint8_t> without = dbf_bytes(records, no_mark);
    load(without);
    EXPECT_EQ(table.entry_count, 5);
    // The lone end mark is no record.
    load(dbf_bytes(records));
    EXPECT_EQ(table.entry_count, 5);
    // The record count of the header is not consulted.
    std::vector<uint8_t> wrong_count = dbf_bytes(records);
    wrong_count[4] = 2;
    load(wrong_count);
    EXPECT_EQ(table.entry_count, 5);
}

TEST_F(Database, AtMost2000RecordsAreReadIntoTheTable) {
    std::vector<DbfRecord> records(2005);
    records[3].type = 'Q';  // not taken: does not count
    for (std::size_t i = 0; i < records.size(); ++i) records[i].text = std::to_string(i);
    load(dbf_bytes(records));
    ASSERT_EQ(table.entry_count, 2000);
    EXPECT_STREQ(table[2]->text, "2");
    EXPECT_STREQ(table[3]->text, "4");
    EXPECT_STREQ(table[1999]->text, "2000");
    EXPECT_EQ(kept_record_count(), 5u);
}

// What the table does not hold (records of unknown kinds, and everything
// past its 2000 entries) goes back into the file byte for byte, after the
// table's records, and the header counts it.
TEST_F(Database, RecordsTheTableDoesNotHoldAreWrittenBackByteForByte) {
    std::vector<DbfRecord> records(2300);
    for (std::size_t i = 0; i < records.size(); ++i) {
        records[i] = {' ', 'N', ' ', 1996, 1 + static_cast<int>(i % 12), 1 + static_cast<int>(i % 28),
                      "Nr " + std::to_string(i), 0};
        if (i % 500 == 7) records[i].type = static_cast<char>("QZ\x01f"[i / 500 % 4]);
    }
    records[2299] = {'*', 'F', 'J', 2000, 4, 23, "Ostersonntag", 3};  // beyond the table: as it was
    const std::vector<uint8_t> original = dbf_bytes(records);
    std::vector<std::string> not_in_table;  // in file order
    int known = 0;
    for (std::size_t i = 0; i < records.size(); ++i) {
        std::string r(reinterpret_cast<const char*>(original.data()) + 225 + 44 * i, 44);
        bool unknown = records[i].type == 0 || std::string("FGNLA").find(records[i].type) == std::string::npos;
        if (unknown || known++ >= MAX_ENTRIES) not_in_table.push_back(r);
    }
    ASSERT_EQ(not_in_table.size(), 5u + 295u);

    load(original);
    ASSERT_EQ(table.entry_count, MAX_ENTRIES);
    EXPECT_EQ(kept_record_count(), 300u);
    keep_all();
    table[0]->keep_mark = 0;  // a purge touches the table's entries only
    std::vector<uint8_t> image = database_image();
    std::vector<std::string> written = stored_records(image);
    ASSERT_EQ(written.size(), 1999u + 300u);
    EXPECT_EQ(stored_count(image), written.size());
    // The table's records first, then the rest in file order.
    EXPECT_EQ(std::vector<std::string>(written.begin() + 1999, written.end()), not_in_table);
    EXPECT_EQ(written.back(), stored_record("*FJ2000 423", "Ostersonntag", 3));

    // Loaded again, the table fills up from the kept records, and nothing
    // is lost on the way.
    load(image);
    EXPECT_EQ(table.entry_count, MAX_ENTRIES);
    EXPECT_EQ(kept_record_count(), 299u);
    keep_all();
    EXPECT_EQ(stored_records(database_image()).size(), 2299u);
}

TEST_F(Database, WritingBackReproducesTheRecordsOfACanonicalFile) {
    // Already in canonical order, no coded holidays: only the header's date
    // and record count change.
    std::vector<DbfRecord> records = {
        {'*', 'F', ' ', 1700, 5, 1, "Tag der Arbeit", 12},
        {' ', 'F', 'J', 1700, 1, 1, "Neujahr", 0},
        {' ', 'G', ' ', 1950, 3, 12, "Oma", 0},
        {' ', 'N', 'J', 1997, 5, 7, "Zahnarzt", 0},
        {' ', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub", 0},
        {' ', 'A', ' ', 100, 4, 5, "Rasen", 0},
    };
    DbfOptions old_date;
    old_date.year = 90;
    old_date.month = 1;
    old_date.day = 2;
    std::vector<uint8_t> original = dbf_bytes(records, old_date);
    original[4] = 99;  // a wrong count is put right
    load(original);
    keep_all();
    std::vector<uint8_t> image = database_image();
    ASSERT_EQ(image.size(), original.size());
    std::vector<uint8_t> expected = original;
    expected[1] = 96;
    expected[2] = 4;
    expected[3] = 7;
    expected[4] = 6;
    for (std::size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(image[i], expected[i]) << "byte " << i;
    EXPECT_EQ(stored_records(image)[3], stored_record(" NJ1997 5 7", "Zahnarzt", 0));
}

TEST_F(Database, TheWriterStoresOnlyMarkedEntriesInCanonicalOrderAt1700) {
    load(dbf_bytes({
        {' ', 'A', ' ', 200, 1, 5, "Steuer", 0},
        {' ', 'N', ' ', 1996, 4, 7, "heute", 0},
        {'*', 'N', ' ', 1996, 4, 6, "weg", 0},
        {' ', 'F', ' ', 1996, 4, 7, "Ostersonntag", 3},
        {' ', 'F', ' ', 2000, 11, 22, "Bettag", 9},
        {' ', 'F', ' ', 1700, 6, 1, "Sondercode", 12},
        {' ', 'A', ' ', 100, 12, 1, "Rasen", 0},
        {' ', 'N', ' ', 1996, 1, 1, "ABCDEFGHIJKLMNOPQRSTUVWXYZ1234", 0},
    }));
    keep_all();
    table[2]->keep_mark = 0;
    Entry moved{};
    moved.type = TYPE_MOVED;
    moved.active = 1;
    moved.year = 1996;
    moved.month = 4;
    moved.day = 1;
    moved.keep_mark = 1;  // never written, whatever its mark
    add_entry(moved);
    cal.sel_year = 2000;
    const CalendarState cal_before = cal;
    std::vector<Entry> table_before;
    for (int i = 0; i < table.entry_count; ++i) table_before.push_back(*table[i]);

    std::vector<uint8_t> image = database_image();
    // Made from copies: the selection, the table and its order stay as they
    // were.
    EXPECT_EQ(0, std::memcmp(&cal, &cal_before, sizeof cal));
    ASSERT_EQ(table.entry_count, static_cast<int>(table_before.size()));
    for (int i = 0; i < table.entry_count; ++i)
        EXPECT_EQ(0, std::memcmp(table[i], &table_before[static_cast<std::size_t>(i)], sizeof(Entry))) << i;
    const std::vector<std::string> expected = {
        stored_record(" F 1700 6 1", "Sondercode", 12),
        stored_record(" F 1996 411", "Ostersonntag", 3),  // the year is kept, the date is 1700's
        stored_record(" F 20001117", "Bettag", 9),
        stored_record(" N 1996 1 1", "ABCDEFGHIJKLMNOPQRSTUVWXYZ123", 0),
        stored_record(" N 1996 4 7", "heute", 0),
        stored_record(" A  10012 1", "Rasen", 0),
        stored_record(" A  200 1 5", "Steuer", 0),
    };
    EXPECT_EQ(stored_records(image), expected);
    EXPECT_EQ(stored_count(image), expected.size());
    EXPECT_EQ(image.size(), 225 + 44 * expected.size() + 1);
    EXPECT_EQ(image[224], 0x0D);
    EXPECT_EQ(image.back(), 0x1A);

    // The loaded file's own descriptors are written back verbatim.
    std::vector<uint8_t> source = dbf_bytes({});
    EXPECT_TRUE(std::equal(source.begin() + 32, source.begin() + 224, image.begin() + 32));
}

TEST_F(Database, NumbersNeverSpillIntoTheNextField) {
    load(dbf_bytes({}));
    Entry e{};
    e.type = TYPE_TASK;
    e.active = 1;
    e.year = 12345;
    e.month = 5;
    e.day = 7;
    std::strcpy(e.text, "viel");
    e.keep_mark = 1;
    add_entry(e);
    e.year = -1234;
    e.month = 200;
    add_entry(e)->keep_mark = 1;
    std::vector<std::string> records = stored_records(database_image());
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0], stored_record(" A -99999 7", "viel", 0));
    EXPECT_EQ(records[1], stored_record(" A 9999 5 7", "viel", 0));
}

TEST_F(Database, AnotherWritersLongerHeaderIsKeptAndItsRecordsFound) {
    // Seven descriptors over the same 43 bytes, other names, and a header
    // that ends in padding.
    DbfOptions other;
    other.fields = {{"LOESCH", 'C', 1}, {"KIND", 'C', 1}, {"YEAR", 'N', 4}, {"MON", 'N', 2},
                    {"DAY", 'N', 2},    {"NOTE", 'C', 31}, {"RULE", 'N', 2}};
    other.header_length = 32 + 7 * 32 + 1 + 3;
    std::vector<uint8_t> original = dbf_bytes({{' ', 'G', ' ', 1950, 3, 12, "Oma", 0}}, other);
    original[other.header_length - 1] = 0x55;
    load(original);
    ASSERT_EQ(table.entry_count, 1);
    EXPECT_STREQ(table[0]->text, "Oma");
    keep_all();
    std::vector<uint8_t> image = database_image();
    ASSERT_EQ(image.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), image.begin() + 8));
}

TEST_F(Database, AShorterHeaderEndsWhereItsRecordsBegin) {
    DbfOptions five;
    five.fields = {{"ART", 'C', 2}, {"JAHR", 'N', 4}, {"MONAT", 'N', 2}, {"TAG", 'N', 2}, {"REST", 'C', 33}};
    std::vector<uint8_t> original = dbf_bytes({{' ', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub", 0}}, five);
    ASSERT_EQ(original[8], 193);
    load(original);
    ASSERT_EQ(table.entry_count, 1);
    keep_all();
    std::vector<uint8_t> image = database_image();
    ASSERT_EQ(image.size(), original.size());
    EXPECT_TRUE(std::equal(original.begin() + 8, original.end(), image.begin() + 8));
}

std::vector<uint8_t> with_u16(std::vector<uint8_t> bytes, std::size_t at, unsigned value) {
    bytes[at] = static_cast<uint8_t>(value & 0xFF);
    bytes[at + 1] = static_cast<uint8_t>(value >> 8);
    return bytes;
}

// A file that cannot be taken whole is refused with its reason, and the
// table and the loaded header stay as they were; what other writers
// legitimately do is read.
TEST_F(Database, DamagedFilesAreRefusedWithTheirReason) {
    const std::vector<uint8_t> good =
        dbf_bytes({{' ', 'N', ' ', 1996, 4, 7, "heute", 0}, {' ', 'N', ' ', 1996, 4, 8, "morgen", 0}});
    std::vector<uint8_t> trailing = good;
    trailing.push_back(0x1A);
    std::vector<uint8_t> mark_not_last = good;
    mark_not_last.insert(mark_not_last.end() - 1, ' ');
    DbfOptions no_mark;
    no_mark.end_mark = false;
    DbfOptions other_version;
    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        const char* reason;  // UTF-8; empty: read
    };
    std::vector<Case> cases = {
        {"empty", {}, "leer"},
        {"cut inside the 32-byte header", std::vector<uint8_t>(good.begin(), good.begin() + 20), "Kopf unvollständig"},
        {"cut inside the descriptors", std::vector<uint8_t>(good.begin(), good.begin() + 100), "Kopf unvollständig"},
        {"cut before the 0x0D", std::vector<uint8_t>(good.begin(), good.begin() + 224), "Kopf unvollständig"},
        {"dBASE II", with_u16(good, 0, 0x02), "keine dBASE-III-Tabelle"},
        {"Visual FoxPro", with_u16(good, 0, 0x30), "keine dBASE-III-Tabelle"},
        {"FoxPro with memo", with_u16(good, 0, 0xF5), "keine dBASE-III-Tabelle"},
        {"record length 17", with_u16(good, 10, 17), "Satzlänge 17 statt 44"},
        {"record length 0", with_u16(good, 10, 0), "Satzlänge 0 statt 44"},
        {"record length 300", with_u16(good, 10, 300), "Satzlänge 300 statt 44"},
        {"header length 0", with_u16(good, 8, 0), "Kopflänge 0 ungültig"},
        {"header length 10", with_u16(good, 8, 10), "Kopflänge 10 ungültig"},
        {"header length 32", with_u16(good, 8, 32), "Kopflänge 32 ungültig"},
        {"header length beyond the file", with_u16(good, 8, 4096), "Kopf unvollständig"},
        {"header length 0x8000", with_u16(good, 8, 0x8000), "Kopf unvollständig"},
        {"header length 0xFFFF", with_u16(good, 8, 0xFFFF), "Kopf unvollständig"},
        {"cut inside the last record", std::vector<uint8_t>(good.begin(), good.end() - 10),
         "letzter Satz unvollständig"},
        {"two end marks", trailing, "letzter Satz unvollständig"},
        {"a byte after the end mark", mark_not_last, "letzter Satz unvollständig"},
        {"header length one short of the records", with_u16(good, 8, 224), "letzter Satz unvollständig"},
        {"standard", good, ""},
        {"without end mark", dbf_bytes({{' ', 'N', ' ', 1996, 4, 7, "heute", 0}}, no_mark), ""},
        {"no records, no end mark", std::vector<uint8_t>(good.begin(), good.begin() + 225), ""},
        {"with memo file", with_u16(good, 0, 0x83), ""},
        {"dBASE IV with memo", with_u16(good, 0, 0x8B), ""},
        {"records at 33", with_u16(std::vector<uint8_t>(good.begin(), good.begin() + 33), 8, 33), ""},
    };
    std::mt19937 rng(8);
    for (int n = 0; n < 20; ++n) {
        std::vector<uint8_t> noise(1 + rng() % 700);
        for (uint8_t& b : noise) b = static_cast<uint8_t>(rng());
        cases.push_back({"random bytes", noise, nullptr});
    }
    for (const Case& c : cases) {
        load(dbf_bytes({{' ', 'G', ' ', 1950, 3, 12, "Oma", 0}}));
        const std::vector<uint8_t> image_before = database_image();
        std::string problem = cp437_to_utf8(database_file_problem(c.bytes.data(), c.bytes.size()));
        LoadResult parsed = parse_database(c.bytes.data(), c.bytes.size());
        if (c.reason == nullptr) {
            EXPECT_FALSE(problem.empty()) << c.what;
        } else {
            EXPECT_EQ(problem, c.reason) << c.what;
        }
        if (problem.empty()) {
            EXPECT_TRUE(parsed) << c.what;
            continue;
        }
        EXPECT_EQ(parsed.kind, LoadResult::damaged) << c.what;
        EXPECT_EQ(cp437_to_utf8(parsed.reason), problem) << c.what;
        EXPECT_EQ(database_image(), image_before) << c.what;
    }
}

// The file as the program reads it at start: the same as reading its bytes
// (refused for the same reason when damaged), and records of unknown kinds
// never cost the ones behind them, however many there are.
TEST_F(Database, TheFileReadsLikeItsBytesAndUnknownRecordsCostNothing) {
    std::vector<DbfRecord> unknown(3700);
    for (DbfRecord& r : unknown) {
        r.type = 'Q';
        r.text = "fremd";
    }
    std::vector<DbfRecord> many_unknown = unknown;
    many_unknown.push_back({' ', 'N', ' ', 1996, 4, 7, "dahinter", 0});
    many_unknown.push_back({' ', 'G', ' ', 1950, 3, 12, "Oma", 0});
    std::vector<DbfRecord> full(2003);
    for (std::size_t i = 0; i < full.size(); ++i) full[i].text = std::to_string(i);
    full.insert(full.begin(), unknown.begin(), unknown.end());
    DbfOptions long_header;
    long_header.header_length = 300;
    DbfOptions no_mark;
    no_mark.end_mark = false;
    std::vector<uint8_t> past_end = dbf_bytes({{' ', 'N', ' ', 1996, 4, 7, "heute", 0}});
    past_end[9] = 0x10;
    std::vector<uint8_t> cut = dbf_bytes({{' ', 'N', ' ', 1996, 4, 7, "heute", 0}, {' ', 'N', ' ', 1996, 4, 8, "morgen", 0}}, no_mark);
    cut.resize(cut.size() - 3);
    const std::vector<std::vector<uint8_t>> files = {
        dbf_bytes(many_unknown), dbf_bytes(full), dbf_bytes({{' ', 'L', ' ', 1995, 8, 1, "bis 15.08 Urlaub", 0}}, long_header),
        past_end, cut, {}, {0x03, 0x60},
    };
    char cwd[4096];
    ASSERT_NE(getcwd(cwd, sizeof cwd), nullptr);
    const std::string here = cwd;
    for (std::size_t f = 0; f < files.size(); ++f) {
        TempDir dir;
        write_file(dir.file("velmora.dbf"), files[f]);
        clear_entries();
        LoadResult from_bytes_result = parse_database(files[f].data(), files[f].size());
        keep_all();
        std::vector<uint8_t> from_bytes = database_image();
        ASSERT_EQ(chdir(dir.path().c_str()), 0);
        clear_entries();
        LoadResult from_file = load_database();
        ASSERT_EQ(chdir(here.c_str()), 0);
        EXPECT_EQ(from_file.kind, from_bytes_result.kind) << "file " << f;
        EXPECT_EQ(from_file.reason, from_bytes_result.reason) << "file " << f;
        if (f >= 3) {
            EXPECT_EQ(from_file.kind, LoadResult::damaged) << "file " << f;
        }
        if (f == 0) {
            ASSERT_EQ(table.entry_count, 2);
            EXPECT_STREQ(table[0]->text, "dahinter");
        }
        if (f == 1) {
            ASSERT_EQ(table.entry_count, MAX_ENTRIES);
            EXPECT_STREQ(table[MAX_ENTRIES - 1]->text, "1999");
        }
        keep_all();
        EXPECT_EQ(database_image(), from_bytes) << "file " << f;
    }
}

// A save cut off in the middle of writing (the file size limit stops the
// write after part of the new file is out) fails, and the previous file
// stays as it was, with nothing left beside it.
TEST_F(Database, ASaveCutOffHalfwayLeavesThePreviousFile) {
    TempDir dir;
    std::vector<DbfRecord> records(40);
    for (std::size_t i = 0; i < records.size(); ++i) records[i].text = "Eintrag " + std::to_string(i);
    write_file(dir.file("velmora.dbf"), dbf_bytes(records));
    const std::vector<uint8_t> before = read_file(dir.file("velmora.dbf"));
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        if (chdir(dir.path().c_str()) != 0) _exit(10);
        if (!load_database()) _exit(9);
        for (int i = 0; i < table.entry_count; ++i) table[i]->keep_mark = 1;
        std::strcpy(table[0]->text, "neu");
        std::signal(SIGXFSZ, SIG_IGN);
        rlimit limit{1000, 1000};
        if (setrlimit(RLIMIT_FSIZE, &limit) != 0) _exit(11);
        FileResult saved = save_database();
        _exit(saved ? 12 : saved.error == EFBIG ? 0 : 13);
    }
    int status = -1;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{"velmora.dbf"});
}

}  // namespace
