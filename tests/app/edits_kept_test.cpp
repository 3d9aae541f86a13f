// Changes made on the sheet are kept when the program cannot end the usual
// way: the display goes away, or no memory is left for a new entry. The
// program runs in this process over the scripted platform, so that memory
// can be made to run out; python3-dbf reads what it wrote.
#include <gtest/gtest.h>

#include <sstream>
#include <sys/stat.h>
#include <string>
#include <vector>

#include "app/velmora.h"
#include "entries/entry_table.h"
#include "sheet/new_entry.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sim_in_process.h"
#include "views/calendar_fixture.h"

namespace {

// Lets the first `left` new entries have memory, then none.
int allocations_left = 0;
Entry* scarce_memory(const Entry& e) { return allocations_left-- > 0 ? add_entry(e) : nullptr; }

struct Session {
    int status = -1;
    std::string output;
};

Session run_in_process(const TempDir& dir, const std::string& keys, bool close_window) {
    clear_entries();
    std::ostringstream out;
    Session session;
    if (close_window) {
        // The terminal window is closed once the script is used up.
        LosingDisplay sim(dir.path(), sim_time_ms(1997, 9, 1, 12, 0, 0), true, script_items(keys), out);
        set_platform(&sim);
        session.status = velmora_main({});
    } else {
        SimPlatform sim(dir.path(), sim_time_ms(1997, 9, 1, 12, 0, 0), true, script_items(keys), out);
        set_platform(&sim);
        session.status = velmora_main({});
    }
    set_platform(nullptr);
    session.output = out.str();
    return session;
}

TEST(EditsKept, AnEntryAddedAndThenTheWindowClosedIsSaved) {
    TempDir dir;
    make_program_dir(dir.path());
    Session s = run_in_process(dir, "key n\ntype Zahnarzt\nkey enter\n", true);
    EXPECT_NE(s.status, 0);
    if (!dbf_reader_available()) GTEST_SKIP() << "python3-dbf is not installed";
    EXPECT_EQ(dbf_rows(dir.file("velmora.dbf")), (std::vector<std::string>{" N|1997|9|1|Zahnarzt|0"}));
}

// The exit box decides only for the exit it confirms: cancelled, or still
// open when the window closes, the session's changes are saved all the same,
// and a session without changes leaves the database alone.
TEST(EditsKept, TheExitBoxDoesNotDecideForAClosedWindow) {
    struct Case {
        const char* keys;  // then the window closes
        std::vector<std::string> saved;  // empty: the file is not rewritten
    } cases[] = {
        {"key n\ntype Zahnarzt\nkey enter\nkey b\nkey space\nkey esc\n", {" N|1997|9|1|Zahnarzt|0"}},
        {"key n\ntype Zahnarzt\nkey enter\nkey b\nkey space\n", {" N|1997|9|1|Zahnarzt|0"}},
        {"key n\ntype Zahnarzt\nkey enter\nkey b\nkey space\nkey esc\nkey b\nkey space\nkey esc\n",
         {" N|1997|9|1|Zahnarzt|0"}},
        {"key b\nkey esc\n", {}},
        {"key b\nkey space\nkey space\nkey esc\n", {}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SettingsBlock block = first_settings_block();
        block.opt_confirm_exit = 1;
        make_program_dir(dir.path(), block);
        struct stat before{};
        ASSERT_EQ(stat(dir.file("velmora.dbf").c_str(), &before), 0);
        run_in_process(dir, c.keys, true);
        struct stat after{};
        ASSERT_EQ(stat(dir.file("velmora.dbf").c_str(), &after), 0);
        if (c.saved.empty()) {
            EXPECT_EQ(after.st_ino, before.st_ino) << c.keys << ": nothing changed, nothing written";
            continue;
        }
        EXPECT_NE(after.st_ino, before.st_ino) << c.keys;
        if (!dbf_reader_available()) continue;
        EXPECT_EQ(dbf_rows(dir.file("velmora.dbf")), c.saved) << c.keys;
    }
}

TEST(EditsKept, WithoutMemoryForANewEntryTheSessionsChangesAreSavedAndTheEndIsAFailure) {
    struct Case {
        const char* keys;  // nothing after the step that finds no memory runs
        int allocations;
        std::vector<DbfRecord> records;
        std::vector<std::string> saved;
    } cases[] = {
        {"key n\ntype Arzt\nkey enter\nkey e\nkey l\nkey n\ntype Zahnarzt\nkey enter\nkey b\n", 1,
         {rec('N', 1997, 9, 1, "Alt")},
         {"*N|1997|9|1|Alt|0", " N|1997|9|1|Arzt|0"}},
        // A note on its way to another day goes back to its own.
        {"key e\nkey v\nkey right 2\nkey enter\nkey b\n", 0, {rec('N', 1997, 9, 1, "Zahnarzt")}, {" N|1997|9|1|Zahnarzt|0"}},
    };
    for (const Case& c : cases) {
        TempDir dir;
        SettingsBlock block = first_settings_block();
        block.opt_confirm_delete = 0;
        make_program_dir(dir.path(), block);
        write_dbf(dir.file("velmora.dbf"), c.records);
        allocations_left = c.allocations;
        allocate_entry = scarce_memory;
        Session s = run_in_process(dir, c.keys, false);
        allocate_entry = add_entry;
        EXPECT_EQ(s.status, 1) << c.keys;
        EXPECT_NE(s.output.find("Nicht genügend Speicher"), std::string::npos) << s.output;
        // The exit sequence did not run: no banner.
        EXPECT_EQ(s.output.find("VelMora Version"), std::string::npos) << s.output;
        if (!dbf_reader_available()) continue;
        EXPECT_EQ(dbf_rows(dir.file("velmora.dbf")), c.saved) << c.keys;
    }
}

}  // namespace
