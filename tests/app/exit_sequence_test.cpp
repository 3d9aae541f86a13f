#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <sstream>
#include <sys/stat.h>
#include <unistd.h>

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

// The unattended save writes what the exit would (OK in the options has set
// modified), says why it ran and what it could not write, and after a
// hang-up never ends with status 0.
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
            EXPECT_EQ(out.str(), "\n  VelMora beendet (Anzeige getrennt, SIGHUP).\n"
                                 "\n  Nicht gespeichert: velmora.dbf (keine Berechtigung)\n");
            EXPECT_EQ(dbf_after, dbf_before);
        } else {
            EXPECT_EQ(out.str(), "\n  VelMora beendet (Anzeige getrennt, SIGHUP): alles gespeichert.\n");
            ASSERT_EQ(dbf_after.size(), dbf_before.size());
            EXPECT_EQ(dbf_after[1], 103);  // written on 1.2.2003, years since 1900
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

// An exit nobody confirmed says why the program ended and that all was
// saved; only a window its user closed ends with status 0.
TEST(ExitSequence, EveryUnattendedEndingSaysWhy) {
    struct Case {
        int lost_signal;
        const char* reason;
        int status;
    } cases[] = {
        {0, "Fenster geschlossen", 0},
        {SIGHUP, "Anzeige getrennt, SIGHUP", 1},
        {SIGTERM, "SIGTERM", 1},
        {SIGRTMIN + 2, "SIGRTMIN+2", 1},
    };
    for (const Case& c : cases) {
        TempDir dir;
        make_program_dir(dir.path());
        std::ostringstream out;
        clear_entries();
        LosingDisplay sim(dir.path(), sim_time_ms(2003, 2, 1, 12, 0, 0), true, script_items("key n\ntype Neu\nkey enter\n"),
                          out);
        sim.lost_signal = c.lost_signal;
        set_platform(&sim);
        EXPECT_EQ(velmora_main({}), c.status) << c.reason;
        set_platform(nullptr);
        EXPECT_EQ(out.str(), "\n  VelMora beendet (" + std::string(c.reason) + "): alles gespeichert.\n") << c.reason;
    }
}

// The start directory is gone when the program wants it back after the
// save: it says so after the banner and ends with status 1; the files are
// saved all the same.
class StartDirectoryRemoved : public SimPlatform {
public:
    StartDirectoryRemoved(const std::string& start, const std::string& dir, std::vector<ScriptItem> script,
                          std::ostream& out)
        : SimPlatform(dir, sim_time_ms(2003, 2, 1, 12, 0, 0), true, std::move(script), out), start_(start) {}
    bool key_available(bool may_block) override {
        if (!start_.empty()) {
            std::filesystem::remove(start_);
            start_.clear();
        }
        return SimPlatform::key_available(may_block);
    }

private:
    std::string start_;
};

TEST(ExitSequence, AStartDirectoryThatIsGoneIsSaidAndTheStatusIsOne) {
    const std::string before = current_directory();
    TempDir dir, scratch;
    make_program_dir(dir.path());
    const std::vector<uint8_t> database_before = read_file(dir.file("velmora.dbf"));
    const std::string start = scratch.file("start");
    ASSERT_TRUE(std::filesystem::create_directory(start));
    ASSERT_EQ(chdir(start.c_str()), 0);
    std::ostringstream out;
    clear_entries();
    StartDirectoryRemoved sim(start, dir.path(), script_items("key n\ntype Neu\nkey enter\nkey b\n"), out);
    set_platform(&sim);
    const int status = velmora_main({});
    set_platform(nullptr);
    ASSERT_EQ(chdir(before.c_str()), 0);
    EXPECT_EQ(status, 1);
    EXPECT_EQ(out.str(), "\n  -- VelMora Version 1.1  --\n\n  Zurück ins Startverzeichnis nicht möglich: " + start +
                             " (nicht vorhanden)\n");
    EXPECT_NE(read_file(dir.file("velmora.dbf")), database_before) << "the note is saved";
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
