// velmora-admin loads no libical: it writes the export itself, and the
// commands that read iCalendar or speak CalDAV run in its helpers, found
// beside it or below libexec: velmora-ical for import-ics, and velmora-sync,
// the only one that loads HTTP, TLS and XML, for sync.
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

TEST(IcalHelper, EachCommandLoadsOnlyTheLibrariesItUses) {
    TempDir dir;
    ASSERT_EQ(run_process({VELMORA_ADMIN, "init", dir.path()}).exit_status(), 0);
    const std::string admin = VELMORA_ADMIN;
    struct Case {
        std::vector<std::string> argv;
        int status;
        bool ical;  // libical and ICU
        bool net;   // libcurl, libxml2 and TLS
    };
    const Case cases[] = {
        {{admin, "agenda", dir.path(), "--days", "7", "--todo"}, 0, false, false},
        {{admin, "settings", dir.path()}, 0, false, false},
        {{admin, "--help"}, 0, false, false},
        {{admin, "export-ics", dir.path(), dir.file("out.ics"), "--years", "1700-2199"}, 0, false, false},
        {{admin, "import-ics", dir.path(), dir.file("out.ics")}, 0, true, false},
        // Not set up for a sync: refused, after the helper has started.
        {{admin, "sync", dir.path()}, 2, true, true},
    };
    for (const Case& c : cases) {
        Loaded l = loaded_by(c.argv);
        EXPECT_EQ(l.status, c.status) << c.argv[1] << "\n" << l.loader_log;
        EXPECT_EQ(mentions(l.loader_log, "libical"), c.ical) << c.argv[1];
        EXPECT_EQ(mentions(l.loader_log, "libicu"), c.ical) << c.argv[1];
        for (const char* library : {"libcurl", "libxml2", "libssl", "libcrypto", "libgnutls", "libnghttp2"}) {
            EXPECT_TRUE(c.net || !mentions(l.loader_log, library)) << c.argv[1] << ": " << library;
        }
        for (const char* library : {"libcurl", "libxml2", "libssl"}) {
            EXPECT_TRUE(!c.net || mentions(l.loader_log, library)) << c.argv[1] << ": " << library;
        }
    }
    // And what each executable itself needs, for any loader.
    struct Needs {
        const char* program;
        bool ical, net;
    };
    for (const Needs& n : {Needs{VELMORA_ADMIN, false, false}, Needs{VELMORA_ICAL, true, false},
                           Needs{VELMORA_SYNC, true, true}}) {
        int status = -1;
        std::string needs = run_command("ldd " + shell_quote(n.program), &status);
        ASSERT_EQ(status, 0) << needs;
        EXPECT_EQ(mentions(needs, "libical"), n.ical) << n.program << "\n" << needs;
        EXPECT_EQ(mentions(needs, "libicu"), n.ical) << n.program << "\n" << needs;
        EXPECT_EQ(mentions(needs, "libcurl"), n.net) << n.program << "\n" << needs;
        EXPECT_EQ(mentions(needs, "libxml2"), n.net) << n.program << "\n" << needs;
        EXPECT_EQ(mentions(needs, "libssl") || mentions(needs, "libgnutls"), n.net) << n.program << "\n" << needs;
    }
}

TEST(IcalHelper, WithoutItsHelperACommandFailsAndSaysSoAndTheRestWorks) {
    TempDir dir, alone;
    ASSERT_EQ(run_process({VELMORA_ADMIN, "init", dir.path()}).exit_status(), 0);
    ASSERT_EQ(run_process({VELMORA_ADMIN, "export-ics", dir.path(), dir.file("in.ics")}).exit_status(), 0);
    const std::string admin = alone.file("velmora-admin");
    std::filesystem::copy_file(VELMORA_ADMIN, admin);
    std::filesystem::permissions(admin, std::filesystem::perms::owner_all);
    const std::vector<uint8_t> diary = read_file(dir.file("velmora.dbf"));

    struct Case {
        std::vector<std::string> argv;
        const char* helper;
    };
    const Case cases[] = {
        {{admin, "import-ics", dir.path(), dir.file("in.ics")}, "velmora-ical"},
        {{admin, "sync", dir.path()}, "velmora-sync"},
        {{admin, "import-ics"}, "velmora-ical"},
    };
    for (const Case& c : cases) {
        ProcessResult r = run_process(c.argv);
        EXPECT_EQ(r.exit_status(), 1) << c.argv[1] << ": " << r.output;
        EXPECT_NE(r.output.find(std::string("needs the helper program ") + c.helper + ","), std::string::npos)
            << r.output;
        EXPECT_NE(r.output.find(alone.file(c.helper)), std::string::npos) << r.output;
        EXPECT_NE(r.output.find(alone.path() + "/../" VELMORA_HELPER_DIR "/" + c.helper), std::string::npos)
            << r.output;
    }
    EXPECT_EQ(read_file(dir.file("velmora.dbf")), diary);

    // Each helper alone serves its own command only.
    std::filesystem::copy_file(VELMORA_ICAL, alone.file("velmora-ical"));
    std::filesystem::permissions(alone.file("velmora-ical"), std::filesystem::perms::owner_all);
    ProcessResult imported = run_process({admin, "import-ics", dir.path(), dir.file("in.ics")});
    EXPECT_EQ(imported.exit_status(), 0) << imported.output;
    ProcessResult synced = run_process({admin, "sync", dir.path()});
    EXPECT_EQ(synced.exit_status(), 1) << synced.output;
    EXPECT_NE(synced.output.find("needs the helper program velmora-sync,"), std::string::npos) << synced.output;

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
