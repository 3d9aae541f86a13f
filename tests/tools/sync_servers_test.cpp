// velmora-admin sync against servers of other shapes than the radicale of
// sync_test.cpp: Debian's xandikos (no login, other XML prefixes, its own
// tokens and hrefs), radicale behind a proxy that makes it a server without
// sync tokens (the ctag and the ETags say what changed), and servers that
// forget a sync token. python3-caldav changes the calendars between syncs,
// python3-dbf reads the diaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <tuple>
#include <unistd.h>
#include <vector>

#include "support/caldav_server.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sync_command.h"

namespace {

struct Shape {
    const char* name;
    DavServerKind kind;
    bool tokenless;  // behind a proxy that hides the sync tokens
};

void PrintTo(const Shape& shape, std::ostream* os) { *os << shape.name; }

const Shape xandikos = {"Xandikos", DavServerKind::xandikos, false};
const Shape tokenless_radicale = {"RadicaleWithoutSyncTokens", DavServerKind::radicale, true};

// A server of one shape, and its calendars as the sync reaches them.
class Served {
public:
    explicit Served(const Shape& shape) : server(shape.kind) {
        if (shape.tokenless) proxy = std::make_unique<DavProxy>(server.port(), DavProxy::tokenless);
    }
    // A calendar's URL (or the server's) for the sync.
    std::string url(const std::string& direct) const {
        return proxy ? proxy->through(direct, server.port()) : direct;
    }
    int port() const { return proxy ? proxy->port() : server.port(); }

    CalDavServer server;
    std::unique_ptr<DavProxy> proxy;
};

bool available(const Shape& shape) {
    return dbf_reader_available() && (shape.kind == DavServerKind::xandikos ? xandikos_available()
                                                                           : caldav_tools_available());
}

#define SKIP_WITHOUT(shape)                                                                                      \
    if (!available(shape))                                                                                       \
    GTEST_SKIP() << "radicale, xandikos, htpasswd, openssl, python3-caldav or python3-dbf is missing "          \
                    "(tools/ensure-packages.sh installs them)"

const char* const nothing_to_do = ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts";

// The path of a URL, as the proxy writes requests down.
std::string path_of(const std::string& url) { return url.substr(url.find('/', url.find("://") + 3)); }

std::string joined(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines) out += l + "\n";
    return out;
}

class SyncServers : public testing::TestWithParam<Shape> {};

}  // namespace

// Found from the server's address, the diary goes up and the server's event
// and task come down; the next sync has nothing to do.
TEST_P(SyncServers, FirstSyncGoesBothWaysAndTheNextHasNothingToDo) {
    SKIP_WITHOUT(GetParam());
    Served s(GetParam());
    const std::string cal = s.server.make_calendar("kalender");
    s.server.client(cal, client_event("konzert-1", "20270203", "Konzert") +
                             "cal.save_todo('BEGIN:VCALENDAR\\r\\nVERSION:2.0\\r\\nPRODID:-//test//EN\\r\\nBEGIN:VTODO\\r\\n"
                             "UID:rad-1\\r\\nDTSTAMP:20260101T000000Z\\r\\nSUMMARY:Fahrrad putzen\\r\\nEND:VTODO\\r\\n"
                             "END:VCALENDAR\\r\\n')\n");
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), {' ', 'G', ' ', 1980, 3, 12, "Oma"},
                   {' ', 'A', ' ', 100, 12, 25, "Steuer machen"}});
    SyncRun r = sync(a, first(s.server, s.url(s.server.url())));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "synced with " + s.url(cal) + ": 2 received, 3 sent")) << r.out;
    EXPECT_EQ(s.server.items(cal), (std::vector<std::string>{
                                       "VEVENT|Konzert|20270203|||",
                                       "VEVENT|Oma|19800312|19800313|FREQ=YEARLY|Geburtstag",
                                       "VEVENT|Zahnarzt|20270105|20270106||Notiz",
                                       "VTODO|Fahrrad putzen|",
                                       "VTODO|Steuer machen|NEEDS-ACTION",
                                   }));
    std::vector<std::string> rows = diary(a);
    EXPECT_EQ(rows.size(), 5u) << testing::PrintToString(rows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "N|2027|2|3|Konzert|0"), 1) << testing::PrintToString(rows);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& x) { return contains(x, "Fahrrad putzen"); }),
              1)
        << testing::PrintToString(rows);

    const std::vector<uint8_t> before = read_file(a.file("velmora.dbf"));
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
    EXPECT_EQ(read_file(a.file("velmora.dbf")), before);
    EXPECT_EQ(s.server.items(cal).size(), 5u);
}

// An addition, an edit, a move and a deletion in one diary arrive in the
// other, and a purge there comes back; the server's items change in place.
TEST_P(SyncServers, TwoDiariesStayInStepThroughOneCalendar) {
    SKIP_WITHOUT(GetParam());
    Served s(GetParam());
    const std::string cal = s.server.make_calendar("kalender");
    TempDir a, b;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"), note(9, 1, 2027, "Kino"),
                   note(11, 1, 2027, "Sport")});
    make_diary(b, {});
    ASSERT_EQ(sync(a, first(s.server, s.url(cal))).status, 0);
    SyncRun r = sync(b, first(s.server, s.url(cal)));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(diary(b), diary(a));

    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur 10 Uhr"),
                                      note(20, 1, 2027, "Kino"), {'*', 'N', ' ', 2027, 1, 11, "Sport"},
                                      note(15, 1, 2027, "Neu")});
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 3 sent, 0 deleted here, 1 deleted on the server, 0 conflicts")) << r.out;
    r = sync(b);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "3 received, 0 sent, 1 deleted here, 0 deleted on the server, 0 conflicts")) << r.out;
    EXPECT_EQ(diary(b), (std::vector<std::string>{"N|2027|1|15|Neu|0", "N|2027|1|20|Kino|0", "N|2027|1|5|Zahnarzt|0",
                                                  "N|2027|1|7|Friseur 10 Uhr|0"}));
    EXPECT_EQ(summaries(s.server, cal),
              (std::vector<std::string>{"VE Friseur 10 Uhr", "VE Kino", "VE Neu", "VE Zahnarzt"}));

    write_dbf(b.file("velmora.dbf"), {note(15, 1, 2027, "Neu"), note(20, 1, 2027, "Kino"),
                                      note(7, 1, 2027, "Friseur 10 Uhr")});
    ASSERT_EQ(sync(b).status, 0);
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "deleted on the server, so here too: Notiz 5.1.2027 \"Zahnarzt\"")) << r.out;
    EXPECT_EQ(diary(a), diary(b));
    EXPECT_EQ(summaries(s.server, cal), (std::vector<std::string>{"VE Friseur 10 Uhr", "VE Kino", "VE Neu"}));
    EXPECT_TRUE(contains(sync(a).out, nothing_to_do));
    EXPECT_TRUE(contains(sync(b).out, nothing_to_do));
}

// Another client's change, deletion and addition arrive while an edit made
// here goes up in the same sync.
TEST_P(SyncServers, ChangesOfAnotherClientArriveWhileLocalOnesGoUp) {
    SKIP_WITHOUT(GetParam());
    Served s(GetParam());
    const std::string cal = s.server.make_calendar("kalender");
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"), note(9, 1, 2027, "Kino")});
    ASSERT_EQ(sync(a, first(s.server, s.url(cal))).status, 0);
    s.server.client(cal, client_rename("Zahnarzt", "Zahnarzt Dr. Kühn") + client_delete("Friseur") +
                             client_event("k-1", "20270203", "Konzert"));
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"),
                                      note(9, 1, 2027, "Kino mit Ben")});
    SyncRun r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "2 received, 1 sent, 1 deleted here, 0 deleted on the server, 0 conflicts")) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt Dr. Kühn|0", "N|2027|1|9|Kino mit Ben|0",
                                                  "N|2027|2|3|Konzert|0"}));
    EXPECT_EQ(summaries(s.server, cal),
              (std::vector<std::string>{"VE Kino mit Ben", "VE Konzert", "VE Zahnarzt Dr. Kühn"}));
    r = sync(a);
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncServers, testing::Values(xandikos, tokenless_radicale),
                         [](const testing::TestParamInfo<Shape>& info) { return std::string(info.param.name); });

// A sync cut off after some of its requests (the server gone at the next,
// or its answer lost) is completed by the next one: every change once on
// both sides.
class SyncServersCutOff : public testing::TestWithParam<std::tuple<Shape, CuttingRelay::Cut>> {};

TEST_P(SyncServersCutOff, IsCompletedByTheNextSyncWithoutLossOrDoubles) {
    const auto& [shape, cut] = GetParam();
    SKIP_WITHOUT(shape);
    Served s(shape);
    const std::vector<std::string> expected_diary = {"N|2027|1|15|Neu|0", "N|2027|1|5|Zahnarzt 8 Uhr|0",
                                                     "N|2027|1|7|Friseur 10 Uhr|0", "N|2027|2|3|Konzert|0"};
    const std::vector<std::string> expected_server = {"VE Friseur 10 Uhr", "VE Konzert", "VE Neu", "VE Zahnarzt 8 Uhr"};
    bool completed = false;
    for (int count = 0; count < 20 && !completed; ++count) {
        const std::string what = std::string(cut == CuttingRelay::before_request ? "server gone" : "answer lost") +
                                 " at request " + std::to_string(count + 1);
        const std::string cal = s.server.make_calendar("cut-" + std::to_string(count));
        const int port = free_port();
        std::string through;
        TempDir a;
        make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"), note(9, 1, 2027, "Kino")});
        {
            CuttingRelay relay(s.port(), -1, cut, port);
            through = relay.through(s.url(cal), s.port());
            ASSERT_EQ(sync(a, first(s.server, through)).status, 0) << what;
        }
        write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur 10 Uhr"),
                                          {'*', 'N', ' ', 2027, 1, 9, "Kino"}, note(15, 1, 2027, "Neu")});
        s.server.client(cal, client_event("k-1", "20270203", "Konzert") + client_rename("Zahnarzt", "Zahnarzt 8 Uhr"));
        {
            CuttingRelay relay(s.port(), count, cut, port);
            SyncRun r = sync(a);
            completed = r.status == 0;
            EXPECT_TRUE(completed || contains(r.out, "stopped")) << what << ":\n" << r.out;
        }
        CuttingRelay relay(s.port(), -1, cut, port);
        SyncRun r = sync(a);
        ASSERT_EQ(r.status, 0) << what << ":\n" << r.out;
        EXPECT_EQ(diary(a), expected_diary) << what << ":\n" << r.out;
        EXPECT_EQ(summaries(s.server, cal), expected_server) << what << ":\n" << r.out;
        r = sync(a);
        EXPECT_TRUE(contains(r.out, nothing_to_do)) << what << ":\n" << r.out;
    }
    EXPECT_TRUE(completed);
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncServersCutOff,
                         testing::Combine(testing::Values(xandikos, tokenless_radicale),
                                          testing::Values(CuttingRelay::before_request, CuttingRelay::after_request)),
                         [](const testing::TestParamInfo<std::tuple<Shape, CuttingRelay::Cut>>& info) {
                             return std::string(std::get<0>(info.param).name) +
                                    (std::get<1>(info.param) == CuttingRelay::before_request ? "ServerGone"
                                                                                             : "AnswerLost");
                         });

// Without sync tokens a sync asks for the collection's ctag first and lists
// the items only when it changed; after its own writes it takes the new
// ctag when the listing holds just what it left, so the next sync is quiet.
TEST(SyncWithoutSyncTokens, ListsTheItemsOnlyWhenTheCtagChanged) {
    SKIP_WITHOUT(tokenless_radicale);
    Served s(tokenless_radicale);
    const std::string cal = s.server.make_calendar("kalender");
    const std::string at = path_of(cal);
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur")});
    ASSERT_EQ(sync(a, first(s.server, s.url(cal))).status, 0);

    s.proxy->forget_requests();
    SyncRun r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
    EXPECT_EQ(s.proxy->requests(), std::vector<std::string>{"PROPFIND " + at + " 0 207"});

    // One item changed by another client: listed, and just that one fetched.
    s.server.client(cal, client_rename("Friseur", "Friseur 10 Uhr"));
    s.proxy->forget_requests();
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 received, 0 sent")) << r.out;
    EXPECT_EQ(s.proxy->requests(), (std::vector<std::string>{"PROPFIND " + at + " 0 207", "PROPFIND " + at + " 1 207",
                                                             "REPORT " + at + " 1 207 multiget 1"}));

    // An edit here goes up; the sync after it is quiet again.
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt 8 Uhr"), note(7, 1, 2027, "Friseur 10 Uhr")});
    ASSERT_EQ(sync(a).status, 0);
    s.proxy->forget_requests();
    r = sync(a);
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
    EXPECT_EQ(s.proxy->requests(), std::vector<std::string>{"PROPFIND " + at + " 0 207"});

    // A change there and one here in the same sync; never a sync-collection
    // REPORT on the way.
    s.server.client(cal, client_event("k-1", "20270203", "Konzert"));
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt 8 Uhr"), note(7, 1, 2027, "Friseur 10 Uhr"),
                                      note(9, 1, 2027, "Kino")});
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt 8 Uhr|0", "N|2027|1|7|Friseur 10 Uhr|0",
                                                  "N|2027|1|9|Kino|0", "N|2027|2|3|Konzert|0"}));
    EXPECT_EQ(summaries(s.server, cal),
              (std::vector<std::string>{"VE Friseur 10 Uhr", "VE Kino", "VE Konzert", "VE Zahnarzt 8 Uhr"}));
    for (const std::string& line : s.proxy->requests())
        EXPECT_FALSE(contains(line, "sync-collection")) << joined(s.proxy->requests());
}

// Another client adds an event while the sync writes: the listing after
// the writes holds more than this sync left, so the ctag before it stays
// and the next sync lists again and takes the event in.
TEST(SyncWithoutSyncTokens, AChangeDuringTheWritesIsNotMissed) {
    SKIP_WITHOUT(tokenless_radicale);
    Served s(tokenless_radicale);
    const std::string cal = s.server.make_calendar("kalender");
    const int port = free_port();
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    std::string through;
    {
        CuttingRelay relay(s.port(), -1, CuttingRelay::pause, port);
        through = relay.through(s.url(cal), s.port());
        ASSERT_EQ(sync(a, first(s.server, through)).status, 0);
    }
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(9, 1, 2027, "Kino")});
    {
        // The ctag passes; the PUT waits while the other client adds.
        CuttingRelay relay(s.port(), 1, CuttingRelay::pause, port);
        run_command("(HOME=" + shell_quote(a.path()) + " timeout 60 " + std::string(VELMORA_ADMIN) + " sync " +
                    shell_quote(a.path()) + " > " + shell_quote(a.file("out")) + " 2>&1; echo $? > " +
                    shell_quote(a.file("status")) + ") >/dev/null 2>&1 &");
        ASSERT_TRUE(relay.holding(20));
        s.server.client(cal, client_event("k-1", "20270203", "Konzert"));
        relay.release();
        for (int i = 0; i < 3000 && !file_exists(a.file("status")); ++i) usleep(20000);
        const std::vector<uint8_t> out = read_file(a.file("out"));
        const std::vector<uint8_t> status = read_file(a.file("status"));
        ASSERT_EQ(std::string(status.begin(), status.end()), "0\n") << std::string(out.begin(), out.end());
    }
    CuttingRelay relay(s.port(), -1, CuttingRelay::pause, port);
    SyncRun r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 received, 0 sent")) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|1|9|Kino|0", "N|2027|2|3|Konzert|0"}));
    EXPECT_TRUE(contains(sync(a).out, nothing_to_do));
}

// The calendar's address stops taking the sync-collection REPORT (another
// server moved in behind it): the sync lists through PROPFIND, every entry
// stays once, and from then on it goes by the ctag.
TEST(SyncWithoutSyncTokens, AServerThatStopsTakingTheReportIsListedThroughPropfind) {
    SKIP_WITHOUT(tokenless_radicale);
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur")});
    {
        DavProxy proxy(server.port(), DavProxy::pass, port);
        ASSERT_EQ(sync(a, first(server, proxy.through(cal, server.port()))).status, 0);
    }
    server.client(cal, client_rename("Friseur", "Friseur 10 Uhr"));
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"),
                                      note(9, 1, 2027, "Kino")});
    DavProxy proxy(server.port(), DavProxy::tokenless, port);
    SyncRun r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 received, 1 sent, 0 deleted here, 0 deleted on the server, 0 conflicts")) << r.out;
    const std::vector<std::string> requests = proxy.requests();
    ASSERT_GE(requests.size(), 3u) << joined(requests);
    EXPECT_TRUE(contains(requests[0], " 403 sync-collection ")) << joined(requests);
    EXPECT_TRUE(contains(requests[1], " 403 sync-collection -")) << joined(requests);
    EXPECT_EQ(requests[2], "PROPFIND " + path_of(cal) + " 1 207") << joined(requests);
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|1|7|Friseur 10 Uhr|0",
                                                  "N|2027|1|9|Kino|0"}));
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Friseur 10 Uhr", "VE Kino", "VE Zahnarzt"}));
    proxy.forget_requests();
    r = sync(a);
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
    EXPECT_EQ(proxy.requests(), std::vector<std::string>{"PROPFIND " + path_of(cal) + " 0 207"});
}

// A server that no longer knows the token of the last sync (it answers
// valid-sync-token) is listed in full: changes on both sides arrive once,
// nothing is doubled or taken for deleted, and the next sync is quiet.
class SyncForgottenToken : public testing::TestWithParam<DavServerKind> {};

TEST_P(SyncForgottenToken, ListsEverythingAndDoublesNothing) {
    const Shape shape = {"", GetParam(), false};
    SKIP_WITHOUT(shape);
    CalDavServer server(GetParam());
    const std::string cal = server.make_calendar("kalender");
    const int port = free_port();
    std::string through;
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"), note(9, 1, 2027, "Kino")});
    {
        DavProxy proxy(server.port(), DavProxy::pass, port);
        through = proxy.through(cal, server.port());
        ASSERT_EQ(sync(a, first(server, through)).status, 0);
    }
    server.client(cal, client_rename("Zahnarzt", "Zahnarzt 8 Uhr") + client_delete("Friseur") +
                           client_event("k-1", "20270203", "Konzert"));
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur"),
                                      note(9, 1, 2027, "Kino"), note(15, 1, 2027, "Neu")});
    {
        DavProxy proxy(server.port(), DavProxy::forgetful, port);
        SyncRun r = sync(a);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "2 received, 1 sent, 1 deleted here, 0 deleted on the server, 0 conflicts"))
            << r.out;
        const std::vector<std::string> requests = proxy.requests();
        ASSERT_GE(requests.size(), 2u) << joined(requests);
        // Refused with the token (radicale 403, xandikos 500), then
        // answered without one.
        EXPECT_TRUE(contains(requests[0], "REPORT " + path_of(cal) + " 0 ")) << joined(requests);
        EXPECT_FALSE(contains(requests[0], " 207 ")) << joined(requests);
        EXPECT_FALSE(contains(requests[0], "sync-collection -")) << joined(requests);
        EXPECT_TRUE(contains(requests[1], " 207 sync-collection -")) << joined(requests);
    }
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|15|Neu|0", "N|2027|1|5|Zahnarzt 8 Uhr|0",
                                                  "N|2027|1|9|Kino|0", "N|2027|2|3|Konzert|0"}));
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Kino", "VE Konzert", "VE Neu", "VE Zahnarzt 8 Uhr"}));
    DavProxy proxy(server.port(), DavProxy::pass, port);
    SyncRun r = sync(a);
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
}

INSTANTIATE_TEST_SUITE_P(Sync, SyncForgottenToken, testing::Values(DavServerKind::radicale, DavServerKind::xandikos),
                         [](const testing::TestParamInfo<DavServerKind>& info) {
                             return info.param == DavServerKind::radicale ? std::string("Radicale")
                                                                          : std::string("Xandikos");
                         });

// A server that answers a PUT without an ETag (it may have changed what it
// stored): the next sync learns the ETags from the listing, and an entry
// edited here before that goes up in place, no conflict, nothing doubled.
TEST(SyncEtaglessWrites, AnEditBeforeTheETagIsKnownGoesUpInPlace) {
    SKIP_WITHOUT(tokenless_radicale);
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    DavProxy proxy(server.port(), DavProxy::etagless);
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur")});
    SyncRun r = sync(a, first(server, proxy.through(cal, server.port())));
    ASSERT_EQ(r.status, 0) << r.out;
    write_dbf(a.file("velmora.dbf"), {note(5, 1, 2027, "Zahnarzt 8 Uhr"), note(7, 1, 2027, "Friseur")});
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 1 sent, 0 deleted here, 0 deleted on the server, 0 conflicts")) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt 8 Uhr|0", "N|2027|1|7|Friseur|0"}));
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Friseur", "VE Zahnarzt 8 Uhr"}));
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
    r = sync(a);
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Friseur", "VE Zahnarzt 8 Uhr"}));
}

// A server that takes Digest only: the sync answers its challenge, goes both
// ways, is quiet the next time, and carries on when a nonce wears out. The
// Basic login goes only with a run's first request (it saves a round trip
// with every Basic server); after the challenge the password never goes out.
TEST(SyncDigestLogin, SyncsBothWaysAndSendsThePasswordOnlyBeforeTheChallenge) {
    SKIP_WITHOUT(tokenless_radicale);
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    server.client(cal, client_event("konzert-1", "20270203", "Konzert"));
    DavProxy proxy(server.port(), DavProxy::digest);
    const std::string through = proxy.through(cal, server.port());
    TempDir a;
    make_diary(a, {note(5, 1, 2027, "Zahnarzt"), note(7, 1, 2027, "Friseur")});
    SyncRun r = sync(a, first(server, through));
    ASSERT_EQ(r.status, 0) << r.out << joined(proxy.authorizations());
    EXPECT_TRUE(contains(r.out, "synced with " + through + ": 1 received, 2 sent")) << r.out;
    EXPECT_EQ(diary(a), (std::vector<std::string>{"N|2027|1|5|Zahnarzt|0", "N|2027|1|7|Friseur|0",
                                                  "N|2027|2|3|Konzert|0"}));
    EXPECT_EQ(summaries(server, cal), (std::vector<std::string>{"VE Friseur", "VE Konzert", "VE Zahnarzt"}));

    const std::vector<uint8_t> before = read_file(a.file("velmora.dbf"));
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, nothing_to_do)) << r.out;
    EXPECT_EQ(read_file(a.file("velmora.dbf")), before);

    // Enough writes for a nonce to go stale in the middle of them.
    std::vector<DbfRecord> records = {note(5, 1, 2027, "Zahnarzt 8 Uhr"), note(7, 1, 2027, "Friseur 10 Uhr"),
                                      note(3, 2, 2027, "Konzert")};
    for (int day = 10; day < 18; ++day) records.push_back(note(day, 1, 2027, "Kurs " + std::to_string(day)));
    write_dbf(a.file("velmora.dbf"), records);
    server.client(cal, client_rename("Konzert", "Konzert im Park"));
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out << joined(proxy.authorizations());
    EXPECT_TRUE(contains(r.out, "1 received, 10 sent, 0 deleted here, 0 deleted on the server, 0 conflicts")) << r.out;
    EXPECT_EQ(summaries(server, cal).size(), 11u) << joined(summaries(server, cal));
    EXPECT_TRUE(contains(joined(summaries(server, cal)), "VE Zahnarzt 8 Uhr\n")) << joined(summaries(server, cal));
    const std::vector<std::string> rows = diary(a);
    EXPECT_EQ(rows.size(), 11u) << joined(rows);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "N|2027|2|3|Konzert im Park|0"), 1) << joined(rows);
    EXPECT_TRUE(contains(sync(a).out, nothing_to_do));

    // Four runs: each opens with Basic, is challenged once and goes on in
    // Digest with one nonce after another.
    const std::vector<std::string> auth = proxy.authorizations();
    EXPECT_EQ(std::count(auth.begin(), auth.end(), "Basic basic PASSWORD"), 4) << joined(auth);
    EXPECT_GT(std::count(auth.begin(), auth.end(), "Digest digest"), 10) << joined(auth);
    EXPECT_GT(std::count(auth.begin(), auth.end(), "Digest stale"), 0) << joined(auth);
    for (std::size_t i = 0; i < auth.size(); ++i) {
        const bool run_begins = contains(auth[i], "Basic");
        if (run_begins) {
            ASSERT_LT(i + 1, auth.size()) << joined(auth);
            EXPECT_EQ(auth[i + 1], "Digest digest") << i << "\n" << joined(auth);
        } else {
            EXPECT_TRUE(auth[i] == "Digest digest" || auth[i] == "Digest stale") << i << "\n" << joined(auth);
        }
    }
    // Nothing but the opening Basic went unanswered.
    const std::vector<std::string> requests = proxy.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const std::string& x) { return contains(x, " 401"); }),
              4 + std::count(auth.begin(), auth.end(), "Digest stale"))
        << joined(requests);
}

// A wrong password is refused as with Basic, and nothing changes on either
// side.
TEST(SyncDigestLogin, AWrongPasswordIsRefusedAndChangesNothing) {
    SKIP_WITHOUT(tokenless_radicale);
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    server.client(cal, client_event("konzert-1", "20270203", "Konzert"));
    DavProxy proxy(server.port(), DavProxy::digest);
    TempDir a, wrong;
    write_file(wrong.file("wrong"), {'f', 'a', 'l', 's', 'c', 'h', '\n'});
    make_diary(a, {note(5, 1, 2027, "Zahnarzt")});
    const std::vector<uint8_t> before = read_file(a.file("velmora.dbf"));
    SyncRun r = sync(a, "--url " + shell_quote(proxy.through(cal, server.port())) + " --user anna --password-command " +
                            shell_quote("cat " + wrong.file("wrong")));
    EXPECT_EQ(r.status, 1) << r.out;
    EXPECT_TRUE(contains(r.out, "refused the user name or password (401)")) << r.out;
    EXPECT_EQ(read_file(a.file("velmora.dbf")), before);
    EXPECT_FALSE(file_exists(a.file("velmora-sync.state")));
    EXPECT_FALSE(file_exists(a.file("velmora-sync.conf")));
    EXPECT_EQ(summaries(server, cal), std::vector<std::string>{"VE Konzert"});
    const std::vector<std::string> auth = proxy.authorizations();
    EXPECT_EQ(auth, (std::vector<std::string>{"Basic basic", "Digest wrong response"}));
}
