// Faults found by driving the sync as a user would: two diaries, radicale
// and python3-caldav changing the calendar between syncs.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

#include "support/caldav_server.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sync_command.h"

namespace {

std::string sync(const TempDir& dir, const std::string& words, int& status) {
    return run_command("HOME=" + shell_quote(dir.path()) + " TZ=Europe/Berlin timeout 120 " +
                           std::string(VELMORA_ADMIN) + " sync " + shell_quote(dir.path()) + " " + words + " 2>&1",
                       &status);
}

// "UID|summary|start" of every component on the server, sorted.
std::vector<std::string> uids(const CalDavServer& server, const std::string& cal) {
    const std::string out = server.client(cal,
                                          "for o, c in components():\n"
                                          "    print(text(c.get('uid')) + '|' + text(c.get('summary')) + '|' + "
                                          "text(c.get('dtstart')))\n");
    std::vector<std::string> lines;
    std::size_t at = 0;
    while (at < out.size()) {
        const std::size_t end = out.find('\n', at);
        lines.push_back(out.substr(at, end - at));
        at = end == std::string::npos ? out.size() : end + 1;
    }
    std::sort(lines.begin(), lines.end());
    return lines;
}

}  // namespace

// Events another client made, edited or moved in the diary, update their
// own items and keep the UIDs that client gave them (radicale refuses an
// item whose UID changes, and a phone would take it for a new event).
TEST(SyncTrial, EntriesFromAnotherClientKeepTheirUidsWhenChangedHere) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    server.client(cal, client_event("phone-1", "20270203", "Konzert") + client_event("phone-2", "20270210", "Kino"));
    TempDir a;
    make_program_dir(a.path());
    write_dbf(a.file("velmora.dbf"), {});
    int status = -1;
    std::string out = sync(a, first(server, cal), status);
    ASSERT_EQ(status, 0) << out;
    ASSERT_EQ(uids(server, cal), (std::vector<std::string>{"phone-1|Konzert|20270203", "phone-2|Kino|20270210"}));

    // One edited on its day, one moved to another.
    write_dbf(a.file("velmora.dbf"), {note(3, 2, 2027, "Konzert abgesagt"), note(12, 2, 2027, "Kino")});
    out = sync(a, "", status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_EQ(out.find("not sent"), std::string::npos) << out;
    EXPECT_EQ(uids(server, cal),
              (std::vector<std::string>{"phone-1|Konzert abgesagt|20270203", "phone-2|Kino|20270212"}));
    out = sync(a, "", status);
    ASSERT_EQ(status, 0) << out;
    EXPECT_NE(out.find("0 received, 0 sent, 0 deleted here, 0 deleted on the server"), std::string::npos) << out;
}

// A change the server refuses is named, tried again at the next sync, and
// the sync ends with status 1. The refusal here: a state that lost the
// item's UID, so that the edit would change it.
TEST(SyncTrial, AChangeTheServerRefusesEndsTheSyncWithStatusOne) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    server.client(cal, client_event("phone-1", "20270203", "Konzert"));
    TempDir a;
    make_program_dir(a.path());
    write_dbf(a.file("velmora.dbf"), {});
    int status = -1;
    std::string out = sync(a, first(server, cal), status);
    ASSERT_EQ(status, 0) << out;
    const std::vector<uint8_t> bytes = read_file(a.file("velmora-sync.state"));
    std::string state(bytes.begin(), bytes.end());
    const std::size_t at = state.find(" phone-1 ");
    ASSERT_NE(at, std::string::npos) << state;
    state.replace(at, 9, " - ");
    write_file(a.file("velmora-sync.state"), std::vector<uint8_t>(state.begin(), state.end()));

    write_dbf(a.file("velmora.dbf"), {note(3, 2, 2027, "Konzert abgesagt")});
    for (int round = 0; round < 2; ++round) {
        out = sync(a, "", status);
        EXPECT_EQ(status, 1) << out;
        EXPECT_NE(out.find("not sent: Notiz 3.2.2027 \"Konzert abgesagt\": the server answered 409"), std::string::npos)
            << out;
    }
    EXPECT_EQ(uids(server, cal), (std::vector<std::string>{"phone-1|Konzert|20270203"}));
}
