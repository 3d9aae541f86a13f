// The data files by what they are, not by their paths: one lock for every
// path that reaches them, saves only over the file that was read, and no
// place another user could steer a write from.
#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "entries/database.h"
#include "entries/entry_table.h"
#include "platform/files.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"

namespace {

constexpr uid_t OTHER_USER = 65534;

// A process that holds dir as a running VelMora does until it is killed.
class Holder {
public:
    explicit Holder(const std::string& dir) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (chdir(dir.c_str()) != 0 || !lock_data_directory()) _exit(1);
            if (write(ready[1], "x", 1) != 1) _exit(1);
            for (;;) pause();
        }
        close(ready[1]);
        char c;
        held_ = read(ready[0], &c, 1) == 1;
        close(ready[0]);
    }
    ~Holder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    bool held() const { return held_; }

private:
    pid_t pid_ = -1;
    bool held_ = false;
};

std::string admin_output(const std::string& args, int& status) {
    return run_command(std::string(VELMORA_ADMIN) + " " + args + " 2>&1", &status);
}

TEST(DataPlace, ACopyThatReachesTheSameFilesByAnotherPathIsRefused) {
    struct Case {
        const char* what;
        std::string file;  // what the second directory shares
        std::function<void(const std::string& target, const std::string& name)> link;
        std::string prefix;  // shell words the second copy runs under
    };
    const bool can_mount = geteuid() == 0 && run_command("unshare -m true 2>&1").empty();
    const std::vector<Case> cases = {
        {"a symbolic link to the diary", DATABASE_FILE,
         [](const std::string& t, const std::string& n) { ASSERT_EQ(symlink(t.c_str(), n.c_str()), 0); }, ""},
        {"a hard link to the diary", DATABASE_FILE,
         [](const std::string& t, const std::string& n) { ASSERT_EQ(link(t.c_str(), n.c_str()), 0); }, ""},
        {"a symbolic link to the settings", "velmora.bin",
         [](const std::string& t, const std::string& n) { ASSERT_EQ(symlink(t.c_str(), n.c_str()), 0); }, ""},
        {"the diary mounted over its own", DATABASE_FILE,
         [](const std::string&, const std::string& n) { write_dbf(n, {}); }, "mount"},
    };
    for (const Case& c : cases) {
        if (c.prefix == "mount" && !can_mount) continue;
        TempDir first, second;
        make_program_dir(first.path());
        write_dbf(first.file(DATABASE_FILE), {{' ', 'N', ' ', 1996, 4, 7, "erste Kopie", 0}});
        std::remove(second.file(c.file).c_str());
        c.link(first.file(c.file), second.file(c.file));
        make_program_dir(second.path());
        std::string prefix;
        if (c.prefix == "mount")
            prefix = "unshare -m sh -c 'mount --bind " + first.file(c.file) + " " + second.file(c.file) +
                     " && exec \"$0\" \"$@\"' ";
        const std::vector<uint8_t> before = read_file(first.file(DATABASE_FILE));

        Holder holder(first.path());
        ASSERT_TRUE(holder.held()) << c.what;
        SimRun run = run_sim(second.path(), "screen\nkey b\nkey enter\n", {.shell_prefix = prefix});
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.output, "\n VelMora läuft bereits mit diesen Daten. \n") << c.what;
        EXPECT_TRUE(run.screens.empty()) << c.what;
        EXPECT_EQ(read_file(first.file(DATABASE_FILE)), before) << c.what;
        if (c.prefix.empty()) {
            int status = -1;
            std::string out = admin_output("standard-settings " + second.path() + " --overwrite", status);
            EXPECT_NE(status, 0) << c.what;
            EXPECT_NE(out.find("VelMora is running on"), std::string::npos) << c.what << ": " << out;
        }
    }
}

// The diary is loaded through a link; whatever happens to the names before
// the save, the save writes the file that was read or nothing.
TEST(DataPlace, ASaveWritesOverTheFileThatWasReadOrNothing) {
    struct Case {
        const char* what;
        std::function<void(const std::string& dir)> meanwhile;
        bool written;  // false: refused, and what stands there now is left alone
    };
    auto write_text = [](const std::string& path, const std::string& text) {
        write_file(path, std::vector<uint8_t>(text.begin(), text.end()));
    };
    const Case cases[] = {
        {"nothing", [](const std::string&) {}, true},
        {"the link now leads elsewhere",
         [&](const std::string& d) {
             write_text(d + "/other", "fremd");
             std::remove((d + "/data/velmora.dbf").c_str());
             ASSERT_EQ(symlink((d + "/other").c_str(), (d + "/data/velmora.dbf").c_str()), 0);
         },
         true},
        {"another file in its place",
         [&](const std::string& d) {
             write_text(d + "/new", "fremd");
             ASSERT_EQ(rename((d + "/new").c_str(), (d + "/real.dbf").c_str()), 0);
         },
         false},
        {"a link in its place",
         [&](const std::string& d) {
             write_text(d + "/other", "fremd");
             std::remove((d + "/real.dbf").c_str());
             ASSERT_EQ(symlink((d + "/other").c_str(), (d + "/real.dbf").c_str()), 0);
         },
         false},
        {"another owner", [](const std::string& d) { ASSERT_EQ(chown((d + "/real.dbf").c_str(), OTHER_USER, OTHER_USER), 0); },
         false},
        {"gone", [](const std::string& d) { std::remove((d + "/real.dbf").c_str()); }, true},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "another owner" && geteuid() != 0) continue;
        TempDir dir;
        ASSERT_EQ(mkdir(dir.file("data").c_str(), 0700), 0);
        write_dbf(dir.file("real.dbf"), {{' ', 'N', ' ', 1996, 4, 7, "gelesen", 0}});
        ASSERT_EQ(symlink(dir.file("real.dbf").c_str(), dir.file("data/velmora.dbf").c_str()), 0);

        EntryTable entries;
        DatabaseLoad load = read_database_file(dir.file("data/velmora.dbf").c_str(), entries);
        ASSERT_TRUE(load) << c.what;
        entries.entries[0]->keep_mark = 1;
        std::strcpy(entries.entries[0]->text, "gespeichert");
        c.meanwhile(dir.path());
        const bool other_there = file_exists(dir.file("other"));
        const std::vector<uint8_t> at_real = file_exists(dir.file("real.dbf")) ? read_file(dir.file("real.dbf"))
                                                                                  : std::vector<uint8_t>{};

        FileResult saved = write_database(dir.file("data/velmora.dbf").c_str(), load.file, entries, 7, 4, 1996);
        if (c.written) {
            EXPECT_TRUE(saved) << c.what << ": " << saved.error;
            const std::vector<std::string> records = stored_records(read_file(dir.file("real.dbf")));
            ASSERT_EQ(records.size(), 1u) << c.what;
            EXPECT_EQ(records[0], stored_record(" N 1996 4 7", "gespeichert", 0)) << c.what;
        } else {
            EXPECT_EQ(saved.error, FILE_REPLACED) << c.what;
            struct stat st {};
            ASSERT_EQ(lstat(dir.file("real.dbf").c_str(), &st), 0) << c.what;
            if (!S_ISLNK(st.st_mode)) {
                EXPECT_EQ(read_file(dir.file("real.dbf")), at_real) << c.what;
            }
        }
        if (other_there) {
            EXPECT_EQ(read_file(dir.file("other")), std::vector<uint8_t>({'f', 'r', 'e', 'm', 'd'})) << c.what;
        }
    }
}

// A place another user may change is refused at the start, with the
// directory that makes it so; one only its owner may change starts. So by
// VelMora, velmora-admin and its sync (which, let through, goes on to a
// server that is not there).
TEST(DataPlace, APlaceOthersMayChangeIsRefusedAtTheStart) {
    struct Case {
        const char* what;
        std::function<std::string(const std::string& dir, const std::string& elsewhere)> make;  // the bad directory
        const char* reason;
    };
    const Case cases[] = {
        {"a directory everyone may write",
         [](const std::string& d, const std::string&) {
             chmod(d.c_str(), 0777);
             return d;
         },
         "Verzeichnis für andere beschreibbar"},
        {"a sticky directory everyone may write",
         [](const std::string& d, const std::string&) {
             chmod(d.c_str(), 01777);
             return std::string();
         },
         nullptr},
        {"a diary linked into a directory everyone may write",
         [](const std::string& d, const std::string& e) {
             chmod(e.c_str(), 0777);
             const std::string target = e + "/velmora.dbf";
             std::rename((d + "/velmora.dbf").c_str(), target.c_str());
             symlink(target.c_str(), (d + "/velmora.dbf").c_str());
             return e;
         },
         "Verzeichnis für andere beschreibbar"},
        {"a directory of another user",
         [](const std::string& d, const std::string&) {
             if (chown(d.c_str(), OTHER_USER, OTHER_USER) != 0) return std::string("-");
             return d;
         },
         "Verzeichnis eines anderen Benutzers"},
    };
    for (const Case& c : cases) {
        if (std::string(c.what) == "a directory of another user" && geteuid() != 0) continue;
        TempDir dir, elsewhere;
        make_program_dir(dir.path());
        const std::string bad = c.make(dir.path(), elsewhere.path());
        const std::vector<uint8_t> before = read_file(dir.file(DATABASE_FILE));
        SimRun run = run_sim(dir.path(), "screen\nkey b\nkey enter\n");
        const std::string admin_dir = dir.path();
        int status = -1;
        std::string admin = admin_output("standard-settings " + admin_dir + " --overwrite", status);
        int sync_status = -1;
        const std::string sync =
            run_command("HOME=" + shell_quote(admin_dir) + " " + std::string(VELMORA_ADMIN) + " sync " +
                            shell_quote(admin_dir) + " --url http://127.0.0.1:1/kalender/ 2>&1",
                        &sync_status);
        chmod(dir.path().c_str(), 0700);
        chmod(elsewhere.path().c_str(), 0700);
        if (chown(dir.path().c_str(), 0, 0) != 0) {
        }
        if (c.reason == nullptr) {
            EXPECT_EQ(run.status, 0) << c.what << ": " << run.output;
            EXPECT_EQ(status, 0) << c.what << ": " << admin;
            EXPECT_EQ(sync.find("will not write"), std::string::npos) << c.what << ": " << sync;
            EXPECT_NE(sync.find("no sync with http://127.0.0.1:1/kalender/"), std::string::npos)
                << c.what << ": " << sync;
            continue;
        }
        const std::string file = bad == elsewhere.path() ? "velmora.dbf" : "velmora.bin";
        EXPECT_EQ(run.status, 1) << c.what;
        EXPECT_EQ(run.output, "\n Nicht sicher: " + file + " (" + c.reason + ": " + bad + ") \n") << c.what;
        EXPECT_TRUE(run.screens.empty()) << c.what;
        EXPECT_EQ(read_file(dir.file(DATABASE_FILE)), before) << c.what;
        EXPECT_NE(status, 0) << c.what;
        EXPECT_NE(admin.find("will not write " + admin_dir + "/" + file), std::string::npos) << c.what << ": " << admin;
        EXPECT_NE(admin.find(bad), std::string::npos) << c.what << ": " << admin;
        EXPECT_NE(sync_status, 0) << c.what;
        EXPECT_NE(sync.find("will not write " + admin_dir + "/" + file + ": "), std::string::npos)
            << c.what << ": " << sync;
        EXPECT_NE(sync.find(bad), std::string::npos) << c.what << ": " << sync;
    }
}

}  // namespace
