// velmora-admin loads no libical: it writes the export itself, and the
// commands that read iCalendar or speak CalDAV run in the helper
// velmora-ical, found beside it or below libexec.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/fixtures.h"
#include "support/process.h"

namespace {

// What the dynamic loader reported opening while the command ran.
struct Loaded {
    int status;
    // The command's own output and the loader's lines together.
    std::string loader_log;
};

// LD_DEBUG=files makes glibc's loader log the objects it loads. Child processes inherit the
// variable, so a library loaded by the helper shows up in the log just like one loaded by
// velmora-admin.
Loaded loaded_by(const std::vector<std::string>& argv) {
    ProcessOptions o;
    o.env = {"LD_DEBUG=files"};
    ProcessResult r = run_process(argv, o);
    return {r.exit_status(), r.output};
}

// A plain search for a part of the name, so "libicu" also finds the several libraries that make up
// ICU.
bool mentions(const std::string& log, const char* library) { return log.find(library) != std::string::npos; }

TEST(IcalHelper, OnlyTheIcalendarCommandsLoadLibicalAndIcu) {
    TempDir dir;
    ASSERT_EQ(run_process({VELMORA_ADMIN, "init", dir.path()}).exit_status(), 0);
    const std::string admin = VELMORA_ADMIN;
    struct Case {
        std::vector<std::string> argv;
        bool ical;
    };
    // The order counts: export-ics writes the out.ics that import-ics reads after it.
    const Case cases[] = {
        {{admin, "agenda", dir.path(), "--days", "7", "--todo"}, false},
        {{admin, "settings", dir.path()}, false},
        {{admin, "--help"}, false},
        {{admin, "export-ics", dir.path(), dir.file("out.ics"), "--years", "1700-2199"}, false},
        {{admin, "import-ics", dir.path(), dir.file("out.ics")}, true},
    };
    for (const Case& c : cases) {
        Loaded l = loaded_by(c.argv);
        EXPECT_EQ(l.status, 0) << c.argv[1] << "\n" << l.loader_log;
        // Checked both ways: import-ics must bring the library in, which also shows that the log
        // reaches as far as the helper, and the others must not.
        EXPECT_EQ(mentions(l.loader_log, "libical"), c.ical) << c.argv[1];
        EXPECT_EQ(mentions(l.loader_log, "libicu"), c.ical) << c.argv[1];
    }
    // And what the executable itself needs, for any loader.
    int status = -1;
    // ldd also lists what the needed libraries need in turn, so a dependency at second hand would
    // be found.
    std::string needs = run_command("ldd " + shell_quote(VELMORA_ADMIN), &status);
    ASSERT_EQ(status, 0) << needs;
    EXPECT_FALSE(mentions(needs, "libical")) << needs;
    EXPECT_FALSE(mentions(needs, "libicu")) << needs;
}

TEST(IcalHelper, WithoutItImportFailsAndSaysSoAndTheRestWorks) {
    // The diary lives in dir; alone holds nothing but the copied program, so that no helper lies
    // beside it.
    TempDir dir, alone;
    ASSERT_EQ(run_process({VELMORA_ADMIN, "init", dir.path()}).exit_status(), 0);
    // Made by the program in its usual place, as input for the import and as the measure for the
    // copy's export.
    ASSERT_EQ(run_process({VELMORA_ADMIN, "export-ics", dir.path(), dir.file("in.ics")}).exit_status(), 0);
    const std::string admin = alone.file("velmora-admin");
    std::filesystem::copy_file(VELMORA_ADMIN, admin);
    // Replaces the copy's permissions, so its owner can run it.
    std::filesystem::permissions(admin, std::filesystem::perms::owner_all);
    // Taken before the failing commands, to show that none of them touches the diary.
    const std::vector<uint8_t> diary = read_file(dir.file("velmora.dbf"));

    // The last one lacks its FILE and still has to end with 1, not 2: the arguments are the
    // helper's to judge, so a missing helper is reported first.
    const std::vector<std::vector<std::string>> commands = {
        {admin, "import-ics", dir.path(), dir.file("in.ics")},
        {admin, "sync", dir.path()},
        {admin, "import-ics"},
    };
    for (const auto& argv : commands) {
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_status(), 1) << argv[1] << ": " << r.output;
        EXPECT_NE(r.output.find("needs the helper program velmora-ical"), std::string::npos) << r.output;
        // The message names the path beside the copy, where the helper was looked for.
        EXPECT_NE(r.output.find(alone.file("velmora-ical")), std::string::npos) << r.output;
    }
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), diary);

    // No helper is needed here, so the copy has to work alone.
    ProcessResult agenda = run_process({admin, "agenda", dir.path()});
    EXPECT_EQ(agenda.exit_status(), 0) << agenda.output;
    ProcessResult exported = run_process({admin, "export-ics", dir.path(), dir.file("out.ics")});
    EXPECT_EQ(exported.exit_status(), 0) << exported.output;
    // The export needs no helper: the same events as through the build tree.
    EXPECT_EQ(read_file(dir.file("out.ics")).size(), read_file(dir.file("in.ics")).size());
}

// The helper takes velmora-admin's arguments as they are: its refusals are
// velmora-admin's.
TEST(IcalHelper, WrongArgumentsAreAUsageErrorThroughVelmoraAdmin) {
    TempDir dir;
    // Once without any argument and once with a directory but no FILE; both must end in the usage
    // text under velmora-admin's name, not the helper's.
    for (const std::vector<std::string>& argv :
         {std::vector<std::string>{VELMORA_ADMIN, "import-ics"},
          {VELMORA_ADMIN, "import-ics", dir.path()}}) {
        ProcessResult r = run_process(argv);
        EXPECT_EQ(r.exit_status(), 2) << r.output;
        EXPECT_NE(r.output.find("usage: velmora-admin"), std::string::npos) << r.output;
        EXPECT_NE(r.output.find("velmora-admin import-ics [DIR] FILE"), std::string::npos) << r.output;
    }
}

}  // namespace
