#include <gtest/gtest.h>

#include <cstring>
#include <sstream>
#include <string>
#include <vector>

#include "state/calendar_state.h"
#include "entries/entry_table.h"
#include "entries/exit_dialog.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "platform/platform.h"
#include "platform/sim/script.h"
#include "platform/sim/sim_platform.h"
#include "screen/input.h"
#include "settings/settings.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sim_in_process.h"
#include "views/calendar_fixture.h"

namespace {

SettingsBlock with_exit_dialog(bool purge_old_notes = false) {
    SettingsBlock b = first_settings_block();
    b.opt_confirm_exit = 1;
    b.opt_purge_old_notes = purge_old_notes ? 1 : 0;
    return b;
}

uint8_t frame_attr(const SettingsBlock& b) {
    return static_cast<uint8_t>((b.slot[SLOT_WINDOW] & 0x70) + ((b.slot[SLOT_BARS] >> 4) & 7));
}

// A directory with a small database, and its bytes.
std::vector<uint8_t> make_dir(const TempDir& dir, const SettingsBlock& b) {
    write_dbf(dir.file("velmora.dbf"), {{' ', 'N', ' ', 1996, 4, 6, "gestern", 0},
                                        {' ', 'N', ' ', 1996, 4, 7, "heute", 0}});
    make_program_dir(dir.path(), b);
    return read_file(dir.file("velmora.dbf"));
}

TEST(ExitDialog, TheBoxAsItOpens) {
    TempDir dir;
    SettingsBlock b = with_exit_dialog(true);
    make_dir(dir, b);
    SimRun run = run_sim(dir.path(), "key b\nscreen\nkey esc\nkey b\n");
    ASSERT_EQ(run.screens.size(), 1u);
    const SimScreen& s = run.screens[0];

    // Frame and shadow of the box (7, 14)-(58, 23).
    EXPECT_EQ(s.char_at(7, 14), 219);
    EXPECT_EQ(s.char_at(56, 14), 219);
    EXPECT_EQ(s.char_at(7, 22), 219);
    EXPECT_EQ(s.char_at(56, 22), 219);
    for (int row = 15; row <= 21; ++row) {
        EXPECT_EQ(s.char_at(7, row), 221) << row;
        EXPECT_EQ(s.char_at(56, row), 222) << row;
        EXPECT_EQ(s.attr_at(7, row), frame_attr(b)) << row;
    }
    EXPECT_EQ(s.attr_at(57, 15), 0);
    EXPECT_EQ(s.attr_at(58, 23), 0);
    EXPECT_EQ(s.attr_at(9, 23), 0);

    // Title bar, body and buttons.
    EXPECT_EQ(s.text(14, 8, 48), std::string(21, ' ') + "Beenden" + std::string(20, ' '));
    for (int col = 8; col <= 55; ++col) EXPECT_EQ(s.attr_at(col, 14), b.slot[SLOT_BARS]) << col;
    EXPECT_EQ(s.text(16, 10, 41), "Alte Notizen bis 7.4.1996 werden gelöscht");
    EXPECT_EQ(s.attr_at(10, 16), b.slot[SLOT_WINDOW]);
    EXPECT_EQ(s.text(18, 8, 28), "  [X]  Aenderungen Speichern");
    EXPECT_EQ(s.attr_at(11, 18), b.slot[SLOT_WINDOW]);
    EXPECT_EQ(s.text(19, 8, 48), std::string(48, ' '));
    EXPECT_EQ(s.attr_at(30, 20), b.slot[SLOT_WINDOW]);
    EXPECT_EQ(s.text(22, 8, 48), " Esc∙Abbrechen                   ╞─┘ OK Beenden ");
    EXPECT_EQ(s.cp437(41, 22, 3), "\xC6\xC4\xD9");
    for (int col : {8, 11, 41, 43}) EXPECT_EQ(s.attr_at(col, 22), b.slot[SLOT_HOTKEY]) << col;
    for (int col : {12, 21, 44, 54}) EXPECT_EQ(s.attr_at(col, 22), b.slot[SLOT_MOUSEFIELD]) << col;
    EXPECT_EQ(s.attr_at(30, 22), b.slot[SLOT_BARS]);
    EXPECT_EQ(s.attr_at(55, 22), b.slot[SLOT_BARS]);
}

TEST(ExitDialog, WithoutPurgeOfOldNotesTheNoticeIsLeftOut) {
    TempDir dir;
    make_dir(dir, with_exit_dialog(false));
    SimRun run = run_sim(dir.path(), "key b\nscreen\nkey esc\nkey b\n");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].text(16, 8, 48), std::string(48, ' '));
}

TEST(ExitDialog, TheCheckBoxTogglesByKeyAndClickAndWarnsBlinking) {
    TempDir dir;
    SettingsBlock b = with_exit_dialog();
    make_dir(dir, b);
    SimRun run = run_sim(dir.path(),
                         "key b\nkey space\nscreen\nclick 56 18\nscreen\nclick 7 18\nscreen\nkey esc\nkey b\n");
    ASSERT_EQ(run.screens.size(), 3u);
    for (int i : {0, 2}) {
        const SimScreen& s = run.screens[static_cast<std::size_t>(i)];
        EXPECT_EQ(s.text(18, 8, 5), "  [ ]") << i;
        EXPECT_EQ(s.text(19, 16, 29), "DIE ÄNDERUNGEN GEHEN VERLOREN") << i;
        for (int col = 16; col <= 44; ++col) EXPECT_EQ(s.attr_at(col, 19), b.slot[SLOT_WINDOW] | 0x80) << col;
        EXPECT_EQ(s.attr_at(45, 19), b.slot[SLOT_WINDOW]);
    }
    EXPECT_EQ(run.screens[1].text(18, 8, 5), "  [X]");
    EXPECT_EQ(run.screens[1].text(19, 8, 48), std::string(48, ' '));
    EXPECT_EQ(run.screens[1].attr_at(20, 19), b.slot[SLOT_WINDOW]);
}

TEST(ExitDialog, OtherInputIsIgnored) {
    TempDir dir;
    make_dir(dir, with_exit_dialog());
    // Clicks beside the check box line and the buttons, and other keys.
    SimRun run = run_sim(dir.path(), "key b\nkey x\nkey f1\nclick 6 18\nclick 57 18\nclick 22 22\nclick 40 22\n"
                                     "click 55 22\nclick 8 22\nclick 30 17\nmove 30 18\nscreen\nkey esc\nkey b\n");
    ASSERT_EQ(run.screens.size(), 1u);
    EXPECT_EQ(run.screens[0].text(18, 8, 5), "  [X]");
    EXPECT_EQ(run.screens[0].text(14, 29, 7), "Beenden");
}

TEST(ExitDialog, EscapeGoesBackAndTheBoxOpensTickedAgain) {
    TempDir dir;
    SettingsBlock b = with_exit_dialog(true);
    std::vector<uint8_t> before = make_dir(dir, b);
    SimRun first = run_sim(dir.path(), "screen\nkey b\nkey esc\nscreen\nkey b\nscreen\nclick 15 22\nscreen\n");
    ASSERT_EQ(first.screens.size(), 4u);
    // The screen under the box is back, and the box opens ticked again.
    for (int row = 14; row <= 23; ++row) EXPECT_EQ(first.screens[1].text(row), first.screens[0].text(row)) << row;
    EXPECT_EQ(first.screens[2].text(18, 8, 5), "  [X]");
    EXPECT_EQ(first.screens[3].text(18), first.screens[0].text(18));
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);  // switched off: nothing written
}

TEST(ExitDialog, EnterWritesTheDatabaseEvenWhenNothingChanged) {
    TempDir dir;
    std::vector<uint8_t> before = make_dir(dir, with_exit_dialog(true));
    SimRun run = run_sim(dir.path(), "key b\nkey enter\n");
    EXPECT_EQ(run.status, 0) << run.output;
    std::vector<uint8_t> after = read_file(dir.file("velmora.dbf"));
    // The old note is purged; only "heute" is left.
    ASSERT_EQ(after.size(), 225u + 44 + 1);
    EXPECT_EQ(after[4], 1);
    EXPECT_EQ(std::string(after.begin() + 225 + 11, after.begin() + 225 + 16), "heute");
}

TEST(ExitDialog, AClickOnOkWritesAndAClearedTickDoesNot) {
    TempDir dir;
    std::vector<uint8_t> before = make_dir(dir, with_exit_dialog(true));
    SimRun cleared = run_sim(dir.path(), "key b\nkey space\nkey enter\n");
    EXPECT_EQ(cleared.status, 0);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
    EXPECT_NE(cleared.output.find("VelMora Version 1.1"), std::string::npos);

    SimRun clicked = run_sim(dir.path(), "key b\nclick 41 22\n");
    EXPECT_EQ(clicked.status, 0);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")).size(), 225u + 44 + 1);
}

TEST(ExitDialog, WithoutTheOptionNothingIsShownOrWritten) {
    TempDir dir;
    SettingsBlock b = first_settings_block();
    b.opt_purge_deleted = 1;
    b.opt_purge_old_notes = 1;
    std::vector<uint8_t> before = make_dir(dir, b);
    SimRun run = run_sim(dir.path(), "key b\n");
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), before);
}

// In process: the marks of the clean-up, and a dialog drawn and left
// waiting (the scripted machine is switched off while it waits).
class ExitCleanUp : public ::testing::Test {
protected:
    void SetUp() override {
        clear_entries();
        cal = CalendarState{};
        set_today(7, 4, 1996);
        settings = first_settings_block();
    }
    void TearDown() override { clear_entries(); }
    Entry* add(int8_t type, uint8_t active, bool j, int year, int month, int day, const char* text = "x") {
        Entry e = make_entry(type, year, month, day, text, active);
        e.flags = j ? J_MARK : 0;
        e.keep_mark = 7;  // any old value is overwritten
        return add_entry(e);
    }
};

TEST_F(ExitCleanUp, MarksByOption) {
    struct Row {
        const char* what;
        Entry* e;
        int plain, purge_deleted, purge_old, both;
    };
    std::vector<Row> rows = {
        {"moved", add(TYPE_MOVED, 1, true, 2000, 1, 1), 0, 0, 0, 0},
        {"deleted holiday with J", add(TYPE_HOLIDAY, 0, true, 1700, 1, 1), 1, 1, 1, 1},
        {"deleted holiday", add(TYPE_HOLIDAY, 0, false, 1700, 1, 1), 1, 0, 1, 0},
        {"note of yesterday", add(TYPE_NOTE, 1, false, 1996, 4, 6), 1, 1, 0, 0},
        {"note of today", add(TYPE_NOTE, 1, false, 1996, 4, 7), 1, 1, 1, 1},
        {"note of last month, later day", add(TYPE_NOTE, 1, false, 1996, 3, 30), 1, 1, 0, 0},
        {"note of last year, later month", add(TYPE_NOTE, 1, false, 1995, 12, 31), 1, 1, 0, 0},
        {"note of next year, earlier month", add(TYPE_NOTE, 1, false, 1997, 1, 1), 1, 1, 1, 1},
        {"note of next month, earlier day", add(TYPE_NOTE, 1, false, 1996, 5, 1), 1, 1, 1, 1},
        {"old note with J", add(TYPE_NOTE, 1, true, 1996, 4, 1), 1, 1, 0, 0},
        {"deleted old note with J", add(TYPE_NOTE, 0, true, 1996, 4, 1), 1, 1, 0, 0},
        {"long-term of 1995", add(TYPE_LONGTERM, 1, false, 1995, 8, 1), 1, 1, 1, 1},
        {"old birthday", add(TYPE_BIRTHDAY, 1, false, 1950, 3, 12), 1, 1, 1, 1},
        {"deleted task", add(TYPE_TASK, 0, false, 100, 1, 1), 1, 0, 1, 0},
    };
    for (int mode = 0; mode < 4; ++mode) {
        settings.opt_purge_deleted = mode & 1;
        settings.opt_purge_old_notes = (mode >> 1) & 1;
        cal.modified = 0;
        EXPECT_EQ(exit_dialog(), 1);
        EXPECT_EQ(cal.modified, 0) << "untouched without the dialog";
        for (const Row& r : rows) {
            int expected = mode == 0 ? r.plain : mode == 1 ? r.purge_deleted : mode == 2 ? r.purge_old : r.both;
            EXPECT_EQ(r.e->keep_mark, expected) << r.what << " in mode " << mode;
        }
    }
}

TEST_F(ExitCleanUp, TheHelpLinesWithContextHelp) {
    std::ostringstream out;
    SimPlatform sim("/nonexistent", sim_time_ms(1996, 4, 7, 12, 0, 0), true, {}, out);
    set_platform(&sim);
    console().reset();
    settings.opt_confirm_exit = 1;
    cal.context_help = 1;
    cal.frame_colour = static_cast<int16_t>((settings.slot[SLOT_BARS] >> 4) & 7);
    bool waited = false;
    try {
        exit_dialog();
    } catch (const SimPowerOff&) {
        waited = true;
    }
    set_platform(nullptr);
    ASSERT_TRUE(waited);
    const SimScreen shown = console_screen();
    EXPECT_EQ(shown.text(20, 8, 20), "  Taste: Leertaste  ");
    EXPECT_EQ(shown.text(21, 8, 45), "  Die Beendung wird nit 'Optionen' definiert ");
    EXPECT_EQ(console().cells[19][8].attr, settings.slot[SLOT_HELP]);
    EXPECT_EQ(console().cells[20][50].attr, settings.slot[SLOT_HELP]);
    EXPECT_EQ(shown.text(18, 8, 5), "  [X]");
    EXPECT_EQ(cal.modified, 0) << "left without an answer: as before the box";
}

// The box decides only for the exit it confirms: Esc, whatever the tick
// showed, leaves the flag as it was before the box, so that a later exit
// without the box, or an unattended save, writes what the session changed.
TEST_F(ExitCleanUp, EscapeLeavesTheFlagAsBeforeTheBox) {
    struct Case {
        const char* keys;
        int16_t before;
    };
    const Case cases[] = {
        {"key esc\n", 0},
        {"key esc\n", 1},
        {"key space\nkey esc\n", 1},
        {"key space\nkey esc\n", 0},
        {"key space\nkey space\nkey esc\n", 0},
        {"click 20 18\nclick 10 22\n", 1},
    };
    for (const Case& c : cases) {
        const std::vector<ScriptItem> items = script_items(c.keys);
        ASSERT_FALSE(HasFailure()) << "the script parses";
        std::ostringstream out;
        SimPlatform sim("/nonexistent", sim_time_ms(1996, 4, 7, 12, 0, 0), true, items, out);
        set_platform(&sim);
        install_mouse_handler(7, mouse_event_handler);
        settings.opt_confirm_exit = 1;
        cal.modified = c.before;
        EXPECT_EQ(exit_dialog(), 0) << c.keys;
        EXPECT_EQ(cal.modified, c.before) << c.keys;
        // A later exit without the box keeps it too.
        settings.opt_confirm_exit = 0;
        EXPECT_EQ(exit_dialog(), 1);
        EXPECT_EQ(cal.modified, c.before) << c.keys;
        set_platform(nullptr);
    }
}

// The display goes away while the box waits, with its tick cleared: the
// unattended save that follows still sees the session's changes.
TEST_F(ExitCleanUp, ABoxLeftWithoutAnAnswerLeavesTheFlagAsBefore) {
    for (int16_t before : {int16_t{0}, int16_t{1}}) {
        const std::vector<ScriptItem> items = script_items("key space\n");
        std::ostringstream out;
        LosingDisplay sim("/nonexistent", sim_time_ms(1996, 4, 7, 12, 0, 0), false, items, out);
        set_platform(&sim);
        settings.opt_confirm_exit = 1;
        cal.modified = before;
        EXPECT_THROW(exit_dialog(), DisplayLost);
        EXPECT_EQ(cal.modified, before);
        set_platform(nullptr);
    }
}

// Nobody confirmed the purges when the display went away: an unattended
// save keeps old notes and deleted entries, and drops only what a move left.
TEST_F(ExitCleanUp, AnUnattendedSavePurgesNothing) {
    settings.opt_purge_deleted = 1;
    settings.opt_purge_old_notes = 1;
    settings.opt_confirm_exit = 1;
    Entry* old_note = add(TYPE_NOTE, 1, false, 1996, 4, 6);
    Entry* deleted = add(TYPE_HOLIDAY, 0, false, 1700, 5, 1);
    Entry* left_behind = add(TYPE_MOVED, 1, false, 1996, 4, 2);
    prepare_unattended_save();
    EXPECT_EQ(old_note->keep_mark, 1);
    EXPECT_EQ(deleted->keep_mark, 1);
    EXPECT_EQ(left_behind->keep_mark, 0);
}

TEST_F(ExitCleanUp, AnOpenMoveIsUndoneBeforeAnUnattendedSave) {
    Entry* moved = add(TYPE_MOVED, 1, true, 1996, 4, 3, "Zahnarzt");
    moved->flags |= 5;
    Entry* earlier = add(TYPE_MOVED, 1, false, 1996, 4, 2, "Zahnarzt");
    cal.move_pending = 1;
    cal.move_from_day = 3;
    cal.move_from_month = 4;
    cal.move_from_year = 1996;
    std::strcpy(cal.move_text, "Zahnarzt");
    prepare_unattended_save();
    EXPECT_EQ(cal.move_pending, 0);
    EXPECT_EQ(cal.modified, 1);
    EXPECT_EQ(table.entry_count, 2);
    EXPECT_EQ(moved->type, TYPE_NOTE);
    EXPECT_EQ(moved->flags, J_MARK | 5);
    EXPECT_EQ(moved->keep_mark, 1);
    EXPECT_EQ(earlier->type, TYPE_MOVED);
    EXPECT_EQ(earlier->keep_mark, 0);
}

TEST_F(ExitCleanUp, AMoveWithoutItsRecordMakesTheNoteAnew) {
    cal.move_pending = 1;
    cal.move_from_day = 9;
    cal.move_from_month = 4;
    cal.move_from_year = 1996;
    std::strcpy(cal.move_text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123");
    prepare_unattended_save();
    ASSERT_EQ(table.entry_count, 1);
    EXPECT_EQ(table[0]->type, TYPE_NOTE);
    EXPECT_EQ(table[0]->active, 1);
    EXPECT_EQ(table[0]->day, 9);
    EXPECT_STREQ(table[0]->text, "ABCDEFGHIJKLMNOPQRSTUVWXYZ123");
    EXPECT_EQ(table[0]->keep_mark, 1);
}

}  // namespace
