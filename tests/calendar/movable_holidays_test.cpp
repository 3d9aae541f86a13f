#include <gtest/gtest.h>

#include <chrono>

#include "state/calendar_state.h"
#include "calendar/dates.h"
#include "calendar/movable_holidays.h"
#include "entries/holiday_dates.h"
#include "entries/entry_table.h"
#include "support/calendar_facts.h"
#include "views/calendar_fixture.h"

namespace {

using namespace std::chrono;

struct DayMonth {
    int day, month;
    bool operator==(const DayMonth&) const = default;
};

DayMonth day_month(sys_days d) {
    year_month_day ymd{d};
    return {static_cast<int>(static_cast<unsigned>(ymd.day())), static_cast<int>(static_cast<unsigned>(ymd.month()))};
}

class MovableHolidays : public ::testing::Test {
protected:
    void SetUp() override { clear_entries(); }
    void TearDown() override { clear_entries(); }

    Entry* add(int code, int8_t type = TYPE_HOLIDAY, uint8_t active = 1, int day = 1, int month = 1) {
        Entry e{};
        e.type = type;
        e.active = active;
        e.flags = static_cast<uint8_t>(code);
        e.year = 1700;
        e.day = static_cast<uint8_t>(day);
        e.month = static_cast<uint8_t>(month);
        return add_entry(e);
    }
    void run(int y) {
        select_day(1, 1, y);
        compute_movable_holidays();
    }
};

TEST_F(MovableHolidays, EveryRuleAgreesWithAnIndependentComputationFrom1700To2199) {
    const int offsets[9] = {0, -47, -2, 0, 1, 39, 49, 50, 60};
    Entry* coded[10] = {};
    for (int code = 1; code <= 9; ++code) coded[code] = add(code);
    for (int y = 1700; y <= 2199; ++y) {
        run(y);
        sys_days easter = easter_sunday(y);
        for (int code = 1; code <= 8; ++code)
            ASSERT_EQ((DayMonth{coded[code]->day, coded[code]->month}), day_month(easter + days{offsets[code]}))
                << "code " << code << " in " << y;
        ASSERT_EQ((DayMonth{coded[9]->day, coded[9]->month}), day_month(repentance_day(y))) << y;
        ASSERT_EQ(is_valid_date(29, 2, y), year{y}.is_leap() ? 1 : 0) << y;
        for (int code = 1; code <= 9; ++code) ASSERT_EQ(coded[code]->year, 1700);
    }
}

TEST_F(MovableHolidays, KnownYears) {
    struct Case {
        int year;
        DayMonth dates[9];  // codes 1..9
    };
    const Case cases[] = {
        {1996, {{20, 2}, {5, 4}, {7, 4}, {8, 4}, {16, 5}, {26, 5}, {27, 5}, {6, 6}, {20, 11}}},
        {2000, {{7, 3}, {21, 4}, {23, 4}, {24, 4}, {1, 6}, {11, 6}, {12, 6}, {22, 6}, {22, 11}}},
    };
    Entry* coded[10] = {};
    for (int code = 1; code <= 9; ++code) coded[code] = add(code);
    for (const Case& c : cases) {
        run(c.year);
        for (int code = 1; code <= 9; ++code)
            EXPECT_EQ((DayMonth{coded[code]->day, coded[code]->month}), c.dates[code - 1])
                << "code " << code << " in " << c.year;
    }

    // Easter Sunday, and a rule that shows the extreme dates.
    struct Single {
        int year, code;
        DayMonth date;
    };
    const Single singles[] = {
        {2019, 3, {21, 4}}, {2019, 9, {20, 11}}, {1700, 3, {11, 4}}, {1700, 9, {17, 11}},
        {1981, 3, {19, 4}}, {2076, 3, {19, 4}},  {1954, 3, {18, 4}}, {2049, 3, {18, 4}},
        {1818, 3, {22, 3}}, {1818, 1, {3, 2}},   {1943, 3, {25, 4}}, {2038, 3, {25, 4}},
        {1943, 8, {24, 6}}, {2038, 8, {24, 6}},
    };
    for (const Single& s : singles) {
        run(s.year);
        EXPECT_EQ((DayMonth{coded[s.code]->day, coded[s.code]->month}), s.date) << "code " << s.code << " in "
                                                                                 << s.year;
    }
}

TEST_F(MovableHolidays, OtherCodesKeepTheirDatesWhileDeletedAndMovedEntriesFollowTheRule) {
    Entry* fixed = add(0, TYPE_HOLIDAY, 1, 3, 10);
    Entry* no_rule = add(12, TYPE_HOLIDAY, 1, 6, 1);
    Entry* deleted = add(3, TYPE_HOLIDAY, 0);
    Entry* moved = add(3, TYPE_MOVED);
    Entry* note = add(3, TYPE_NOTE);
    Entry* j_marked = add(4, TYPE_HOLIDAY);
    j_marked->flags |= J_MARK;
    cal.modified = 0;
    run(1996);
    EXPECT_EQ(cal.modified, 0);
    EXPECT_EQ((DayMonth{fixed->day, fixed->month}), (DayMonth{3, 10}));
    EXPECT_EQ((DayMonth{no_rule->day, no_rule->month}), (DayMonth{6, 1}));
    EXPECT_EQ((DayMonth{deleted->day, deleted->month}), (DayMonth{7, 4}));
    EXPECT_EQ((DayMonth{moved->day, moved->month}), (DayMonth{7, 4}));
    EXPECT_EQ((DayMonth{note->day, note->month}), (DayMonth{7, 4}));
    EXPECT_EQ((DayMonth{j_marked->day, j_marked->month}), (DayMonth{8, 4}));
    // The table stays in its order: the run does not sort.
    EXPECT_EQ(table[0], fixed);
    EXPECT_EQ(table[5], j_marked);
    EXPECT_EQ(cal.sel_year, 1996);
}

}  // namespace
