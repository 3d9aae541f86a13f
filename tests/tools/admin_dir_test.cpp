// Which data directory each velmora-admin command works on when none is
// named: velmora's own rule (VELMORA_DIR, the programs' directory when it
// holds velmora.bin, the user's data directory), and a named DIR before
// all of them.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <unistd.h>

#include "settings/settings.h"
#include "support/caldav_server.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

// Where one velmora-admin may find its data: each place a diary with a
// note and a settings file of its own, told apart by three search check
// boxes, the place's number in binary.
struct Places {
    TempDir root;
    std::string bin = root.file("bin");  // a copy of the programs
    std::map<std::string, std::string> dirs = {
        {"given", root.file("given")},
        {"named", root.file("named")},
        {"program", root.file("bin")},
        {"xdg", root.file("xdg/velmora")},
        {"home", root.file("home/.local/share/velmora")},
    };

    Places() {
        std::filesystem::create_directories(bin);
        for (const char* program : {VELMORA_ADMIN, VELMORA_ICAL, VELMORA_SYNC})
            std::filesystem::copy_file(program, bin + "/" + std::filesystem::path(program).filename().string());
        reset();
    }
    // Every place as it was made, whatever a command did to it.
    void reset() const {
        int number = 1;
        for (const auto& [name, dir] : dirs) {
            std::filesystem::create_directories(dir);
            SettingsBlock block = first_settings_block();
            for (int bit = 0; bit < 3; ++bit) block.bytes()[OFFSET_FIND + bit] = (number >> bit) & 1;
            ++number;
            write_settings_file(dir, block);
            write_dbf(dir + "/velmora.dbf", {{' ', 'N', ' ', 1996, 4, 10, "Notiz in " + name, 0}});
        }
    }
    // Everything each place holds, to see which one a command changed.
    std::map<std::string, std::vector<uint8_t>> contents() const {
        std::map<std::string, std::vector<uint8_t>> all;
        for (const auto& [name, dir] : dirs)
            for (const char* file : {"velmora.bin", "velmora.dbf"}) {
                std::vector<uint8_t> bytes = read_file(dir + "/" + file);
                all[name].insert(all[name].end(), bytes.begin(), bytes.end());
            }
        return all;
    }
};

// One way the environment may stand, and the place the rule then picks.
struct Situation {
    const char* what;
    bool name_dir;               // DIR on the command line
    std::string velmora_dir;     // "-" unset, else its value (may be empty)
    bool program_has_data;       // velmora.bin beside the programs
    std::string xdg;             // "-" unset, else its value below root (or relative)
    std::string expected;        // the place
    std::string found_by;        // what the note says; empty: no note
};

const Situation situations[] = {
    {"DIR named, all else set too", true, "named", true, "xdg", "given", ""},
    {"VELMORA_DIR first", false, "named", true, "xdg", "named", "named by VELMORA_DIR"},
    {"an empty VELMORA_DIR counts as unset", false, "", true, "xdg", "program",
     "beside the program, which keeps its data there"},
    {"the programs' directory holds velmora.bin", false, "-", true, "xdg", "program",
     "beside the program, which keeps its data there"},
    {"the user's data directory in XDG_DATA_HOME", false, "-", false, "xdg", "xdg", "the user's data directory"},
    {"a relative XDG_DATA_HOME is passed by", false, "-", false, "relative/xdg", "home", "the user's data directory"},
    {"no XDG_DATA_HOME: ~/.local/share", false, "-", false, "-", "home", "the user's data directory"},
};

// One command: its words before and after DIR, whether it changes
// something (and so names the directory it found), and what shows that it
// worked on the expected place.
struct CommandCase {
    const char* name;
    std::string before_dir, after_dir;
    bool changes;
    // Given the output, the place expected, the contents before and after.
    std::function<void(const std::string& out, const std::string& place, const Places& places,
                       const std::map<std::string, std::vector<uint8_t>>& before,
                       const std::map<std::string, std::vector<uint8_t>>& after)>
        check;
};

void only_place_changed(const std::string& place, const std::map<std::string, std::vector<uint8_t>>& before,
                        const std::map<std::string, std::vector<uint8_t>>& after) {
    for (const auto& [name, bytes] : before) {
        if (name == place)
            EXPECT_NE(after.at(name), bytes) << name << " should have changed";
        else
            EXPECT_EQ(after.at(name), bytes) << name << " should be as it was";
    }
}

void nothing_changed(const std::map<std::string, std::vector<uint8_t>>& before,
                     const std::map<std::string, std::vector<uint8_t>>& after) {
    EXPECT_EQ(after, before);
}

TEST(AdminDirectory, EveryCommandFindsTheDataDirectoryByVelmorasRule) {
    Places places;
    const std::string calendar = places.root.file("import.ics");
    write_file(calendar, [] {
        std::string text =
            "BEGIN:VCALENDAR\r\nVERSION:2.0\r\nPRODID:-//test//EN\r\nBEGIN:VEVENT\r\nUID:rule-1\r\n"
            "DTSTAMP:19960401T000000Z\r\nDTSTART;VALUE=DATE:19960411\r\nSUMMARY:Importiert\r\nEND:VEVENT\r\n"
            "END:VCALENDAR\r\n";
        return std::vector<uint8_t>(text.begin(), text.end());
    }());

    std::vector<CommandCase> commands = {
        {"agenda", "agenda", "--from 1996-04-10", false,
         [](const std::string& out, const std::string& place, const Places&, const auto& before, const auto& after) {
             EXPECT_NE(out.find("Notiz in " + place), std::string::npos) << out;
             nothing_changed(before, after);
         }},
        {"export-ics", "export-ics", "", false,
         [](const std::string& out, const std::string& place, const Places&, const auto& before, const auto& after) {
             EXPECT_NE(out.find("SUMMARY:Notiz in " + place), std::string::npos) << out;
             nothing_changed(before, after);
         }},
        {"settings (list)", "settings", "", false,
         [](const std::string& out, const std::string& place, const Places& p, const auto& before,
            const auto& after) {
             // The place's own check boxes, as written above.
             int number = 1 + static_cast<int>(std::distance(p.dirs.begin(), p.dirs.find(place)));
             for (int bit = 0; bit < 3; ++bit) {
                 std::string line = std::string(settings_byte_name(OFFSET_FIND + bit)) + "=" +
                                    std::to_string((number >> bit) & 1) + "\n";
                 EXPECT_NE(out.find(line), std::string::npos) << line << out;
             }
             nothing_changed(before, after);
         }},
        {"settings (change)", "settings", std::string(settings_byte_name(OFFSET_OPTIONS)) + "=0", true,
         [](const std::string&, const std::string& place, const Places&, const auto& before, const auto& after) {
             only_place_changed(place, before, after);
         }},
        {"standard-settings", "standard-settings", "--overwrite", true,
         [](const std::string&, const std::string& place, const Places&, const auto& before, const auto& after) {
             only_place_changed(place, before, after);
         }},
        {"import-ics", "import-ics", calendar, true,
         [](const std::string&, const std::string& place, const Places&, const auto& before, const auto& after) {
             only_place_changed(place, before, after);
         }},
        {"add", "add", "--date 2027-01-05 --note Neu", true,
         [](const std::string&, const std::string& place, const Places&, const auto& before, const auto& after) {
             only_place_changed(place, before, after);
         }},
        {"init", "init", "", true,
         [](const std::string& out, const std::string& place, const Places& p, const auto& before, const auto& after) {
             // Every place has its files: init names the one it looked at.
             EXPECT_NE(out.find(p.dirs.at(place) + "/velmora.bin exists, left as it is"), std::string::npos) << out;
             nothing_changed(before, after);
         }},
    };
    // The sync, where a server can be had: its files land in the place
    // found, and only that place takes the calendar's entries.
    std::unique_ptr<CalDavServer> server;
    if (caldav_tools_available()) {
        server = std::make_unique<CalDavServer>();
        const std::string cal = server->make_calendar("regel");
        commands.push_back(
            {"sync", "sync",
             "--url " + shell_quote(cal) + " --user " + CALDAV_USER + " --password-command " +
                 shell_quote("cat " + server->password_file()),
             true,
             [](const std::string& out, const std::string& place, const Places& p, const auto& before,
                const auto& after) {
                 EXPECT_NE(out.find("synced with "), std::string::npos) << out;
                 for (const auto& [name, dir] : p.dirs) {
                     EXPECT_EQ(file_exists(dir + "/velmora-sync.state"), name == place) << name;
                     if (name != place) {
                         EXPECT_EQ(after.at(name), before.at(name)) << name << " should be as it was";
                     }
                 }
                 // The next situation finds the place as it was made.
                 std::filesystem::remove(p.dirs.at(place) + "/velmora-sync.state");
                 std::filesystem::remove(p.dirs.at(place) + "/velmora-sync.conf");
             }});
    }

    for (const Situation& s : situations) {
        places.reset();
        const std::string mark = places.bin + "/velmora.bin";
        const std::string aside = places.root.file("velmora.bin.aside");
        if (s.program_has_data && !file_exists(mark)) std::filesystem::rename(aside, mark);
        if (!s.program_has_data && file_exists(mark)) std::filesystem::rename(mark, aside);
        std::string env = "cd " + shell_quote(places.root.path()) + " && env -u VELMORA_DIR -u XDG_DATA_HOME HOME=" +
                          shell_quote(places.root.file("home"));
        if (s.velmora_dir != "-")
            env += " VELMORA_DIR=" + shell_quote(s.velmora_dir.empty() ? "" : places.dirs.at(s.velmora_dir));
        if (s.xdg == "xdg") env += " XDG_DATA_HOME=" + shell_quote(places.root.file("xdg"));
        else if (s.xdg != "-") env += " XDG_DATA_HOME=" + s.xdg;
        const std::string place_dir = places.dirs.at(s.expected);

        for (const CommandCase& c : commands) {
            SCOPED_TRACE(std::string(s.what) + ": " + c.name);
            auto before = places.contents();
            std::string words = c.before_dir;
            if (s.name_dir) words += " " + shell_quote(places.dirs.at("given"));
            if (!c.after_dir.empty()) words += " " + c.after_dir;
            int status = -1;
            std::string out = run_command(env + " " + places.bin + "/velmora-admin " + words + " 2>&1", &status);
            EXPECT_EQ(status, 0) << out;
            const std::string note = "data directory " + place_dir + " (" + s.found_by + ")\n";
            if (c.changes && !s.found_by.empty())
                EXPECT_EQ(out.rfind(note, 0), 0u) << "the first line names the directory: " << out;
            else
                EXPECT_EQ(out.find("data directory "), std::string::npos) << out;
            c.check(out, s.expected, places, before, places.contents());
        }
    }
}

// With nothing to go by (no VELMORA_DIR, no data beside the programs, no
// home), a command says so instead of guessing.
TEST(AdminDirectory, NoDirectoryAtAllIsAnErrorThatSaysWhatToDo) {
    // A user the password database does not know takes another user id.
    if (getuid() != 0) GTEST_SKIP() << "needs root to run as an unknown user";
    TempDir root;
    // Where the other user can look, and finds no velmora.bin.
    std::filesystem::permissions(root.path(), std::filesystem::perms::others_exec, std::filesystem::perm_options::add);
    const std::string bin = root.file("velmora-admin");
    std::filesystem::copy_file(VELMORA_ADMIN, bin);
    for (const char* words : {"agenda", "init", "settings", "export-ics", "import-ics x.ics", "sync"}) {
        int status = -1;
        // HOME relative, and no user of this id in the password database.
        std::string out = run_command("env -u VELMORA_DIR -u XDG_DATA_HOME HOME=relative setpriv --reuid=54321 --regid=54321 --clear-groups " + bin +
                                          " " + words + " 2>&1",
                                      &status);
        EXPECT_EQ(status, 2) << words << ": " << out;
        EXPECT_NE(out.find("no data directory"), std::string::npos) << words << ": " << out;
    }
}

}  // namespace
