#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>

#include "app/velmora.h"
#include "entries/entry_table.h"
#include "platform/console.h"
#include "platform/files.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sim_in_process.h"

namespace {

TEST(ExitSequence, WipesTheScreenAndReturnsToTheStartDirectory) {
    TempDir dir;
    make_program_dir(dir.path());
    std::string start = current_directory();
    console().reset();
    std::ostringstream out;
    SimPlatform sim(dir.path(), sim_time_ms(1996, 4, 7, 12, 0, 0), true, script_items("key b\n"), out);
    set_platform(&sim);
    EXPECT_EQ(velmora_main({}), 0);
    EXPECT_EQ(current_directory(), start);
    for (int row = 0; row < SCREEN_ROWS; ++row)
        for (int col = 0; col < SCREEN_COLS; ++col) {
            ASSERT_EQ(console().cells[row][col].ch, ' ') << col + 1 << "," << row + 1;
            ASSERT_EQ(console().cells[row][col].attr, 0x07) << col + 1 << "," << row + 1;
        }
    EXPECT_EQ(console().cursor_shape, CURSOR_UNDERLINE);
    EXPECT_EQ(out.str(), "\n  -- VelMora Version 1.1  --\n");
}

TEST(ExitSequence, AFailedSaveIsReportedAndTheStatusIsNotZero) {
    TempDir dir;
    make_program_dir(dir.path());
    std::ostringstream out;
    // A write-protected settings file is not replaced.
    ASSERT_EQ(chmod(dir.file("velmora.bin").c_str(), 0444), 0);
    const std::vector<uint8_t> before = read_file(dir.file("velmora.bin"));
    SimPlatform sim(dir.path(), sim_time_ms(1996, 4, 7, 12, 0, 0), true, script_items("key b\n"), out);
    set_platform(&sim);
    int status = velmora_main({});
    EXPECT_NE(status, 0);
    EXPECT_NE(out.str().find("Nicht gespeichert: velmora.bin (keine Berechtigung)"), std::string::npos) << out.str();
    // The old file is still there, whole, and nothing beside it.
    EXPECT_EQ(read_file(dir.file("velmora.bin")), before);
    EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"velmora.bin", "velmora.dbf"}));
}

// The unattended save writes what the exit would (the exit dialog that was
// open has set modified), says what it could not write, and never ends
// with status 0.
TEST(ExitSequence, TheUnattendedSaveWritesBothFilesAndReportsWhatFailed) {
    for (bool protect : {false, true}) {
        TempDir dir;
        SettingsBlock block = first_settings_block();
        block.opt_confirm_exit = 1;
        make_program_dir(dir.path(), block);
        write_dbf(dir.file("velmora.dbf"), {{' ', 'N', ' ', 1996, 4, 7, "heute", 0}});
        if (protect) {
            ASSERT_EQ(chmod(dir.file("velmora.dbf").c_str(), 0444), 0);
        }
        const std::vector<uint8_t> dbf_before = read_file(dir.file("velmora.dbf"));
        const std::vector<uint8_t> bin_before = read_file(dir.file("velmora.bin"));
        std::ostringstream out;
        clear_entries();  // the table of an earlier run in this process
        // OK in the options marks the session changed without touching an
        // entry; then the display goes away while the exit box waits.
        LosingDisplay sim(dir.path(), sim_time_ms(2003, 2, 1, 12, 0, 0), true, script_items("key o\nkey enter\nkey b\n"),
                          out);
        set_platform(&sim);
        int status = velmora_main({});
        set_platform(nullptr);
        EXPECT_NE(status, 0) << protect;
        std::vector<uint8_t> dbf_after = read_file(dir.file("velmora.dbf"));
        if (protect) {
            EXPECT_EQ(out.str(), "\n  Nicht gespeichert: velmora.dbf (keine Berechtigung)\n");
            EXPECT_EQ(dbf_after, dbf_before);
        } else {
            EXPECT_EQ(out.str(), "");
            ASSERT_EQ(dbf_after.size(), dbf_before.size());
            EXPECT_EQ(dbf_after[1], 3);  // written on 1.2.2003
            EXPECT_EQ(dbf_after[2], 2);
            EXPECT_EQ(dbf_after[3], 1);
            EXPECT_TRUE(std::equal(dbf_before.begin() + 4, dbf_before.end(), dbf_after.begin() + 4));
        }
        // The settings are written either way: a new key, the same block.
        EXPECT_NE(read_file(dir.file("velmora.bin")), bin_before) << protect;
        SettingsBlock after = read_settings_file(dir.path());
        EXPECT_EQ(0, std::memcmp(after.bytes(), block.bytes(), 71)) << protect;
        EXPECT_EQ(files_in(dir.path()), (std::vector<std::string>{"velmora.bin", "velmora.dbf"}));
    }
}

TEST(ExitSequence, GivesTheStandardColoursAndTheRomFontBack) {
    struct Case {
        const char* keys;
        bool rom_font;
    };
    // Alt+Z with no question asked leaves the own glyphs loaded, as the
    // program always did.
    for (Case c : {Case{"key b\n", true}, Case{"byte 0 44\n", false}}) {
        TempDir dir;
        make_program_dir(dir.path());
        console().reset();
        std::ostringstream out;
        SimPlatform sim(dir.path(), sim_time_ms(1996, 4, 7, 12, 0, 0), true, script_items(c.keys), out);
        set_platform(&sim);
        EXPECT_EQ(velmora_main({}), 0) << c.keys;
        const VideoState& v = console().video;
        const Rgb6 standard[8] = {{0, 0, 0}, {0, 0, 42}, {0, 42, 0}, {0, 42, 42}, {42, 0, 0}, {42, 0, 42}, {42, 21, 0}, {42, 42, 42}};
        for (int i = 0; i < 8; ++i) EXPECT_EQ(v.dac[i == 6 ? 20 : i], standard[i]) << c.keys << i;
        EXPECT_EQ(v.dac[240], (Rgb6{0, 0, 0})) << c.keys;
        EXPECT_EQ(v.border_register, 240) << c.keys;
        int loaded = 0;
        for (bool l : v.glyph_loaded) loaded += l;
        EXPECT_EQ(loaded, c.rom_font ? 0 : 30) << c.keys;
        console().reset();
    }
}

}  // namespace
