// velmora-admin init --land: the public holidays of each federal state,
// compared day by day over 1990..2100 with Debian's python3-holidays, as
// the diary's agenda gives them.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <set>
#include <sstream>

#include "support/fixtures.h"

namespace {

using namespace std::chrono;

using Days = std::set<std::string>;  // "YYYY-MM-DD"

std::string iso(sys_days d) {
    year_month_day ymd{d};
    char text[16];
    std::snprintf(text, sizeof text, "%04d-%02u-%02u", int(ymd.year()), unsigned(ymd.month()), unsigned(ymd.day()));
    return text;
}

// The days the agenda of dir shows a holiday on, 1990..2100.
Days diary_holidays(const std::string& dir) {
    const sys_days first = year{1990} / 1 / 1, last = year{2100} / 12 / 31;
    int status = -1;
    std::string out = run_command(std::string(VELMORA_ADMIN) + " agenda " + shell_quote(dir) +
                                      " --from 1990-01-01 --days " + std::to_string((last - first).count() + 1),
                                  &status);
    EXPECT_EQ(status, 0);
    Days days;
    sys_days day = first - sys_days::duration{1};
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line[0] != ' ') day += sys_days::duration{1};  // a day's header
        if (line.rfind("  Feiertag ", 0) == 0) days.insert(iso(day));
    }
    EXPECT_EQ(day, last);
    return days;
}

// What python3-holidays gives for a state (its code without "DE-").
Days reference_holidays(const std::string& state) {
    const std::string script = "import holidays\n"
                               "for d in sorted(holidays.DE(prov='" + state + "', years=range(1990, 2101)).keys()):\n"
                               "    print(d.isoformat())\n";
    int status = -1;
    std::string out = run_command("/usr/bin/python3 -c " + shell_quote(script), &status);
    EXPECT_EQ(status, 0) << out;
    Days days;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) days.insert(line);
    return days;
}

std::string year_of(const std::string& d) { return d.substr(0, 4); }

// The years where the law was other than it is now, or the reference is
// older than the law, and the diary's yearly holidays cannot follow: each
// rule says which days of the reference the diary leaves out, or which
// days the diary has that the reference lacks, and why.
struct Exception {
    std::string states;  // codes without "DE-", or "*" for all
    bool reference_only;  // true: the reference has it, the diary not
    std::function<bool(const std::string& day)> applies;
    const char* why;
};

bool in(const std::string& states, const std::string& state) {
    return states == "*" || (" " + states + " ").find(" " + state + " ") != std::string::npos;
}

int year_number(const std::string& d) { return std::stoi(year_of(d)); }
bool on(const std::string& d, const char* month_day) { return d.substr(5) == month_day; }

// The day of repentance in a year: the Wednesday before 23 November.
bool repentance_day(const std::string& d) {
    sys_days nov23 = year{year_number(d)} / November / 23;
    sys_days wednesday = nov23 - (weekday{nov23} - Wednesday) - (weekday{nov23} == Wednesday ? days{7} : days{0});
    return iso(wednesday) == d;
}

const std::vector<Exception> exceptions = {
    {"*", true, [](const std::string& d) { return year_number(d) <= 1994 && repentance_day(d); },
     "Buß- und Bettag was a holiday everywhere until 1994; since 1995 only in Sachsen"},
    {"*", true, [](const std::string& d) { return d == "2017-10-31"; },
     "Reformationstag 2017, the 500th anniversary, was a holiday everywhere once"},
    {"BE", true, [](const std::string& d) { return d == "2020-05-08"; },
     "Berlin's one-off holiday of 8 May 2020"},
    {"HB HH NI SH", false, [](const std::string& d) { return year_number(d) < 2018 && on(d, "10-31"); },
     "Reformationstag is a holiday in these four states since 2018"},
    {"BE", false, [](const std::string& d) { return year_number(d) < 2019 && on(d, "03-08"); },
     "Internationaler Frauentag is a holiday in Berlin since 2019"},
    {"TH", false, [](const std::string& d) { return year_number(d) < 2019 && on(d, "09-20"); },
     "Weltkindertag is a holiday in Thüringen since 2019"},
    // The reference (0.10.1) predates Mecklenburg-Vorpommern's law of 2023:
    // the diary's Frauentag stands in every year there.
    {"MV", false, [](const std::string& d) { return on(d, "03-08"); },
     "Internationaler Frauentag is a holiday in Mecklenburg-Vorpommern since 2023, which the reference does not know"},
    // The reference starts with German unity on 3 October 1990.
    {"*", false, [](const std::string& d) { return d < "1990-10-03"; },
     "the reference has no holidays before 3 October 1990"},
};

TEST(AdminInitLand, EveryStateGetsItsPublicHolidaysAsAnIndependentSourceHasThem) {
    for (const char* state : {"BW", "BY", "BE", "BB", "HB", "HH", "HE", "MV", "NI", "NW", "RP", "SL", "SN", "ST", "SH",
                              "TH"}) {
        SCOPED_TRACE(state);
        TempDir dir;
        int status = -1;
        std::string out = run_command(std::string(VELMORA_ADMIN) + " init " + shell_quote(dir.path()) + " --land DE-" +
                                          state + " 2>&1",
                                      &status);
        ASSERT_EQ(status, 0) << out;
        const Days diary = diary_holidays(dir.path());
        const Days reference = reference_holidays(state);
        auto excused = [&](const std::string& day, bool reference_only) {
            for (const Exception& e : exceptions)
                if (in(e.states, state) && e.reference_only == reference_only && e.applies(day)) return true;
            return false;
        };
        for (const std::string& day : reference)
            if (!diary.count(day)) {
                EXPECT_TRUE(excused(day, true)) << "the diary lacks " << day;
            }
        for (const std::string& day : diary)
            if (!reference.count(day)) {
                EXPECT_TRUE(excused(day, false)) << "the diary has " << day;
            }
        EXPECT_GT(diary.size(), 9u * 110);
    }
}

// Bavaria's diary holds Bavaria's holidays and not Berlin's; a diary for
// no state holds them all, as before, and Fastnacht.
TEST(AdminInitLand, OneStatesHolidaysAndNotAnothers) {
    auto holidays_of = [](const std::string& words) {
        TempDir dir;
        int status = -1;
        run_command(std::string(VELMORA_ADMIN) + " init " + shell_quote(dir.path()) + words + " >/dev/null", &status);
        EXPECT_EQ(status, 0) << words;
        std::string out = run_command(std::string(VELMORA_ADMIN) + " agenda " + shell_quote(dir.path()) +
                                      " --from 2027-01-01 --days 365");
        std::set<std::string> names;
        std::istringstream in(out);
        for (std::string line; std::getline(in, line);)
            if (line.rfind("  Feiertag ", 0) == 0) names.insert(line.substr(line.find_first_not_of(' ', 11)));
        return names;
    };
    std::set<std::string> bavaria = holidays_of(" --land DE-BY");
    EXPECT_TRUE(bavaria.count("Fronleichnam"));
    EXPECT_TRUE(bavaria.count("Heilige Drei Könige"));
    EXPECT_FALSE(bavaria.count("Internationaler Frauentag"));
    EXPECT_FALSE(bavaria.count("Reformationstag"));
    EXPECT_FALSE(bavaria.count("Fastnacht"));
    std::set<std::string> berlin = holidays_of(" --land DE-BE");
    EXPECT_TRUE(berlin.count("Internationaler Frauentag"));
    EXPECT_FALSE(berlin.count("Fronleichnam"));
    std::set<std::string> all = holidays_of("");
    for (const char* name : {"Fastnacht", "Fronleichnam", "Reformationstag", "Buß- und Bettag", "Allerheiligen"})
        EXPECT_TRUE(all.count(name)) << name;
    EXPECT_FALSE(all.count("Weltkindertag"));
    EXPECT_EQ(all.size(), 18u);

    for (const char* wrong : {" --land DE-XX", " --land BY", " --land", " --land de-by"}) {
        TempDir dir;
        int status = -1;
        std::string out =
            run_command(std::string(VELMORA_ADMIN) + " init " + shell_quote(dir.path()) + wrong + " 2>&1", &status);
        EXPECT_EQ(status, 2) << wrong << ": " << out;
        EXPECT_NE(out.find("DE-BY"), std::string::npos) << out;
        EXPECT_EQ(files_in(dir.path()), std::vector<std::string>{}) << wrong;
    }
}

}  // namespace
