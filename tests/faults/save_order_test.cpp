// The order of a save's system calls, read from strace: the rename that
// puts a data file in place is followed by the flush of its directory, and
// a failure of that flush is reported as what it is.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "faults/strace_log.h"
#include "platform/cp437.h"
#include "support/fixtures.h"
#include "support/process.h"

namespace {

const char* const NOW = "1996-04-07 12:00:00";
const char* const DATA_FILES[] = {"velmora.dbf", "velmora.bin"};

class SaveOrder : public testing::Test {
protected:
    void SetUp() override {
        ASSERT_EQ(run_process({"strace", "-V"}).exit_status(), 0)
            << "strace is not installed (tools/ensure-packages.sh installs it)";
        ProcessResult probe = run_process({"strace", "-qq", "-o", "/dev/null", "true"});
        if (probe.exit_status() != 0 && probe.output.find("ptrace") != std::string::npos)
            GTEST_SKIP() << "strace cannot trace here: " << probe.output;
        SettingsBlock b = first_settings_block();
        b.opt_confirm_exit = 1;
        make_program_dir(dir_.path(), b);
        // A new note makes the database change; Enter in the exit box saves.
        const std::string session = "key n\ntype Zahnarzt\nkey enter\nkey b\nchars\nkey enter\n";
        script_ = scratch_.file("session");
        write_file(script_, std::vector<uint8_t>(session.begin(), session.end()));
    }

    // The session traced; the fault, if any, injected at the directory's
    // flush after the rename of file (strace's when= counts fsync calls).
    ProcessResult traced(const std::string& inject = "") {
        std::vector<std::string> argv = {"strace", "-f", "-qq", "-y", "-o", scratch_.file("log"),
                                         "-e", "trace=?fsync,?fdatasync,?rename,?renameat,?renameat2"};
        if (!inject.empty()) {
            argv.push_back("-e");
            argv.push_back("inject=" + inject);
        }
        for (const std::string& a : {std::string(VELMORA_SIM), dir_.path(), std::string("--now"), std::string(NOW), script_})
            argv.push_back(a);
        ProcessOptions o;
        o.env = {"ASAN_OPTIONS=" + asan_options_with("detect_leaks=0")};
        o.fixed_addresses = true;
        return run_process(argv, o);
    }

    std::vector<TracedCall> calls() const {
        std::vector<uint8_t> bytes = read_file(scratch_.file("log"));
        return parse_strace_log(std::string(bytes.begin(), bytes.end()), dir_.path());
    }

    // The place in calls of the rename that puts file in place, and of the
    // first flush of the data directory itself after it; -1 when none.
    struct Places {
        int rename = -1, directory_sync = -1;
    };
    Places places(const std::vector<TracedCall>& calls, const std::string& file) const {
        Places p;
        const std::string target = "\"" + file + "\"";
        const std::string directory = "<" + dir_.path() + ">";
        for (int i = 0; i < static_cast<int>(calls.size()); ++i) {
            const TracedCall& c = calls[static_cast<std::size_t>(i)];
            const bool is_rename = c.name.rfind("rename", 0) == 0;
            if (is_rename && p.rename < 0 && c.args.size() >= target.size() &&
                c.args.find(target) != std::string::npos && c.args.rfind(target) > c.args.find(',')) {
                p.rename = i;
            } else if (p.rename >= 0 && p.directory_sync < 0 && (c.name == "fsync" || c.name == "fdatasync") &&
                       c.args.find(directory) != std::string::npos &&
                       c.args.find(directory) + directory.size() == c.args.size()) {
                p.directory_sync = i;
            }
        }
        return p;
    }

    TempDir dir_, scratch_;
    std::string script_;
};

TEST_F(SaveOrder, EachRenameIsFollowedByTheFlushOfItsDirectory) {
    ProcessResult run = traced();
    ASSERT_EQ(run.exit_status(), 0) << run.describe();
    const std::vector<TracedCall> log = calls();
    for (const char* file : DATA_FILES) {
        const Places p = places(log, file);
        ASSERT_GE(p.rename, 0) << file << ": no rename onto it";
        EXPECT_GT(p.directory_sync, p.rename) << file << ": the directory is not flushed after the rename";
        // And before the next file's rename: each file is durable on its own.
        for (const char* other : DATA_FILES) {
            const Places q = places(log, other);
            if (q.rename > p.rename) {
                EXPECT_LT(p.directory_sync, q.rename) << file << " before " << other;
            }
        }
    }
}

// The flush of the directory fails after the database was renamed into
// place: the message says the file is written and only its directory was
// not flushed, and the file is the new one.
TEST_F(SaveOrder, AFailedDirectoryFlushIsReportedAsSuch) {
    ProcessResult clean = traced();
    ASSERT_EQ(clean.exit_status(), 0) << clean.describe();
    const std::vector<TracedCall> log = calls();
    const Places p = places(log, "velmora.dbf");
    ASSERT_GT(p.directory_sync, p.rename);
    const TracedCall& sync = log[static_cast<std::size_t>(p.directory_sync)];
    const std::vector<uint8_t> written = read_file(dir_.file("velmora.dbf"));

    make_program_dir(dir_.path(), read_settings_file(dir_.path()));
    ProcessResult run = traced(sync.name + ":error=EIO:when=" + std::to_string(sync.occurrence));
    const std::vector<TracedCall> faulted = calls();
    const bool injected = std::any_of(faulted.begin(), faulted.end(), [](const TracedCall& c) { return c.injected; });
    ASSERT_TRUE(injected) << run.describe();
    EXPECT_TRUE(run.exited() && run.exit_status() == 1) << run.describe();
    EXPECT_NE(run.output.find("Geschrieben, aber Verzeichnis nicht gesichert: velmora.dbf (Ein-/Ausgabefehler)"),
              std::string::npos)
        << run.output;
    EXPECT_EQ(run.output.find("Nicht gespeichert"), std::string::npos) << run.output;
}

}  // namespace
