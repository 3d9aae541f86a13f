// velmora-admin's diary values: two diaries held and saved in one process.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "admin/diary.h"
#include "entries/database.h"
#include "entries/entry_table.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

// Builds an active note in memory, in the form add_entry takes. Day, month and year are narrowed
// to the entry's small fields without a check, so callers pass real dates.
Entry note(int day, int month, int year, const char* text) {
    Entry e{};
    e.type = TYPE_NOTE;
    e.active = 1;
    e.year = static_cast<int16_t>(year);
    e.month = static_cast<uint8_t>(month);
    e.day = static_cast<uint8_t>(day);
    // Copies one byte less than the field holds. The entry was zeroed above, so the last byte
    // stays 0 and a long text is cut but still ends.
    std::strncpy(e.text, text, sizeof e.text - 1);
    e.keep_mark = 1;
    return e;
}

// Gives each loaded entry the mark that note() sets on a new one, so that both kinds go into
// save_diary alike.
void keep_all(LoadedDiary& diary) {
    for (int i = 0; i < diary.entries->entry_count; ++i) diary.entries->entries[i]->keep_mark = 1;
}

TEST(AdminDiary, TwoDiariesAreHeldAndSavedSideBySide) {
    TempDir first_dir, second_dir;
    // The first has a longer header of another writer and a record of a kind
    // VelMora does not know; the second is plain. Each keeps its own.
    DbfOptions long_header;
    long_header.header_length = 300;
    write_dbf(first_dir.file(DATABASE_FILE),
              {{' ', 'N', ' ', 2026, 3, 1, "erstes Tagebuch", 0}, {' ', 'X', ' ', 2026, 3, 2, "fremd", 0}},
              long_header);
    write_dbf(second_dir.file(DATABASE_FILE), {{' ', 'G', ' ', 1950, 7, 9, "Oma", 0}});
    const std::vector<uint8_t> first_before = read_file(first_dir.file(DATABASE_FILE));

    LoadedDiary first, second;
    ASSERT_TRUE(load_diary_of(first_dir.path(), first));
    ASSERT_TRUE(load_diary_of(second_dir.path(), second));
    // Two records were written, but the one of kind 'X' is no entry; it is counted among the kept
    // records instead.
    ASSERT_EQ(first.entries->entry_count, 1);
    ASSERT_EQ(second.entries->entry_count, 1);
    EXPECT_EQ(first.file.kept_record_count(), 1u);
    EXPECT_EQ(second.file.kept_record_count(), 0u);

    keep_all(first);
    keep_all(second);
    ASSERT_TRUE(add_entry(*first.entries, note(5, 3, 2026, "nur im ersten")));
    ASSERT_TRUE(add_entry(*second.entries, note(6, 3, 2026, "nur im zweiten")));
    // Saved in the opposite order to the loading: if the diaries shared any state, the second
    // one's would end up in the first one's file.
    ASSERT_TRUE(save_diary(second, 25, 12, 2026));
    ASSERT_TRUE(save_diary(first, 25, 12, 2026));

    // The foreign record has moved behind the entries, the new one included, with its fields
    // unchanged.
    EXPECT_EQ(dbf_rows(first_dir.file(DATABASE_FILE)),
              (std::vector<std::string>{" N|2026|3|1|erstes Tagebuch|0", " N|2026|3|5|nur im ersten|0",
                                        " X|2026|3|2|fremd|0"}));
    EXPECT_EQ(dbf_rows(second_dir.file(DATABASE_FILE)),
              (std::vector<std::string>{" G|1950|7|9|Oma|0", " N|2026|3|6|nur im zweiten|0"}));
    // The first file's header, its descriptors and the other writer's bytes
    // up to its records are its own still.
    const std::vector<uint8_t> first_after = read_file(first_dir.file(DATABASE_FILE));
    // The comparison below reads up to byte 300, so a shorter file has to stop the test here.
    ASSERT_GE(first_after.size(), 300u);
    // Starts at byte 8 because a dBASE header holds the date of the last change and the number of
    // records before it, and a save may change both.
    EXPECT_TRUE(std::equal(first_before.begin() + 8, first_before.begin() + 300, first_after.begin() + 8));
    EXPECT_EQ(first_after[0], first_before[0]);
}

TEST(AdminDiary, AFailedLoadLeavesTheDiaryEmptyAndSaysWhy) {
    TempDir dir;
    // Two bytes, so the file ends inside its header.
    write_file(dir.file(DATABASE_FILE), {0x03, 0x7E});
    LoadedDiary diary;
    LoadResult missing = load_diary_of(dir.path() + "/nothing-here", diary);
    EXPECT_EQ(missing.kind, LoadResult::missing);
    // Uses the same diary again after the failed load, which must not get in the way of the next
    // one.
    LoadResult damaged = load_diary_of(dir.path(), diary);
    EXPECT_EQ(damaged.kind, LoadResult::damaged);
    EXPECT_EQ(diary.entries->entry_count, 0);
}

}  // namespace
