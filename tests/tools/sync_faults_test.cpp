// velmora-admin sync cut off the hard way: killed while a request is on its
// way, killed between its writes of the diary and of its state, or stopped
// by a full disk. Each time the next sync must complete with nothing lost
// and nothing doubled, checked on the server with python3-caldav and in the
// diary with python3-dbf. Also: a series on the server of which the diary
// keeps only a part.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "faults/strace_log.h"
#include "support/caldav_server.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/process.h"
#include "support/sync_command.h"

namespace {

// The items on the server, sorted, each as its kind, summary and start.
std::vector<std::string> dated_summaries(const CalDavServer& server, const std::string& calendar) {
    std::vector<std::string> out;
    for (const std::string& line : server.items(calendar)) {
        const std::size_t bar = line.find('|');
        const std::size_t next = line.find('|', bar + 1);
        out.push_back(line.substr(0, 2) + " " + line.substr(bar + 1, next - bar - 1) + " " +
                      line.substr(next + 1, line.find('|', next + 1) - next - 1));
    }
    std::sort(out.begin(), out.end());
    return out;
}

std::string text_of(const std::string& path) {
    const std::vector<uint8_t> bytes = read_file(path);
    return std::string(bytes.begin(), bytes.end());
}

// Files a cut-off write may leave beside the data files.
std::vector<std::string> leftovers(const TempDir& dir) {
    std::vector<std::string> out;
    for (const std::string& name : files_in(dir.path()))
        if (contains(name, ".new-")) out.push_back(name);
    return out;
}

// One diary synced with one calendar, then changed on both sides so that
// the next sync makes every kind of request: the server's new event and
// changed event come down; here an entry edited on its day (PUT with
// If-Match), one deleted (DELETE), one added (PUT), and one day of a
// weekly series of three deleted (the series goes, its other days go up
// as events of their own).
class Scene {
public:
    Scene(const CalDavServer& server, const std::string& id, int relay_port) : server_(server) {
        calendar_ = server.make_calendar(id);
        server.client(calendar_, client_event("chor-1", "20270104", "Chor", "FREQ=WEEKLY;COUNT=3"));
        make_program_dir(dir.path());
        write_dbf(dir.file("velmora.dbf"),
                  {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"), note(9, 1, 2027, "Kino")});
        std::string url = calendar_;
        const std::string from = ":" + std::to_string(server.port()) + "/";
        url.replace(url.find(from), from.size(), ":" + std::to_string(relay_port) + "/");
        {
            CuttingRelay relay(server.port(), -1, CuttingRelay::before_request, relay_port);
            const SyncRun r = sync(dir, first(server, url));
            EXPECT_EQ(r.status, 0) << r.out;
        }
        EXPECT_EQ(diary(dir).size(), 6u) << testing::PrintToString(diary(dir));
        write_dbf(dir.file("velmora.dbf"), {note(4, 1, 2027, "Chor"), note(5, 1, 2027, "Zahnarzt"),
                                            note(7, 1, 2027, "Friseur 10 Uhr"), {'*', 'N', ' ', 2027, 1, 9, "Kino"},
                                            note(15, 1, 2027, "Neu"), note(18, 1, 2027, "Chor")});
        server.client(calendar_, client_event("k-1", "20270203", "Konzert") + client_rename("Zahnarzt", "Zahnarzt 8 Uhr"));
        diary_before = read_file(dir.file("velmora.dbf"));
        state_before = read_file(dir.file("velmora-sync.state"));
    }

    // After a completed sync: every change once on both sides, and a sync
    // after it has nothing to do.
    void check_done(const std::string& what) const {
        EXPECT_EQ(diary(dir), (std::vector<std::string>{"N|2027|1|15|Neu|0", "N|2027|1|18|Chor|0", "N|2027|1|4|Chor|0",
                                                        "N|2027|1|5|Zahnarzt 8 Uhr|0", "N|2027|1|7|Friseur 10 Uhr|0",
                                                        "N|2027|2|3|Konzert|0"}))
            << what;
        EXPECT_EQ(dated_summaries(server_, calendar_),
                  (std::vector<std::string>{"VE Chor 20270104", "VE Chor 20270118", "VE Friseur 10 Uhr 20270107",
                                            "VE Konzert 20270203", "VE Neu 20270115", "VE Zahnarzt 8 Uhr 20270105"}))
            << what;
        const SyncRun again = sync(dir);
        EXPECT_EQ(again.status, 0) << what << ":\n" << again.out;
        EXPECT_TRUE(contains(again.out, ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts"))
            << what << ":\n" << again.out;
        EXPECT_EQ(leftovers(dir), std::vector<std::string>{}) << what;
    }

    TempDir dir;
    std::vector<uint8_t> diary_before, state_before;

private:
    const CalDavServer& server_;
    std::string calendar_;
};

// velmora-admin sync in the background, its output into out.
pid_t start_sync(const TempDir& dir, const std::string& out) {
    const pid_t pid = fork();
    if (pid == 0) {
        const int fd = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
        const int in = open("/dev/null", O_RDONLY | O_CLOEXEC);
        if (fd < 0 || in < 0 || dup2(in, 0) < 0 || dup2(fd, 1) < 0 || dup2(fd, 2) < 0) _exit(126);
        setenv("HOME", dir.path().c_str(), 1);
        setenv("TZ", "Europe/Berlin", 1);
        execl(VELMORA_ADMIN, "velmora-admin", "sync", dir.path().c_str(), static_cast<char*>(nullptr));
        _exit(127);
    }
    return pid;
}

}  // namespace

// Killed while its request number N is held by the relay, before the
// server got it or after the server answered and before the answer came
// back, for every N until a sync gets through.
class SyncKilled : public testing::TestWithParam<CuttingRelay::Cut> {};

TEST_P(SyncKilled, DuringAnyRequestIsCompletedByTheNextSyncWithoutLossOrDoubles) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const CuttingRelay::Cut cut = GetParam();
    bool completed = false;
    for (int count = 0; count < 30 && !completed; ++count) {
        const std::string what = std::string(cut == CuttingRelay::hold ? "killed before" : "killed after") +
                                 " the server had request " + std::to_string(count + 1);
        const int port = free_port();
        Scene scene(server, "kill" + std::to_string(cut) + "-" + std::to_string(count), port);
        TempDir scratch;
        {
            CuttingRelay relay(server.port(), count, cut, port);
            const pid_t pid = start_sync(scene.dir, scratch.file("out"));
            int status = 0;
            for (int i = 0; i < 6000; ++i) {
                if (waitpid(pid, &status, WNOHANG) == pid) {
                    completed = true;
                    break;
                }
                if (relay.holding(0.02)) {
                    kill(pid, SIGKILL);
                    waitpid(pid, &status, 0);
                    break;
                }
            }
            ASSERT_TRUE(completed ? WIFEXITED(status) && WEXITSTATUS(status) == 0
                                  : WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL)
                << what << ": " << status << "\n" << text_of(scratch.file("out"));
        }
        // Killed: neither file was written, or both.
        if (!completed) {
            EXPECT_EQ(read_file(scene.dir.file("velmora.dbf")), scene.diary_before) << what;
        }
        CuttingRelay relay(server.port(), -1, cut, port);
        const SyncRun r = sync(scene.dir);
        ASSERT_EQ(r.status, 0) << what << ":\n" << r.out;
        scene.check_done(what + "\n" + r.out);
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncKilled, testing::Values(CuttingRelay::hold, CuttingRelay::hold_answer),
                         [](const testing::TestParamInfo<CuttingRelay::Cut>& info) {
                             return info.param == CuttingRelay::hold ? std::string("BeforeTheServerHasIt")
                                                                     : std::string("AfterTheServerAnswered");
                         });

namespace {

const char* const RENAMES[] = {"rename", "renameat", "renameat2"};
const char* const WRITES[] = {"write", "pwrite64", "writev"};
const char* const SYNCS[] = {"fsync", "fdatasync", "syncfs"};

// The sync under strace, the injections given; the log goes to log.
ProcessResult traced_sync(const TempDir& dir, const std::string& log, const std::vector<std::string>& injections) {
    std::string set;
    for (const char* n : RENAMES) set += std::string(set.empty() ? "" : ",") + "?" + n;
    for (const char* n : WRITES) set += std::string(",?") + n;
    for (const char* n : SYNCS) set += std::string(",?") + n;
    std::vector<std::string> argv = {"strace", "-f", "-qq", "-y", "-o", log, "-e", "trace=" + set};
    for (const std::string& i : injections) {
        argv.push_back("-e");
        argv.push_back("inject=" + i);
    }
    for (const std::string& a : {std::string(VELMORA_ADMIN), std::string("sync"), dir.path()}) argv.push_back(a);
    ProcessOptions o;
    // LeakSanitizer cannot work under ptrace.
    o.env = {"HOME=" + dir.path(), "TZ=Europe/Berlin", "ASAN_OPTIONS=" + asan_options_with("detect_leaks=0")};
    return run_process(argv, o);
}

bool is_one_of(const std::string& name, const char* const (&names)[3]) {
    return std::find(std::begin(names), std::end(names), name) != std::end(names);
}

// The sync's renames of files in the directory, its first write into each
// temp file there and its flushes of the directory: the places a kill, a
// full disk or a failing disk matters.
struct SavePoints {
    std::vector<TracedCall> renames, first_writes, directory_syncs;
};

SavePoints save_points(const std::vector<TracedCall>& calls, const std::string& dir) {
    SavePoints p;
    std::vector<std::string> seen;
    for (const TracedCall& c : calls) {
        if (!c.in_directory) continue;
        if (is_one_of(c.name, RENAMES)) p.renames.push_back(c);
        if (is_one_of(c.name, SYNCS) && contains(c.args, "<" + dir + ">")) p.directory_syncs.push_back(c);
        if (is_one_of(c.name, WRITES) && contains(c.args, ".new-")) {
            const std::string file = c.args.substr(0, c.args.find('>'));
            if (std::find(seen.begin(), seen.end(), file) == seen.end()) {
                seen.push_back(file);
                p.first_writes.push_back(c);
            }
        }
    }
    return p;
}

bool strace_works(std::string& why) {
    ProcessResult probe = run_process({"strace", "-qq", "-o", "/dev/null", "true"});
    why = probe.output;
    return probe.exit_status() == 0;
}

#define SKIP_WITHOUT_STRACE()                                                   \
    std::string strace_why;                                                     \
    if (!strace_works(strace_why)) GTEST_SKIP() << "strace cannot trace here: " \
                                                << strace_why

}  // namespace

// Killed at each rename of its files (its note of a DELETE on its way,
// the diary, the state), its write of one of them failing for a full disk,
// or the flush of the directory after one failing: the files stay whole, a
// failure is said as what it is with a nonzero status, and the next sync
// completes.
TEST(SyncWrites, AKillBetweenThemOrAFullDiskIsMadeGoodByTheNextSync) {
    SKIP_WITHOUT_SERVER();
    SKIP_WITHOUT_STRACE();
    CalDavServer server;
    TempDir scratch;
    const std::string log = scratch.file("log");
    SavePoints points;
    {
        const int port = free_port();
        Scene dry(server, "dry", port);
        CuttingRelay relay(server.port(), -1, CuttingRelay::before_request, port);
        const ProcessResult run = traced_sync(dry.dir, log, {});
        ASSERT_EQ(run.exit_status(), 0) << run.output;
        points = save_points(parse_strace_log(text_of(log), dry.dir.path()), dry.dir.path());
        dry.check_done("not cut off");
    }
    // The state before the DELETE of the series, the diary, the state.
    ASSERT_EQ(points.renames.size(), 3u);
    ASSERT_EQ(points.first_writes.size(), 3u);
    ASSERT_EQ(points.directory_syncs.size(), 3u);
    EXPECT_TRUE(contains(points.renames[0].args, "velmora-sync.state")) << points.renames[0].line;
    EXPECT_TRUE(contains(points.renames[1].args, "velmora.dbf")) << points.renames[1].line;
    EXPECT_TRUE(contains(points.renames[2].args, "velmora-sync.state")) << points.renames[2].line;

    struct Cut {
        TracedCall call;
        std::string fault;
    };
    std::vector<Cut> cuts;
    for (const TracedCall& c : points.renames) cuts.push_back({c, "signal=SIGKILL"});
    for (const TracedCall& c : points.first_writes) cuts.push_back({c, "error=ENOSPC"});
    for (const TracedCall& c : points.directory_syncs) cuts.push_back({c, "error=EIO"});
    int number = 0;
    for (const Cut& cut : cuts) {
        const std::string inject = cut.call.name + ":" + cut.fault + ":when=" + std::to_string(cut.call.occurrence);
        const std::string what = inject + " (" + cut.call.line + ")";
        const int port = free_port();
        Scene scene(server, "cut-" + std::to_string(++number), port);
        {
            CuttingRelay relay(server.port(), -1, CuttingRelay::before_request, port);
            const ProcessResult run = traced_sync(scene.dir, log, {inject});
            const std::vector<TracedCall> calls = parse_strace_log(text_of(log), scene.dir.path());
            const bool kill = cut.fault == "signal=SIGKILL";
            const auto hit = std::find_if(calls.begin(), calls.end(), [&](const TracedCall& c) {
                return c.name == cut.call.name && c.occurrence == cut.call.occurrence && (kill ? c.killed : c.injected);
            });
            ASSERT_NE(hit, calls.end()) << what << ": not injected; " << run.describe() << "\n" << run.output;
            // The file the call was for: named the same way as in the dry run.
            const bool diary_call = contains(hit->args, "velmora.dbf");
            EXPECT_EQ(diary_call, contains(cut.call.args, "velmora.dbf")) << what << "\n" << hit->line;
            if (kill) {
                EXPECT_EQ(run.signal(), SIGKILL) << what << ": " << run.describe();
            } else if (cut.fault == "error=EIO") {
                // The file is in place; only its directory is not flushed.
                EXPECT_EQ(run.exit_status(), 1) << what << ":\n" << run.output;
                EXPECT_TRUE(contains(run.output, "is written, but its directory could not be synced: Input/output error"))
                    << what << ":\n" << run.output;
                EXPECT_FALSE(contains(run.output, "cannot write")) << what << ":\n" << run.output;
            } else {
                EXPECT_EQ(run.exit_status(), 1) << what << ":\n" << run.output;
                EXPECT_TRUE(contains(run.output, "No space left on device")) << what << ":\n" << run.output;
                EXPECT_FALSE(contains(run.output, "synced with ")) << what << ":\n" << run.output;
                if (diary_call) {
                    EXPECT_TRUE(contains(run.output, "the diary is as it was before the sync")) << what << run.output;
                    EXPECT_EQ(read_file(scene.dir.file("velmora.dbf")), scene.diary_before) << what;
                }
            }
            // Whatever stands under the state's name is a whole state.
            const std::string state = text_of(scene.dir.file("velmora-sync.state"));
            EXPECT_EQ(state.rfind("velmora-sync-state 1\n", 0), 0u) << what << ":\n" << state;
            EXPECT_EQ(state.back(), '\n') << what;
        }
        CuttingRelay relay(server.port(), -1, CuttingRelay::before_request, port);
        const SyncRun r = sync(scene.dir);
        ASSERT_EQ(r.status, 0) << what << ":\n" << r.out;
        scene.check_done(what + "\n" + r.out);
    }
}

// A series on the server stands for several entries here. Of one day
// deleted or changed here, the server's series goes and the days the
// diary keeps go up as events of their own, the changed one as changed:
// the server and a second diary then hold what this one holds, once.
TEST(Sync, ASeriesOfWhichOneDayIsDeletedOrChangedHereKeepsTheOtherDaysOnce) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    struct Case {
        const char* what;
        std::vector<DbfRecord> here;
        std::vector<std::string> diary, server;
    };
    const Case cases[] = {
        {"one day deleted",
         {note(4, 1, 2027, "Chor"), note(18, 1, 2027, "Chor")},
         {"N|2027|1|18|Chor|0", "N|2027|1|4|Chor|0"},
         {"VE Chor 20270104", "VE Chor 20270118"}},
        {"one day changed",
         {note(4, 1, 2027, "Chor"), note(11, 1, 2027, "Chor abgesagt"), note(18, 1, 2027, "Chor")},
         {"N|2027|1|11|Chor abgesagt|0", "N|2027|1|18|Chor|0", "N|2027|1|4|Chor|0"},
         {"VE Chor 20270104", "VE Chor 20270118", "VE Chor abgesagt 20270111"}},
        {"one day moved",
         {note(4, 1, 2027, "Chor"), note(12, 1, 2027, "Chor"), note(18, 1, 2027, "Chor")},
         {"N|2027|1|12|Chor|0", "N|2027|1|18|Chor|0", "N|2027|1|4|Chor|0"},
         {"VE Chor 20270104", "VE Chor 20270112", "VE Chor 20270118"}},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string cal = server.make_calendar("serie" + std::to_string(++number));
        server.client(cal, client_event("chor-1", "20270104", "Chor", "FREQ=WEEKLY;COUNT=3"));
        TempDir a, b;
        for (const TempDir* d : {&a, &b}) {
            make_program_dir(d->path());
            write_dbf(d->file("velmora.dbf"), {});
            const SyncRun r = sync(*d, first(server, cal));
            ASSERT_EQ(r.status, 0) << c.what << ":\n" << r.out;
        }
        ASSERT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|11|Chor|0", "N|2027|1|18|Chor|0", "N|2027|1|4|Chor|0"}))
            << c.what;
        write_dbf(a.file("velmora.dbf"), c.here);
        SyncRun r = sync(a);
        ASSERT_EQ(r.status, 0) << c.what << ":\n" << r.out;
        EXPECT_EQ(diary(a), c.diary) << c.what << ":\n" << r.out;
        EXPECT_EQ(dated_summaries(server, cal), c.server) << c.what << ":\n" << r.out;
        // No series is left to bring the deleted day back on a phone.
        for (const std::string& line : server.items(cal)) EXPECT_FALSE(contains(line, "FREQ=")) << c.what << ": " << line;
        r = sync(b);
        ASSERT_EQ(r.status, 0) << c.what << ":\n" << r.out;
        EXPECT_EQ(diary(b), c.diary) << c.what << ":\n" << r.out;
        for (const TempDir* d : {&a, &b}) {
            r = sync(*d);
            EXPECT_TRUE(contains(r.out, ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts"))
                << c.what << ":\n" << r.out;
        }
        EXPECT_EQ(dated_summaries(server, cal), c.server) << c.what;
    }
}

// Killed while its DELETE of a series (one day of it deleted here) was on
// its way, before the server had it; another client then changes the
// series. Changed in what the diary shows, the server's version comes
// down beside the days kept here and the conflict is named; changed in
// nothing the diary shows (its time stamp), the deletion goes through.
TEST(SyncKilled, WithADeletionOnItsWayWhileAnotherClientChangesTheItem) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    struct Case {
        const char* what;
        std::string change;
        std::vector<std::string> diary, server;
        bool conflict;
    };
    const Case cases[] = {
        {"renamed", client_rename("Chor", "Chor neu"),
         {"N|2027|1|11|Chor neu|0", "N|2027|1|18|Chor neu|0", "N|2027|1|18|Chor|0", "N|2027|1|4|Chor neu|0",
          "N|2027|1|4|Chor|0"},
         {"VE Chor 20270104", "VE Chor 20270118", "VE Chor neu 20270104"},
         true},
        {"stamped anew",
         "import datetime\n"
         "for o, c in components():\n"
         "    c.pop('dtstamp')\n"
         "    c.add('dtstamp', datetime.datetime(2026, 6, 1, tzinfo=datetime.timezone.utc))\n"
         "    o.save()\n",
         {"N|2027|1|18|Chor|0", "N|2027|1|4|Chor|0"},
         {"VE Chor 20270104", "VE Chor 20270118"},
         false},
    };
    int number = 0;
    for (const Case& c : cases) {
        const std::string cal = server.make_calendar("pending" + std::to_string(++number));
        server.client(cal, client_event("chor-1", "20270104", "Chor", "FREQ=WEEKLY;COUNT=3"));
        const int port = free_port();
        TempDir a, scratch;
        make_program_dir(a.path());
        write_dbf(a.file("velmora.dbf"), {});
        std::string through;
        {
            CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
            through = relay.through(cal, server.port());
            ASSERT_EQ(sync(a, first(server, through)).status, 0) << c.what;
        }
        write_dbf(a.file("velmora.dbf"), {note(4, 1, 2027, "Chor"), note(18, 1, 2027, "Chor")});
        {
            // The listing passes; the DELETE is held, and the sync killed.
            CuttingRelay relay(server.port(), 1, CuttingRelay::hold, port);
            const pid_t pid = start_sync(a, scratch.file("out"));
            ASSERT_TRUE(relay.holding(120)) << c.what << ": " << text_of(scratch.file("out"));
            kill(pid, SIGKILL);
            waitpid(pid, nullptr, 0);
        }
        ASSERT_TRUE(contains(text_of(a.file("velmora-sync.state")), "pending-delete")) << c.what;
        server.client(cal, c.change);
        CuttingRelay relay(server.port(), -1, CuttingRelay::hold, port);
        SyncRun r = sync(a);
        ASSERT_EQ(r.status, 0) << c.what << ":\n" << r.out;
        EXPECT_EQ(contains(r.out, "before its deletion from here went through; both versions kept"), c.conflict)
            << c.what << ":\n" << r.out;
        EXPECT_EQ(diary(a), c.diary) << c.what << ":\n" << r.out;
        EXPECT_EQ(dated_summaries(server, cal), c.server) << c.what << ":\n" << r.out;
        r = sync(a);
        EXPECT_TRUE(contains(r.out, ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts"))
            << c.what << ":\n" << r.out;
    }
}
