// Installed as a Linux program: the install rules into a prefix of a
// scratch home, the installed program on its first run, the manual page,
// the Debian package, and the uninstall that leaves the diary.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>

#include "platform/pty_run.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

const std::string build_dir = VELMORA_BUILD_DIR;
const std::string source_dir = VELMORA_SOURCE_DIR;

// What the install rules place, below a prefix: the desktop entries a
// window backend brings go with them.
std::set<std::string> installed_files() {
    std::set<std::string> files = {"bin/velmora", "bin/velmora-admin", "bin/velmora-sim",
                                   VELMORA_HELPER_DIR "/velmora-ical", "share/man/man1/velmora.1.gz"};
    if (*VELMORA_WINDOW_BIN) files.insert("bin/velmora-window");
    if (std::filesystem::is_directory(source_dir + "/data"))
        for (const auto& e : std::filesystem::directory_iterator(source_dir + "/data"))
            if (e.path().extension() == ".desktop") files.insert("share/applications/" + e.path().filename().string());
    return files;
}

std::set<std::string> files_below(const std::string& dir) {
    std::set<std::string> files;
    for (const auto& e : std::filesystem::recursive_directory_iterator(dir))
        if (!e.is_directory()) files.insert(std::filesystem::relative(e.path(), dir).string());
    return files;
}

bool executable(const std::string& path) {
    struct stat st{};
    return stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & 0111) == 0111;
}

bool have(const std::string& program) {
    int status = -1;
    run_command("command -v " + program + " >/dev/null 2>&1", &status);
    return status == 0;
}

TEST(Install, IntoAPrefixRunsFromThereAndUninstallsWithoutTheData) {
    TempDir home;
    const std::string prefix = home.path() + "/.local";  // as make install has it
    ProcessResult installed = run_process({"cmake", "--install", build_dir, "--prefix", prefix});
    ASSERT_EQ(installed.exit_status(), 0) << installed.output;
    EXPECT_EQ(files_below(prefix), installed_files());
    for (const char* program : {"velmora", "velmora-admin", "velmora-sim"})
        EXPECT_TRUE(executable(prefix + "/bin/" + program)) << program;
    EXPECT_TRUE(executable(prefix + "/" VELMORA_HELPER_DIR "/velmora-ical"));

    // The installed copies answer on their own.
    ProcessResult version = run_process({prefix + "/bin/velmora", "--version"});
    EXPECT_EQ(version.exit_status(), 0);
    EXPECT_EQ(version.output, "VelMora " VELMORA_VERSION "\n");
    for (const char* program : {"velmora", "velmora-admin", "velmora-sim"}) {
        ProcessResult help = run_process({prefix + "/bin/" + program, "--help"});
        EXPECT_EQ(help.exit_status(), 0) << program << ": " << help.output;
        EXPECT_NE(help.output.find("man velmora"), std::string::npos) << program;
    }

    // Its first start opens the main screen with the diary in
    // ~/.local/share/velmora.
    const std::string data = home.path() + "/.local/share/velmora";
    {
        PtyOptions o;
        o.command = {prefix + "/bin/velmora"};
        o.env = {{"VELMORA_DIR", ""}, {"XDG_DATA_HOME", ""}, {"HOME", home.path()}};
        PtyRun run("", o);
        ASSERT_TRUE(run.wait_for(MAIN_SCREEN)) << run.output();
        run.send("b");
        int status = run.wait_exit();
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << run.output();
    }
    EXPECT_EQ(files_in(data), (std::vector<std::string>{"velmora.bin", "velmora.dbf"}));
    std::vector<uint8_t> diary = read_file(data + "/velmora.dbf");

    // The installed velmora-admin finds its iCalendar helper.
    ProcessResult exported = run_process({prefix + "/bin/velmora-admin", "export-ics", data, home.file("diary.ics")});
    EXPECT_EQ(exported.exit_status(), 0) << exported.output;
    EXPECT_TRUE(file_exists(home.file("diary.ics")));

    // The manual page as installed.
    if (have("man")) {
        int status = -1;
        std::string page = run_command("MANPAGER=cat MANWIDTH=80 man -l " + prefix + "/share/man/man1/velmora.1.gz 2>&1",
                                       &status);
        EXPECT_EQ(status, 0) << page;
        EXPECT_NE(page.find("velmora-admin"), std::string::npos) << page;
    }

    // Uninstalled: the program's files go, the diary stays.
    ProcessResult removed = run_process({"sh", source_dir + "/tools/uninstall.sh", build_dir, prefix});
    EXPECT_EQ(removed.exit_status(), 0) << removed.output;
    EXPECT_EQ(files_below(prefix), (std::set<std::string>{"share/velmora/velmora.bin", "share/velmora/velmora.dbf"}));
    EXPECT_EQ(read_file(data + "/velmora.dbf"), diary);
}

// The page renders without a warning and names what the tools' own help
// names, so the two cannot drift apart unnoticed.
TEST(ManualPage, RendersCleanlyAndCoversTheProgramTheFilesAndBothTools) {
    const std::string page_file = source_dir + "/doc/velmora.1";
    int status = -1;
    std::string warnings = run_command("groff -man -ww -z -Tutf8 " + page_file + " 2>&1", &status);
    EXPECT_EQ(status, 0);
    EXPECT_EQ(warnings, "");
    if (have("man")) {
        std::string page = run_command("MANPAGER=cat MANWIDTH=80 man -l " + page_file + " 2>&1", &status);
        EXPECT_EQ(status, 0) << page;
    }
    // One long line per paragraph, without hyphenation, blanks run together.
    std::string raw = run_command("groff -man -Tutf8 -P-cbou -rLL=1000n -rHY=0 -dAD=l " + page_file, &status);
    ASSERT_EQ(status, 0);
    // Typographic minus, hyphen and tilde as the plain ones the tools print.
    for (const char* fancy : {"\u2212", "\u2010", "\u02DC"})
        for (std::size_t at; (at = raw.find(fancy)) != std::string::npos;)
            raw.replace(at, std::string(fancy).size(), std::string(fancy) == "\u02DC" ? "~" : "-");
    std::string text;
    for (char c : raw) {
        if (c == ' ' || c == '\n') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }

    std::vector<std::string> wanted = {"velmora.bin", "velmora.dbf", "VELMORA_DIR", "XDG_DATA_HOME",
                                       "~/.local/share/velmora", "--help", "--version", "EXIT STATUS"};
    // Every command line velmora-admin's help gives.
    std::istringstream admin(run_process({VELMORA_ADMIN, "--help"}).output);
    for (std::string line; std::getline(admin, line);) {
        std::size_t at = line.find("velmora-admin ");
        if (at != std::string::npos && (line.rfind("usage:", 0) == 0 || line.rfind("       ", 0) == 0))
            wanted.push_back(line.substr(at + std::string("velmora-admin ").size()));
    }
    // Every option and script command of velmora-sim's.
    std::istringstream sim(run_process({VELMORA_SIM, "--help"}).output);
    for (std::string line; std::getline(sim, line);) {
        if (line.rfind("usage: velmora-sim", 0) == 0) {
            for (const char* option : {"--now", "--no-mouse", "--arg"}) {
                EXPECT_NE(line.find(option), std::string::npos) << option;
                wanted.push_back(option);
            }
        } else if (line.rfind("  ", 0) == 0) {
            std::istringstream words(line);
            for (std::string word; words >> word;)
                if (word.find_first_of("[]ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) wanted.push_back(word);
        }
    }
    ASSERT_GT(wanted.size(), 20u);
    for (const std::string& w : wanted) EXPECT_NE(text.find(w), std::string::npos) << w;
    // The keys of the main screen.
    for (const char* key : {"Alt+Z", "Ctrl+C", "F1", "PgUp", "Ctrl+Left", "Alt+Left", "Esc", "Enter"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
}

// make package builds the .deb from the same rules: here from the test
// build's own configuration, into a scratch directory.
TEST(Package, ADebianPackageWithTheProgramTheToolsAndTheManualPage) {
    TempDir out;
    ProcessResult made = run_process({"cpack", "-G", "DEB", "--config", build_dir + "/CPackConfig.cmake", "-B", out.path()});
    ASSERT_EQ(made.exit_status(), 0) << made.output;
    int status = -1;
    std::string arch = run_command("dpkg --print-architecture", &status);
    ASSERT_EQ(status, 0);
    arch.erase(arch.find_last_not_of("\n") + 1);
    const std::string deb = out.file("velmora_" VELMORA_VERSION "_" + arch + ".deb");
    ASSERT_TRUE(file_exists(deb)) << made.output;

    // dpkg-deb -c: "-rwxr-xr-x root/root 4145376 2026-12-24 06:52 ./usr/bin/velmora"
    std::istringstream listing(run_command("dpkg-deb -c " + deb, &status));
    ASSERT_EQ(status, 0);
    std::set<std::string> files;
    for (std::string line; std::getline(listing, line);) {
        std::istringstream fields(line);
        std::string mode, owner, size, day, time, path;
        fields >> mode >> owner >> size >> day >> time >> path;
        if (mode[0] == 'd') continue;
        ASSERT_EQ(path.rfind("./usr/", 0), 0u) << line;
        files.insert(path.substr(std::string("./usr/").size()));
        EXPECT_EQ(owner, "root/root") << line;
        if (path.find("/bin/") != std::string::npos || path.find("/" VELMORA_HELPER_DIR "/") != std::string::npos) {
            EXPECT_EQ(mode, "-rwxr-xr-x") << line;
        }
    }
    EXPECT_EQ(files, installed_files());

    std::string control = run_command("dpkg-deb -f " + deb + " Package Version Architecture Depends", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(control.find("Package: velmora\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Version: " VELMORA_VERSION "\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Architecture: " + arch + "\n"), std::string::npos) << control;
    for (const char* library : {"libc6", "libstdc++6"}) EXPECT_NE(control.find(library), std::string::npos) << control;

    // What it unpacks runs, and its manual page is the one in the tree.
    run_command("dpkg-deb -x " + deb + " " + out.file("root"), &status);
    ASSERT_EQ(status, 0);
    ProcessResult version = run_process({out.file("root/usr/bin/velmora"), "--version"});
    EXPECT_EQ(version.output, "VelMora " VELMORA_VERSION "\n");
    TempDir diary;
    ASSERT_EQ(run_process({out.file("root/usr/bin/velmora-admin"), "init", diary.path()}).exit_status(), 0);
    ProcessResult exported = run_process({out.file("root/usr/bin/velmora-admin"), "export-ics", diary.path(), "-"});
    EXPECT_EQ(exported.exit_status(), 0) << exported.output;
    EXPECT_NE(exported.output.find("BEGIN:VCALENDAR"), std::string::npos);
    EXPECT_EQ(run_command("gzip -dc " + out.file("root/usr/share/man/man1/velmora.1.gz")),
              run_command("cat " + source_dir + "/doc/velmora.1"));
}

}  // namespace
