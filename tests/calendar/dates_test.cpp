#include <gtest/gtest.h>

#include <chrono>

#include "state/calendar_state.h"
#include "calendar/dates.h"
#include "state/selection.h"
#include "support/calendar_facts.h"
#include "views/calendar_fixture.h"

namespace {

using namespace std::chrono;

TEST(Dates, EveryDateFrom1700To2199AgreesWithTheCalendarLibrary) {
    for (int y = 1700; y <= 2199; ++y) {
        for (int m = 1; m <= 12; ++m) {
            year_month_day_last last{year{y} / month{static_cast<unsigned>(m)} / std::chrono::last};
            int length = static_cast<int>(static_cast<unsigned>(last.day()));
            ASSERT_EQ(days_in_month(m, y), length) << m << "/" << y;
            for (int d = 1; d <= length; ++d) {
                sys_days date = year{y} / month{static_cast<unsigned>(m)} / day{static_cast<unsigned>(d)};
                ASSERT_EQ(is_valid_date(d, m, y), 1);
                ASSERT_EQ(day_of_week(d, m, y), static_cast<int>(weekday{date}.iso_encoding()))
                    << d << "." << m << "." << y;
                sys_days jan1 = year{y} / January / 1;
                ASSERT_EQ(day_of_year(d, m, y), (date - jan1).count() + 1) << d << "." << m << "." << y;
                ASSERT_EQ(week_number(d, m, y), iso_week(d, m, y)) << d << "." << m << "." << y;
            }
            ASSERT_EQ(is_valid_date(length + 1, m, y), 0);
        }
    }
}

TEST(Dates, WeekNumbersAtTheTurnOfTheYear) {
    struct Case {
        int d, m, y, week;
    } cases[] = {{1, 1, 2000, 52}, {31, 12, 1996, 1}, {31, 12, 2004, 53}, {29, 12, 2008, 1},
                 {3, 1, 2010, 53}, {1, 1, 1700, 53}, {31, 12, 2199, 1}};
    for (const Case& c : cases) {
        is_valid_date(c.d, c.m, c.y);
        EXPECT_EQ(week_number(c.d, c.m, c.y), c.week) << c.d << "." << c.m << "." << c.y;
    }
}

TEST(Dates, ValidityOfTheRangeAndOfLeapDays) {
    EXPECT_EQ(is_valid_date(29, 2, 1700), 0);
    EXPECT_EQ(is_valid_date(29, 2, 1800), 0);
    EXPECT_EQ(is_valid_date(29, 2, 1900), 0);
    EXPECT_EQ(is_valid_date(29, 2, 2100), 0);
    EXPECT_EQ(is_valid_date(29, 2, 1996), 1);
    EXPECT_EQ(is_valid_date(29, 2, 2000), 1);
    EXPECT_EQ(is_valid_date(31, 12, 2199), 1);
    EXPECT_EQ(is_valid_date(1, 1, 2200), 0);
    // One year's answer leaves nothing behind for the next question.
    EXPECT_EQ(is_valid_date(29, 2, 2000), 1);
    EXPECT_EQ(is_valid_date(29, 2, 2200), 0);
    EXPECT_EQ(is_valid_date(29, 2, 2001), 0);
    EXPECT_EQ(is_valid_date(29, 2, 2004), 1);
    EXPECT_EQ(is_valid_date(1, 0, 2000), 0);
    EXPECT_EQ(is_valid_date(1, 13, 2000), 0);
    EXPECT_EQ(is_valid_date(0, 1, 2000), 0);
    EXPECT_EQ(day_of_year(31, 12, 2000), 366);
    EXPECT_EQ(day_of_year(31, 12, 1900), 365);
    EXPECT_EQ(days_in_month(2, 2000), 29);
    EXPECT_EQ(days_in_month(2, 1900), 28);
    EXPECT_EQ(days_in_month(2, 2100), 28);
    EXPECT_EQ(days_in_month(12, 2199), 31);
}

TEST(Dates, SelectDateLowersTheDayOrRefuses) {
    struct Case {
        int d, m, y;
        int ok, sd, sm, sy;
    } cases[] = {
        {31, 2, 2000, 1, 29, 2, 2000}, {31, 2, 1900, 1, 28, 2, 1900}, {31, 4, 1996, 1, 30, 4, 1996},
        {32, 1, 2000, 0, 7, 4, 1996},  {0, 1, 2000, 0, 7, 4, 1996},   {1, 13, 2000, 0, 7, 4, 1996},
        {1, 1, 1699, 0, 7, 4, 1996},   {1, 1, 2200, 0, 7, 4, 1996},
    };
    for (const Case& c : cases) {
        select_day(7, 4, 1996);
        EXPECT_EQ(select_date(c.d, c.m, c.y), c.ok) << c.d << "." << c.m << "." << c.y;
        EXPECT_EQ(cal.sel_day, c.sd);
        EXPECT_EQ(cal.sel_month, c.sm);
        EXPECT_EQ(cal.sel_year, c.sy);
    }
}

}  // namespace
