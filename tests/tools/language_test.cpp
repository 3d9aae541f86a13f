// The tools speak the user's language: German where the environment asks
// for it (LANGUAGE, LC_ALL, LC_MESSAGES, LANG; de_DE.UTF-8 also where only
// C.UTF-8 is installed), English otherwise.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include "support/fixtures.h"

namespace {

struct Said {
    int status;
    std::string out;
};

// Runs a tool in an environment of only the language variables given.
Said run(const std::string& language_env, const std::string& command) {
    int status = -1;
    std::string out = run_command("env -u LANGUAGE -u LC_ALL -u LC_MESSAGES -u LANG " + language_env + " " + command +
                                      " 2>&1",
                                  &status);
    return {status, out};
}

TEST(Language, TheToolsSpeakGermanWhereTheEnvironmentAsksForIt) {
    TempDir dir, fifo, program;
    make_program_dir(program.path());
    // A diary that is a FIFO: the reason a file cannot be read is told too.
    ASSERT_EQ(mkfifo(fifo.file("velmora.dbf").c_str(), 0600), 0);
    const std::string admin = VELMORA_ADMIN, sim = VELMORA_SIM, d = shell_quote(dir.path());
    struct Case {
        std::string command;
        std::string english, german;
    } cases[] = {
        {admin + " --help", "Looks after the data directory of VelMora",
         "Pflegt das Datenverzeichnis von VelMora"},
        {admin + " init " + d + " --land DE-XX", "is not the code of a German federal state",
         "ist kein Kürzel eines deutschen Bundeslandes"},
        {admin + " agenda " + d, "creates first data files", "legt erste Dateien an"},
        {admin + " add " + d + " --date 2027-02-30 --note x", "is not a date", "ist kein Datum"},
        // The iCalendar helper speaks as velmora-admin does.
        {admin + " import-ics " + d, "usage: velmora-admin export-ics", "Aufruf: velmora-admin export-ics"},
        {admin + " export-ics " + shell_quote(fifo.path()),
         "cannot read " + fifo.file("velmora.dbf") + ": not a regular file",
         fifo.file("velmora.dbf") + " lässt sich nicht lesen: keine gewöhnliche Datei"},
        // So does the sync, also where it says what the server did.
        {admin + " sync " + shell_quote(program.path()) + " --url http://127.0.0.1:1/kalender/",
         "no sync with http://127.0.0.1:1/kalender/: the server cannot be reached (",
         "http://127.0.0.1:1/kalender/: der Server ist nicht zu erreichen ("},
        {admin + " sync " + shell_quote(program.path()) + " --url http://calendar.example/kalender/",
         "plain http is taken only for this machine", "unverschlüsseltes http nur für diesen Rechner"},
        {sim + " --help", "Runs VelMora headless", "Führt VelMora ohne Bildschirm"},
        {sim + " " + d + " --now 1996-13-01", "--now wants", "--now braucht"},
    };
    const char* const german_envs[] = {"LANGUAGE=de LC_ALL=C.UTF-8", "LANG=de_DE.UTF-8", "LC_MESSAGES=de_DE.UTF-8",
                                       "LC_ALL=de_DE.UTF-8"};
    const char* const english_envs[] = {"", "LANG=C", "LANG=en_GB.UTF-8", "LANGUAGE=en LANG=de_DE.UTF-8"};
    for (const Case& c : cases) {
        for (const char* env : german_envs) {
            Said said = run(env, c.command);
            EXPECT_NE(said.out.find(c.german), std::string::npos) << env << " " << c.command << ":\n" << said.out;
        }
        for (const char* env : english_envs) {
            Said said = run(env, c.command);
            EXPECT_NE(said.out.find(c.english), std::string::npos) << env << " " << c.command << ":\n" << said.out;
        }
    }
    EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{});
}

// Every German message keeps the blanks to be filled of its English one,
// and the catalog compiles cleanly.
TEST(Language, TheGermanCatalogIsCompleteAndFillsTheSameBlanks) {
    int status = -1;
    std::string out = run_command("msgfmt --check --statistics -o /dev/null " + shell_quote(std::string(VELMORA_SOURCE_DIR) + "/po/de.po") + " 2>&1", &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("untranslated"), std::string::npos) << out;
    EXPECT_EQ(out.find("fuzzy"), std::string::npos) << out;
    const std::string script =
        "import sys\n"
        "entries = open(sys.argv[1], encoding='utf-8').read().split('\\n\\n')\n"
        "def text(lines):\n"
        "    return ''.join(eval(l) for l in lines)\n"
        "for e in entries[1:]:\n"
        "    lines = [l for l in e.strip().split('\\n') if not l.startswith('#')]\n"
        "    k = [i for i, l in enumerate(lines) if l.startswith('msgstr')][0]\n"
        "    msgid = text([lines[0][6:]] + lines[1:k])\n"
        "    msgstr = text([lines[k][7:]] + lines[k + 1:])\n"
        "    if msgid.count('{}') != msgstr.count('{}'): print('blanks differ:', repr(msgid))\n";
    out = run_command("/usr/bin/python3 -c " + shell_quote(script) + " " +
                          shell_quote(std::string(VELMORA_SOURCE_DIR) + "/po/de.po") + " 2>&1",
                      &status);
    EXPECT_EQ(status, 0) << out;
    EXPECT_EQ(out, "");
}

}  // namespace
