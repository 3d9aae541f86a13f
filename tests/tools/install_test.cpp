// Installed as a Linux program: the install rules into a prefix of a
// scratch home, the installed program on its first run, the manual page,
// the Debian package, and the uninstall that leaves the diary.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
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
    std::set<std::string> files = {"bin/velmora",
                                   "bin/velmora-admin",
                                   "bin/velmora-sim",
                                   VELMORA_HELPER_DIR "/velmora-ical",
                                   VELMORA_HELPER_DIR "/velmora-sync",
                                   "share/man/man1/velmora.1.gz",
                                   "share/man/man1/velmora-admin.1.gz",
                                   "share/man/man1/velmora-sim.1.gz",
                                   "share/doc/velmora/copyright",
                                   "share/doc/velmora/changelog.Debian.gz",
                                   "share/locale/de/LC_MESSAGES/velmora.mo",
                                   "share/man/de/man1/velmora.1.gz",
                                   "share/man/de/man1/velmora-admin.1.gz",
                                   "share/man/de/man1/velmora-sim.1.gz"};
    if (*VELMORA_WINDOW_BIN) {
        files.insert("bin/velmora-window");
        files.insert("share/man/man1/velmora-window.1.gz");
    }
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
    for (const char* helper : {"velmora-ical", "velmora-sync"})
        EXPECT_TRUE(executable(prefix + "/" VELMORA_HELPER_DIR "/" + helper)) << helper;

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

    // The installed velmora-admin finds its helpers.
    ProcessResult exported = run_process({prefix + "/bin/velmora-admin", "export-ics", data, home.file("diary.ics")});
    EXPECT_EQ(exported.exit_status(), 0) << exported.output;
    ProcessResult imported = run_process({prefix + "/bin/velmora-admin", "import-ics", data, home.file("diary.ics")});
    EXPECT_EQ(imported.exit_status(), 0) << imported.output;
    EXPECT_NE(imported.output.find("already in the diary"), std::string::npos) << imported.output;
    ProcessResult synced = run_process({prefix + "/bin/velmora-admin", "sync", data});
    EXPECT_EQ(synced.exit_status(), 2) << synced.output;
    EXPECT_NE(synced.output.find("is not set up for a sync yet"), std::string::npos) << synced.output;

    // The manual pages as installed, found by name below the prefix.
    if (have("man")) {
        std::vector<std::string> pages = {"velmora", "velmora-admin", "velmora-sim"};
        if (*VELMORA_WINDOW_BIN) pages.push_back("velmora-window");
        for (const std::string& name : pages) {
            int status = -1;
            std::string page = run_command("MANPAGER=cat MANWIDTH=80 man -M " + prefix + "/share/man " + name + " 2>&1",
                                           &status);
            EXPECT_EQ(status, 0) << name << ": " << page;
            EXPECT_NE(page.find("SEE ALSO"), std::string::npos) << name << ": " << page;
        }
        // The German pages stand where man looks in a German locale (it
        // takes them once that locale is installed): share/man/de.
        for (const char* name : {"velmora", "velmora-admin", "velmora-sim"}) {
            int status = -1;
            std::string page = run_command("MANPAGER=cat MANWIDTH=80 man -M " + prefix + "/share/man/de " + name + " 2>&1",
                                           &status);
            EXPECT_EQ(status, 0) << name << ": " << page;
            EXPECT_NE(page.find("SIEHE AUCH"), std::string::npos) << name << ": " << page;
        }
        // The installed tools find their installed catalog.
        ProcessResult german;
        int status = -1;
        german.output = run_command("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES LANG=de_DE.UTF-8 " + prefix +
                                        "/bin/velmora-admin --help",
                                    &status);
        EXPECT_NE(german.output.find("Pflegt das Datenverzeichnis"), std::string::npos) << german.output;
    }

    // Uninstalled: the program's files go, the diary stays.
    ProcessResult removed = run_process({"sh", source_dir + "/tools/uninstall.sh", build_dir, prefix});
    EXPECT_EQ(removed.exit_status(), 0) << removed.output;
    EXPECT_EQ(files_below(prefix), (std::set<std::string>{"share/velmora/velmora.bin", "share/velmora/velmora.dbf"}));
    EXPECT_EQ(read_file(data + "/velmora.dbf"), diary);
}

std::vector<std::string> lines_of(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

// A page as groff renders it without hyphenation or line breaks, its
// typographic minus, hyphen and tilde as the plain ones the tools print.
std::string rendered_page(const std::string& page_file) {
    int status = -1;
    std::string raw = run_command("groff -k -man -Tutf8 -P-cbou -rLL=1000n -rHY=0 -dAD=l " + page_file, &status);
    EXPECT_EQ(status, 0) << page_file;
    for (const char* fancy : {"\u2212", "\u2010", "\u02DC"})
        for (std::size_t at; (at = raw.find(fancy)) != std::string::npos;)
            raw.replace(at, std::string(fancy).size(), std::string(fancy) == "\u02DC" ? "~" : "-");
    return raw;
}

// Text as one line of words, blanks run together.
std::string flat(const std::string& raw) {
    std::string text;
    for (char c : raw) {
        if (c == ' ' || c == '\n') {
            if (!text.empty() && text.back() != ' ') text += ' ';
        } else {
            text += c;
        }
    }
    return text;
}

std::string page_text(const std::string& page_file) { return flat(rendered_page(page_file)); }

// One section of a rendered page, from its heading (a line of its own at
// the left margin) to the next, as one line of words.
std::string page_section(const std::string& page_file, const std::string& heading) {
    std::string body;
    bool inside = false;
    for (const std::string& line : lines_of(rendered_page(page_file))) {
        if (!line.empty() && line[0] != ' ') inside = line == heading;
        else if (inside) body += line + "\n";
    }
    return flat(body);
}

// The first word of every tagged paragraph (.TP) of a page's source
// section, as the page names its commands, options and script lines.
std::set<std::string> tagged_words(const std::string& page_file, const std::string& heading) {
    std::vector<std::string> source = lines_of(run_command("cat " + page_file));
    std::set<std::string> words;
    bool inside = false;
    for (std::size_t i = 0; i < source.size(); ++i) {
        if (source[i].rfind(".SH ", 0) == 0) inside = source[i] == ".SH " + heading;
        if (!inside || source[i].rfind(".TP", 0) != 0 || i + 1 >= source.size()) continue;
        std::istringstream tag(source[i + 1]);
        std::string macro, word;
        tag >> macro >> word;
        word.erase(std::remove(word.begin(), word.end(), '"'), word.end());
        for (std::size_t at; (at = word.find("\\-")) != std::string::npos;) word.replace(at, 2, "-");
        if (word.back() == ',') word.pop_back();
        words.insert(word);
    }
    return words;
}

// Every page renders without a warning, through groff and man alike.
TEST(ManualPage, EveryPageRendersCleanly) {
    for (const std::string name : {"velmora", "velmora-admin", "velmora-sim", "de/velmora", "de/velmora-admin", "de/velmora-sim"}) {
        const std::string page_file = source_dir + "/doc/" + name + ".1";
        const bool german = name.rfind("de/", 0) == 0;
        int status = -1;
        std::string warnings = run_command("groff -k -man -ww -z -Tutf8 " + page_file + " 2>&1", &status);
        EXPECT_EQ(status, 0) << name;
        EXPECT_EQ(warnings, "") << name;
        if (have("man")) {
            std::string page = run_command("MANPAGER=cat MANWIDTH=80 man -l " + page_file + " 2>&1", &status);
            EXPECT_EQ(status, 0) << page;
        }
        std::string text = page_text(page_file);
        const std::vector<std::string> parts =
            german ? std::vector<std::string>{"BEZEICHNUNG", "ÜBERSICHT", "BESCHREIBUNG", "RÜCKGABEWERT", "SIEHE AUCH"}
                   : std::vector<std::string>{"NAME", "SYNOPSIS", "DESCRIPTION", "EXIT STATUS", "SEE ALSO"};
        for (const std::string& part : parts) EXPECT_NE(text.find(part), std::string::npos) << name << ": " << part;
    }
}

TEST(ManualPage, TheProgramsPageCoversTheProgramItsFilesAndKeys) {
    std::string text = page_text(source_dir + "/doc/velmora.1");
    for (const char* w : {"velmora.bin", "velmora.dbf", "VELMORA_DIR", "XDG_DATA_HOME", "~/.local/share/velmora",
                          "--help", "--version", "EXIT STATUS", "velmora-admin(1)", "velmora-sim(1)"})
        EXPECT_NE(text.find(w), std::string::npos) << w;
    for (const char* key : {"Alt+Z", "Ctrl+C", "F1", "PgUp", "Ctrl+Left", "Alt+Left", "Esc", "Enter"})
        EXPECT_NE(text.find(key), std::string::npos) << key;
    // What the screens do not say: the long-term field's "bis ", where a
    // birthday's year comes from, where a long-term entry stands, and the
    // agenda at login.
    for (const char* hint : {"already holds \u201cbis \u201d", "type only the last day and the text, 15.09 Urlaub",
                             "takes the selected year as the year of birth", "its first day's sheet only",
                             "as a line through the days", "~/.profile", "agenda --days 2 --todo"})
        EXPECT_NE(text.find(hint), std::string::npos) << hint;
}

// The German page of the program names the same options, keys, files and
// variables as the English one, and the screens' words as they stand.
TEST(ManualPage, TheProgramsGermanPageNamesWhatTheEnglishOneNames) {
    const std::string english = source_dir + "/doc/velmora.1", german = source_dir + "/doc/de/velmora.1";
    const std::pair<const char*, const char*> sections[] = {
        {"OPTIONS", "OPTIONEN"}, {"KEYS", "TASTEN"}, {"FILES", "DATEIEN"}, {"ENVIRONMENT", "UMGEBUNG"}};
    for (const auto& [en, de] : sections) {
        EXPECT_FALSE(tagged_words(english, en).empty()) << en;
        EXPECT_EQ(tagged_words(german, de), tagged_words(english, en)) << de;
    }
    std::string text = page_text(german);
    for (const char* w : {"~/.local/share/velmora", "velmora-admin(1)", "velmora-sim(1)", "\u201ebis \u201c",
                          "15.09 Urlaub", "bis bis", "41 J.", "VelMora beendet (SIGTERM): alles gespeichert.",
                          "Weitersuchen", "(Höher, Tiefer)", "(Verschieben)", "(Zurück)", "agenda --days 2 --todo"})
        EXPECT_NE(text.find(w), std::string::npos) << w;
}

// velmora-admin's help and its page name the same commands, in English and
// in German: each usage line of the help stands in the page's synopsis, and
// each command the page explains is one the help lists.
TEST(ManualPage, VelmoraAdminsPageAndHelpAgree) {
    struct Language {
        std::string page, env, usage, synopsis, commands;
    } languages[] = {
        {"/doc/velmora-admin.1", "LANGUAGE=en", "usage:", "SYNOPSIS", "COMMANDS"},
        {"/doc/de/velmora-admin.1", "LANGUAGE=de LC_ALL=C.UTF-8", "Aufruf:", "ÜBERSICHT", "BEFEHLE"},
    };
    for (const Language& language : languages) {
    SCOPED_TRACE(language.page);
    const std::string page_file = source_dir + language.page;
    const std::string synopsis = page_section(page_file, language.synopsis);
    ProcessResult help;
    int help_status = -1;
    help.output = run_command("env " + language.env + " " + VELMORA_ADMIN + " --help", &help_status);
    ASSERT_EQ(help_status, 0) << help.output;
    std::set<std::string> usage_commands, listed_commands;
    for (const std::string& line : lines_of(help.output)) {
        std::size_t at = line.find("velmora-admin ");
        if (at != std::string::npos && (line.rfind(language.usage, 0) == 0 || line.rfind("       ", 0) == 0)) {
            std::string usage = line.substr(at);
            EXPECT_NE(synopsis.find(usage), std::string::npos) << usage << "\n" << synopsis;
            usage_commands.insert(usage.substr(std::string("velmora-admin ").size(),
                                               usage.find(' ', std::string("velmora-admin ").size()) -
                                                   std::string("velmora-admin ").size()));
        } else if (line.size() > 2 && line.rfind("  ", 0) == 0 && line[2] != ' ') {
            // "  init    creates first data files ..."
            listed_commands.insert(line.substr(2, line.find(' ', 2) - 2));
        }
    }
    ASSERT_FALSE(usage_commands.empty()) << help.output;
    EXPECT_EQ(listed_commands, usage_commands) << help.output;
    std::set<std::string> explained = tagged_words(page_file, language.commands);
    explained.erase("--help");
    EXPECT_EQ(explained, usage_commands);
    }
}

// velmora-sim's help and its page name the same options and script lines.
TEST(ManualPage, VelmoraSimsPageAndHelpAgree) {
    const std::string page_file = source_dir + "/doc/velmora-sim.1";
    ProcessResult help = run_process({VELMORA_SIM, "--help"});
    ASSERT_EQ(help.exit_status(), 0) << help.output;
    std::set<std::string> options, script_words;
    bool usage = false;
    for (const std::string& line : lines_of(help.output)) {
        if (line.rfind("usage: velmora-sim", 0) == 0) usage = true;
        std::istringstream words(line);
        for (std::string word; words >> word;) {
            std::size_t dash = word.find("--");
            if (usage && dash != std::string::npos) {
                std::string option = word.substr(dash);
                option = option.substr(0, option.find_first_of(" ]"));
                if (option != "--") options.insert(option);
            } else if (line.rfind("  ", 0) == 0 &&
                       word.find_first_of("[]ABCDEFGHIJKLMNOPQRSTUVWXYZ") == std::string::npos) {
                script_words.insert(word);
            }
        }
        if (line.rfind("script commands", 0) == 0) usage = false;
    }
    ASSERT_FALSE(options.empty()) << help.output;
    ASSERT_FALSE(script_words.empty()) << help.output;
    options.insert("--help");
    EXPECT_EQ(tagged_words(page_file, "OPTIONS"), options);
    const std::string script = page_section(page_file, "SCRIPT");
    for (const std::string& w : script_words) EXPECT_NE(script.find(w), std::string::npos) << w;
    for (const std::string& w : tagged_words(page_file, "SCRIPT"))
        EXPECT_TRUE(script_words.count(w)) << w << " is in the page but not in --help";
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
    const std::string deb = out.file("velmora_" VELMORA_PACKAGE_VERSION "_" + arch + ".deb");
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

    std::string control =
        run_command("dpkg-deb -f " + deb + " Package Version Architecture Maintainer Depends", &status);
    ASSERT_EQ(status, 0);
    EXPECT_NE(control.find("Package: velmora\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Version: " VELMORA_PACKAGE_VERSION "\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Maintainer: VelMora developers <velmora@example.org>\n"), std::string::npos) << control;
    EXPECT_NE(control.find("Architecture: " + arch + "\n"), std::string::npos) << control;
    for (const char* library : {"libc6", "libstdc++6", "libical", "libcurl", "libxml2"})
        EXPECT_NE(control.find(library), std::string::npos) << control;

    // What it unpacks runs, and its manual page is the one in the tree.
    run_command("dpkg-deb -x " + deb + " " + out.file("root"), &status);
    ASSERT_EQ(status, 0);
    ProcessResult version = run_process({out.file("root/usr/bin/velmora"), "--version"});
    EXPECT_EQ(version.output, "VelMora " VELMORA_VERSION "\n");
    TempDir diary;
    ASSERT_EQ(run_process({out.file("root/usr/bin/velmora-admin"), "init", diary.path()}).exit_status(), 0);
    ProcessResult exported =
        run_process({out.file("root/usr/bin/velmora-admin"), "export-ics", diary.path(), diary.file("diary.ics")});
    EXPECT_EQ(exported.exit_status(), 0) << exported.output;
    ProcessResult imported =
        run_process({out.file("root/usr/bin/velmora-admin"), "import-ics", diary.path(), diary.file("diary.ics")});
    EXPECT_EQ(imported.exit_status(), 0) << imported.output;
    EXPECT_NE(imported.output.find("already in the diary"), std::string::npos) << imported.output;
    ProcessResult synced = run_process({out.file("root/usr/bin/velmora-admin"), "sync", diary.path()});
    EXPECT_EQ(synced.exit_status(), 2) << synced.output;
    EXPECT_NE(synced.output.find("is not set up for a sync yet"), std::string::npos) << synced.output;
    std::vector<std::string> pages = {"velmora", "velmora-admin", "velmora-sim"};
    if (*VELMORA_WINDOW_BIN) pages.push_back("velmora-window");
    for (const std::string& page : pages)
        EXPECT_EQ(run_command("gzip -dc " + out.file("root/usr/share/man/man1/") + page + ".1.gz"),
                  run_command("cat " + source_dir + "/doc/" + page + ".1"))
            << page;
    for (const std::string page : {"velmora", "velmora-admin", "velmora-sim"})
        EXPECT_EQ(run_command("gzip -dc " + out.file("root/usr/share/man/de/man1/") + page + ".1.gz"),
                  run_command("cat " + source_dir + "/doc/de/" + page + ".1"))
            << "de/" << page;
    EXPECT_EQ(read_file(out.file("root/usr/share/doc/velmora/copyright")), read_file(source_dir + "/packaging/copyright"));
    EXPECT_EQ(run_command("gzip -dc " + out.file("root/usr/share/doc/velmora/changelog.Debian.gz")),
              run_command("cat " + source_dir + "/packaging/changelog.Debian"));

    // Debian's own package check finds no error, and every warning it still
    // gives is one the README explains.
    ASSERT_TRUE(have("lintian"));
    std::string report = run_command("lintian --tag-display-limit 0 " + deb + " 2>&1", &status);
    EXPECT_EQ(status, 0) << report;
    std::string readme = run_command("cat " + source_dir + "/README.md");
    for (const std::string& line : lines_of(report)) {
        // "W: velmora: no-manual-page [usr/bin/velmora-sim]"
        EXPECT_NE(line.rfind("E:", 0), 0u) << line;
        std::istringstream fields(line);
        std::string kind, package, tag;
        fields >> kind >> package >> tag;
        if (kind == "W:") {
            EXPECT_NE(readme.find("`" + tag + "`"), std::string::npos) << line;
        }
    }
}

// The licence the repository carries is the one the package states.
TEST(Licence, TheCopyrightFileStatesTheLicenceOfTheSource) {
    std::string licence = run_command("cat " + source_dir + "/LICENSE");
    std::string copyright = run_command("cat " + source_dir + "/packaging/copyright");
    ASSERT_EQ(licence.rfind("MIT License\n", 0), 0u) << licence;
    EXPECT_NE(licence.find("Copyright (c) 2026 VelMora developers\n"), std::string::npos);
    EXPECT_NE(copyright.find("\nCopyright: 2026 VelMora developers\n"), std::string::npos) << copyright;
    // The licence paragraph's text, its lines unindented and "." as the
    // empty line, word for word as in LICENSE.
    std::size_t from = copyright.find("\nLicense: Expat\n ");
    ASSERT_NE(from, std::string::npos) << copyright;
    std::string stated;
    for (const std::string& line : lines_of(copyright.substr(from + 1)))
        if (line.rfind(" ", 0) == 0) stated += (line == " ." ? "" : line.substr(1)) + "\n";
    auto words = [](const std::string& text) {
        std::istringstream in(text);
        std::string all;
        for (std::string w; in >> w;) all += w + " ";
        return all;
    };
    ASSERT_NE(licence.find("Permission is hereby granted"), std::string::npos);
    EXPECT_EQ(words(stated), words(licence.substr(licence.find("Permission is hereby granted"))));
    std::string readme = run_command("cat " + source_dir + "/README.md");
    EXPECT_NE(readme.find("MIT"), std::string::npos);
    EXPECT_NE(readme.find("LICENSE"), std::string::npos);
}

}  // namespace
