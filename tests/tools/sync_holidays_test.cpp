// The holidays and velmora-admin sync: they stay in the diary unless
// --holidays sends them for a window of years. Checked against a real
// radicale, with python3-caldav/python3-icalendar reading the server, the
// movable dates against the tests' own Easter, and python3-dbf reading the
// diaries.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <string>
#include <vector>

#include "support/calendar_facts.h"
#include "support/caldav_server.h"
#include "support/dbf_reader.h"
#include "support/dbf_writer.h"
#include "support/fixtures.h"
#include "support/sync_command.h"

namespace {

using namespace std::chrono;

std::string yyyymmdd(sys_days d) {
    const year_month_day ymd{d};
    char s[16];
    std::snprintf(s, sizeof s, "%04d%02u%02u", static_cast<int>(ymd.year()), static_cast<unsigned>(ymd.month()),
                  static_cast<unsigned>(ymd.day()));
    return s;
}

// The year the syncs run in (their zone is Europe/Berlin).
int this_year() { return std::stoi(run_command("TZ=Europe/Berlin date +%Y")); }

// Easter Monday and the day of prayer and repentance, as the tests work them
// out, from first through last, joined by commas.
std::string easter_mondays(int from, int to) {
    std::string out;
    for (int y = from; y <= to; ++y) out += (out.empty() ? "" : ",") + yyyymmdd(easter_sunday(y) + days{1});
    return out;
}

std::string repentance_days(int from, int to) {
    std::string out;
    for (int y = from; y <= to; ++y) out += (out.empty() ? "" : ",") + yyyymmdd(repentance_day(y));
    return out;
}

// The holidays of a diary as VelMora keeps them: the movable ones at their
// dates of 1700 with their rule.
std::vector<DbfRecord> holidays() {
    const year_month_day monday{easter_sunday(1700) + days{1}};
    const year_month_day repentance{repentance_day(1700)};
    return {{' ', 'F', ' ', 1700, 1, 1, "Neujahr"},
            {' ', 'F', ' ', 1700, static_cast<int>(static_cast<unsigned>(monday.month())),
             static_cast<int>(static_cast<unsigned>(monday.day())), "Ostermontag", 4},
            {' ', 'F', ' ', 1700, static_cast<int>(static_cast<unsigned>(repentance.month())),
             static_cast<int>(static_cast<unsigned>(repentance.day())), "Buss- und Bettag", 9}};
}

template <class T>
std::vector<T> with(std::vector<T> v, const T& more) {
    v.push_back(more);
    return v;
}

// Each event on the server as the client reads it, sorted:
// "summary|days|rrule|categories", days its start and RDATEs sorted.
std::vector<std::string> events(const CalDavServer& server, const std::string& cal) {
    return server.lines(
        cal,
        "for o, c in components():\n"
        "    days = [c.decoded('dtstart')]\n"
        "    r = c.get('rdate')\n"
        "    for x in (r if isinstance(r, list) else [r] if r is not None else []):\n"
        "        days += [d.dt for d in x.dts]\n"
        "    print('|'.join([str(c.get('summary')), ','.join(sorted(d.strftime('%Y%m%d') for d in days)),"
        " text(c.get('rrule')), text(c.get('categories'))]))\n");
}

std::vector<std::string> holiday_events(int from, int to) {
    return {"Buss- und Bettag|" + repentance_days(from, to) + "||Feiertag",
            "Neujahr|17000101|FREQ=YEARLY|Feiertag",
            "Ostermontag|" + easter_mondays(from, to) + "||Feiertag"};
}

const DbfRecord zahnarzt{' ', 'N', ' ', 2027, 1, 5, "Zahnarzt"};
const std::string zahnarzt_event = "Zahnarzt|20270105||Notiz";

}  // namespace

// Off by default; --holidays FROM-TO sends the fixed ones as one yearly
// event and a movable one as one series on its dates in those years; a new
// window updates the items in place, "on" takes last year through ten years
// ahead, and "off" takes them off the server while the diary keeps them.
TEST(SyncHolidays, GoUpForTheirWindowAndComeOffAgain) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a;
    make_diary(a, with(holidays(), zahnarzt));
    const std::vector<std::string> rows = diary(a);

    SyncRun r = sync(a, first(server, cal));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(events(server, cal), std::vector<std::string>{zahnarzt_event});

    r = sync(a, "--holidays 2027-2030");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 3 sent")) << r.out;
    EXPECT_EQ(events(server, cal), sorted(with(holiday_events(2027, 2030), zahnarzt_event)));
    const std::vector<uint8_t> conf = read_file(a.file("velmora-sync.conf"));
    EXPECT_TRUE(contains(std::string(conf.begin(), conf.end()), "holidays=2027-2030\n"));

    // The setting stays; with nothing changed nothing goes.
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 0 sent, 0 deleted here, 0 deleted on the server")) << r.out;

    // Another window: only the movable ones change, in their own items.
    r = sync(a, "--holidays 2029-2040");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 2 sent, 0 deleted here, 0 deleted on the server")) << r.out;
    EXPECT_EQ(events(server, cal), sorted(with(holiday_events(2029, 2040), zahnarzt_event)));

    const int year = this_year();
    r = sync(a, "--holidays on");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(events(server, cal), sorted(with(holiday_events(year - 1, year + 10), zahnarzt_event)));

    r = sync(a, "--holidays off");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "holiday taken off the server: Feiertag (movable) \"Ostermontag\"")) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 0 sent, 0 deleted here, 3 deleted on the server")) << r.out;
    EXPECT_EQ(events(server, cal), std::vector<std::string>{zahnarzt_event});
    EXPECT_EQ(diary(a), rows);
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 0 sent, 0 deleted here, 0 deleted on the server")) << r.out;

    // A window of one year would bring a movable holiday back as a
    // holiday of one day.
    for (const char* wrong : {"2030-2029", "2030-2030", "1699-2030", "2030-2200", "sometimes", ""}) {
        r = sync(a, std::string("--holidays ") + wrong);
        EXPECT_EQ(r.status, 2) << wrong;
        EXPECT_TRUE(contains(r.out, "--holidays takes on, off or FROM-TO")) << r.out;
    }
    const std::vector<uint8_t> now = read_file(a.file("velmora-sync.conf"));
    EXPECT_TRUE(contains(std::string(now.begin(), now.end()), "holidays=off\n"));
}

// Two diaries with the same holidays through one calendar: the second pairs
// the first one's holiday items with its own holidays (none doubled on
// either side, also when it sends them too), and a diary without them gets
// them as its own holidays, the movable one by its rule. Switched off in
// one, the items go; every diary keeps its holidays.
TEST(SyncHolidays, TwoDiariesShareOneCopyOfTheHolidays) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a, b, c;
    make_diary(a, with(holidays(), zahnarzt));
    make_diary(b, holidays());
    make_diary(c, {});
    const std::vector<std::string> rows_a = diary(a), rows_b = diary(b);
    ASSERT_EQ(sync(a, first(server, cal) + " --holidays 2027-2030").status, 0);
    const std::vector<std::string> on_server = events(server, cal);
    ASSERT_EQ(on_server.size(), 4u) << testing::PrintToString(on_server);

    SyncRun r = sync(b, first(server, cal));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "1 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts, 0 left"))
        << r.out;
    EXPECT_EQ(diary(b), sorted(with(rows_b, std::string("N|2027|1|5|Zahnarzt|0"))));
    // Without the option B leaves A's holiday items alone.
    r = sync(b);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 0 sent, 0 deleted here, 0 deleted on the server")) << r.out;
    EXPECT_EQ(events(server, cal), on_server);
    r = sync(b, "--holidays 2027-2030");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(events(server, cal), on_server);

    r = sync(c, first(server, cal));
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(diary(c), diary(a));

    // A and B each synced again: still one copy.
    ASSERT_EQ(sync(a).status, 0);
    ASSERT_EQ(sync(b).status, 0);
    EXPECT_EQ(events(server, cal), on_server);
    EXPECT_EQ(diary(a), rows_a);

    r = sync(a, "--holidays off");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_EQ(events(server, cal), std::vector<std::string>{zahnarzt_event});
    for (const TempDir* d : {&b, &c}) {
        r = sync(*d);
        ASSERT_EQ(r.status, 0) << r.out;
        EXPECT_TRUE(contains(r.out, "holiday deleted on the server, kept here and not sent again: Feiertag 1.1. "
                                    "\"Neujahr\""))
            << r.out;
    }
    EXPECT_EQ(diary(a), rows_a);
    EXPECT_EQ(diary(b), rows_a);
    EXPECT_EQ(diary(c), rows_a);
    ASSERT_EQ(sync(b).status, 0);
    EXPECT_EQ(events(server, cal), std::vector<std::string>{zahnarzt_event});
}

// A phone deletes one holiday the diary sends and renames another: the
// diary keeps the deleted one and does not send it again until --holidays
// is given anew; the rename arrives as any change of another client does.
TEST(SyncHolidays, APhoneDeletingAHolidayTakesItOffTheServerOnly) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a;
    make_diary(a, holidays());
    ASSERT_EQ(sync(a, first(server, cal) + " --holidays 2027-2030").status, 0);
    server.client(cal, "for o, c in components():\n"
                       "    if str(c.get('summary')) == 'Ostermontag':\n"
                       "        o.delete()\n"
                       "    if str(c.get('summary')) == 'Neujahr':\n"
                       "        c['summary'] = 'Neujahrstag'\n"
                       "        o.save()\n");
    SyncRun r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "holiday deleted on the server, kept here and not sent again: Feiertag (movable) "
                                "\"Ostermontag\""))
        << r.out;
    const std::vector<std::string> rows = diary(a);
    EXPECT_EQ(std::count(rows.begin(), rows.end(), "F|1700|1|1|Neujahrstag|0"), 1) << testing::PrintToString(rows);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& s) { return contains(s, "Ostermontag"); }),
              1)
        << testing::PrintToString(rows);
    EXPECT_EQ(rows.size(), 3u) << testing::PrintToString(rows);
    const std::vector<std::string> without = {"Buss- und Bettag|" + repentance_days(2027, 2030) + "||Feiertag",
                                              "Neujahrstag|17000101|FREQ=YEARLY|Feiertag"};
    EXPECT_EQ(events(server, cal), without);
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 0 sent, 0 deleted here, 0 deleted on the server")) << r.out;
    EXPECT_EQ(events(server, cal), without);

    r = sync(a, "--holidays 2027-2030");
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 1 sent")) << r.out;
    EXPECT_EQ(events(server, cal).size(), 3u);
    EXPECT_EQ(diary(a), rows);
}

// Switching the option on, and off again, cut off after each request (the
// server gone at the next one, or its answer lost): the next sync completes
// it, each holiday on the server once or not at all, the diary as it was.
class SyncHolidaysCutOff : public testing::TestWithParam<CuttingRelay::Cut> {};

TEST_P(SyncHolidaysCutOff, IsCompletedByTheNextSyncWithoutDoubles) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const CuttingRelay::Cut cut = GetParam();
    const std::vector<std::string> with_holidays = with(holiday_events(2027, 2030), zahnarzt_event);
    struct Step {
        const char* words;
        std::vector<std::string> server;
    };
    const Step steps[] = {{"--holidays 2027-2030", with_holidays}, {"--holidays off", {zahnarzt_event}}};
    for (const Step& step : steps) {
        bool completed = false;
        for (int count = 0; count < 20 && !completed; ++count) {
            const std::string what = std::string(step.words) + ", " +
                                     (cut == CuttingRelay::before_request ? "server gone" : "answer lost") +
                                     " at request " + std::to_string(count + 1);
            const std::string cal = server.make_calendar("cut" + std::to_string(&step - steps) + "-" +
                                                         std::to_string(count));
            const int port = free_port();
            TempDir a;
            make_diary(a, with(holidays(), zahnarzt));
            const std::vector<std::string> rows = diary(a);
            {
                CuttingRelay relay(server.port(), -1, cut, port);
                const std::string through = relay.through(cal, server.port());
                const std::string before = &step == steps ? "" : " --holidays 2027-2030";
                ASSERT_EQ(sync(a, first(server, through) + before).status, 0) << what;
            }
            {
                CuttingRelay relay(server.port(), count, cut, port);
                SyncRun r = sync(a, step.words);
                completed = r.status == 0;
                EXPECT_TRUE(completed || contains(r.out, "stopped")) << what << ":\n" << r.out;
            }
            CuttingRelay relay(server.port(), -1, cut, port);
            SyncRun r = sync(a);
            ASSERT_EQ(r.status, 0) << what << ":\n" << r.out;
            EXPECT_EQ(events(server, cal), step.server) << what << ":\n" << r.out;
            EXPECT_EQ(diary(a), rows) << what;
            r = sync(a);
            EXPECT_TRUE(contains(r.out, ": 0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts"))
                << what << ":\n" << r.out;
        }
        EXPECT_TRUE(completed) << step.words;
    }
}

INSTANTIATE_TEST_SUITE_P(SyncHolidays, SyncHolidaysCutOff,
                         testing::Values(CuttingRelay::before_request, CuttingRelay::after_request),
                         [](const testing::TestParamInfo<CuttingRelay::Cut>& info) {
                             return info.param == CuttingRelay::before_request ? std::string("ServerGone")
                                                                               : std::string("AnswerLost");
                         });

// A holiday changed here goes to its own item; changed on both sides, the
// diary keeps its own version and sends it as an item of its own, and the
// server's, which the diary has no room for beside it (one holiday a rule),
// stays on the server, named.
TEST(SyncHolidays, AHolidayChangedHereChangesItsItem) {
    SKIP_WITHOUT_SERVER();
    CalDavServer server;
    const std::string cal = server.make_calendar("kalender");
    TempDir a;
    make_diary(a, holidays());
    ASSERT_EQ(sync(a, first(server, cal) + " --holidays 2027-2030").status, 0);
    std::vector<DbfRecord> changed = holidays();
    changed[1].text = "Ostermontag frei";
    changed[2].text = "Buss- und Bettag SN";
    write_dbf(a.file("velmora.dbf"), changed);
    server.client(cal, "for o, c in components():\n"
                       "    if str(c.get('summary')) == 'Buss- und Bettag':\n"
                       "        c['summary'] = 'Bettag'\n"
                       "        o.save()\n");
    SyncRun r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "changed on the server: Feiertag (movable) \"Ostermontag frei\"")) << r.out;
    EXPECT_TRUE(contains(r.out, "1 conflicts, 1 left on the server")) << r.out;
    const std::vector<std::string> rows = diary(a);
    EXPECT_EQ(rows.size(), 3u) << testing::PrintToString(rows);
    EXPECT_EQ(std::count_if(rows.begin(), rows.end(), [](const std::string& s) { return contains(s, "SN|9"); }), 1)
        << testing::PrintToString(rows);
    EXPECT_EQ(events(server, cal), (std::vector<std::string>{
                                       "Bettag|" + repentance_days(2027, 2030) + "||Feiertag",
                                       "Buss- und Bettag SN|" + repentance_days(2027, 2030) + "||Feiertag",
                                       "Neujahr|17000101|FREQ=YEARLY|Feiertag",
                                       "Ostermontag frei|" + easter_mondays(2027, 2030) + "||Feiertag",
                                   }));
    r = sync(a);
    ASSERT_EQ(r.status, 0) << r.out;
    EXPECT_TRUE(contains(r.out, "0 received, 0 sent, 0 deleted here, 0 deleted on the server, 0 conflicts")) << r.out;
    EXPECT_EQ(diary(a), rows);
}
