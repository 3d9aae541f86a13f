#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "state/calendar_state.h"
#include "calendar/dates.h"
#include "entries/entry_table.h"
#include "platform/console.h"
#include "platform/cp437.h"
#include "views/calendar_fixture.h"
#include "views/month_panel.h"

namespace {

// April 1996 begins on a Monday: day d stands in cell (d-1) % 7 of week row
// (d-1) / 7, whose first column is 6 * ((d-1) % 7) + 1, on screen row
// 5 + 2 * ((d-1) / 7).
int april_col(int d) { return 6 * ((d - 1) % 7) + 1; }
int april_row(int d) { return 5 + 2 * ((d - 1) / 7); }

std::vector<DbfRecord> april_entries() {
    std::vector<DbfRecord> r = {
        rec('F', 1996, 4, 5, "Karfreitag"),
        rec('F', 1980, 4, 8, "Ostermontag"),  // a holiday of another year shows every year
        rec('F', 1996, 4, 12, "Testtag"),
        rec('G', 1950, 4, 5, "Anna"),
        rec('G', 1990, 4, 17, "Bert"),
        rec('N', 1996, 4, 10, "Zahnarzt"),
        rec('N', 1996, 4, 10, "Friseur"),
        rec('N', 1996, 4, 16, "Kino"),
        rec('N', 1995, 4, 11, "Letztes Jahr"),
    };
    for (int i = 0; i < 5; ++i) r.push_back(rec('N', 1996, 4, 24, "Viel " + std::to_string(i)));
    r.push_back(deleted(rec('N', 1996, 4, 25, "Geloescht")));
    r.push_back(rec('L', 1996, 3, 25, "bis 03.04 Reise"));
    r.push_back(rec('L', 1996, 4, 15, "bis 19.04 Urlaub"));
    r.push_back(rec('L', 1996, 4, 20, "bis 22.04 Kur"));
    r.push_back(rec('L', 1996, 4, 28, "bis 05.05 Messe"));
    r.push_back(rec('A', 1996, 4, 26, "Steuer"));
    return r;
}

class AprilPanel : public ::testing::Test {
protected:
    void SetUp() override {
        run.records = april_entries();
        // Away from today, so the today box stands free of the cursor.
        s = run.after("key right");
    }
    uint8_t slot(int sl) const { return run.settings.slot[sl]; }
    void expect_cells(int col, int row, const std::string& cp437, int sl) const {
        EXPECT_EQ(s.cp437(col, row, static_cast<int>(cp437.size())), cp437) << "at " << col << "," << row;
        for (std::size_t i = 0; i < cp437.size(); ++i)
            EXPECT_EQ(s.attr_at(col + static_cast<int>(i), row), slot(sl))
                << "colour at " << col + static_cast<int>(i) << "," << row;
    }
    CalendarRun run;
    SimScreen s;
};

TEST_F(AprilPanel, TitleArrowsAndWeekdayHeader) {
    expect_cells(1, 2, "  \xC6\xC4   ", SLOT_MONTH);
    expect_cells(8, 2, "April   \xC4\xC7", SLOT_MONTH);
    expect_cells(30, 2, " \xC6\xC4 1996 \xC4\xC7  ", SLOT_MONTH);
    expect_cells(1, 3, " ", SLOT_MONTH);
    expect_cells(2, 3, " Mo    Di    Mi    Do    Fr  ", SLOT_WEEKDAY);
    expect_cells(31, 3, "  Sa    So ", SLOT_WEEKEND);
    expect_cells(42, 3, " ", SLOT_MONTH);
    expect_cells(43, 3, " KW ", SLOT_WEEKNO);
}

TEST_F(AprilPanel, DayNumbersAndWeekNumbers) {
    // Plain days in the weekday or weekend colour.
    for (int d : {4, 9, 11, 18, 23, 25, 26, 30}) {
        char num[3];
        std::snprintf(num, sizeof num, "%2d", d);
        expect_cells(april_col(d) + 2, april_row(d), num, SLOT_WEEKDAY);
    }
    for (int d : {6, 13, 14, 27}) {
        char num[3];
        std::snprintf(num, sizeof num, "%2d", d);
        expect_cells(april_col(d) + 2, april_row(d), num, SLOT_WEEKEND);
    }
    // Week numbers on every Sunday and on the last day (a Tuesday).
    expect_cells(44, 5, "14", SLOT_WEEKNO);
    expect_cells(44, 7, "15", SLOT_WEEKNO);
    expect_cells(44, 9, "16", SLOT_WEEKNO);
    expect_cells(44, 11, "17", SLOT_WEEKNO);
    expect_cells(44, 13, "18", SLOT_WEEKNO);
    expect_cells(43, 14, "    ", SLOT_WEEKNO);
    // Five week rows: the panel ends on row 14; row 15 separates.
    expect_cells(1, 14, std::string(42, ' '), SLOT_MONTH);
    expect_cells(1, 15, std::string(46, ' '), SLOT_SCREEN);
}

TEST_F(AprilPanel, TodayBoxAroundTheSeventh) {
    int x = april_col(7);
    expect_cells(x, 4, std::string("┌────┐"_cp), SLOT_TODAY);
    expect_cells(x, 5, "\xB3", SLOT_TODAY);
    expect_cells(x + 5, 5, "\xB3", SLOT_TODAY);
    expect_cells(x + 2, 5, " 7", SLOT_WEEKEND);
    expect_cells(x, 6, "\xC0\xC4\xC4\xC4\xC4\xD9", SLOT_TODAY);
}

TEST_F(AprilPanel, HolidaysBirthdaysAndNotes) {
    // Holiday numbers recoloured, one digit in cell column 4, two from column 3.
    expect_cells(april_col(5) + 3, april_row(5), "5", SLOT_HOLIDAY);
    expect_cells(april_col(8) + 3, april_row(8), "8", SLOT_HOLIDAY);
    expect_cells(april_col(12) + 2, april_row(12), "12", SLOT_HOLIDAY);
    // The birthday sign directly left of the first digit.
    expect_cells(april_col(5) + 2, april_row(5), "\xF8", SLOT_BIRTHDAY);
    expect_cells(april_col(17) + 1, april_row(17), "\xF8", SLOT_BIRTHDAY);
    // Note counts in cell column 5: two notes, five capped at four.
    expect_cells(april_col(10) + 4, april_row(10), "\xE3", SLOT_NOTE);
    expect_cells(april_col(24) + 4, april_row(24), "\xE5", SLOT_NOTE);
    // A note of another year, a deleted note and a task leave no mark.
    expect_cells(april_col(11) + 4, april_row(11), " ", SLOT_MONTH);
    expect_cells(april_col(25) + 4, april_row(25), " ", SLOT_MONTH);
    expect_cells(april_col(26) + 4, april_row(26), " ", SLOT_MONTH);
}

TEST_F(AprilPanel, LongTermLinesWithOpenAndClosedEnds) {
    // 25 March .. 3 April: open at the start of April, so day 1 (a Monday)
    // has a left part beginning with the Monday glyph.
    expect_cells(april_col(1), 5, "\xC8\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(1) + 4, 5, "\xC4\xC4", SLOT_LONGTERM);
    expect_cells(april_col(3), 5, "\xC4\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(3) + 4, 5, "  ", SLOT_MONTH);
    // 15 .. 19 April: closed at both ends.
    expect_cells(april_col(15), 9, "  ", SLOT_MONTH);
    expect_cells(april_col(15) + 4, 9, "\xC4\xC4", SLOT_LONGTERM);
    expect_cells(april_col(18), 9, "\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(19), 9, "\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(19) + 4, 9, "  ", SLOT_MONTH);
    // The note of the 16th replaces the first cell of the right part, the
    // birthday sign of the 17th the last cell of the left part.
    expect_cells(april_col(16) + 4, 9, "\xE2", SLOT_NOTE);
    expect_cells(april_col(16) + 5, 9, "\xC4", SLOT_LONGTERM);
    expect_cells(april_col(17), 9, "\xC4", SLOT_LONGTERM);
    // 20 .. 22 April: the Sunday's right part ends in a hyphen, the Monday's
    // left part begins with the Monday glyph.
    expect_cells(april_col(20), 9, "  ", SLOT_MONTH);
    expect_cells(april_col(20) + 4, 9, "\xC4\xC4", SLOT_LONGTERM);
    expect_cells(april_col(21), 9, "\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(21) + 4, 9, "\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(22), 11, "\xC8-", SLOT_LONGTERM);
    expect_cells(april_col(22) + 4, 11, "  ", SLOT_MONTH);
    // 28 April .. 5 May: open at the end of April.
    expect_cells(april_col(28), 11, "  ", SLOT_MONTH);
    expect_cells(april_col(28) + 4, 11, "\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(29), 13, "\xC8-", SLOT_LONGTERM);
    expect_cells(april_col(30), 13, "\xC4-", SLOT_LONGTERM);
    expect_cells(april_col(30) + 4, 13, "\xC4\xC4", SLOT_LONGTERM);
}

TEST_F(AprilPanel, MayFollowsBelowWithoutItsYear) {
    // Title row 16, header 17, week rows 19, 21, 23; 1 May 1996 is a Wednesday.
    EXPECT_EQ(trimmed(s, 16, 1, 42), "Mai");
    EXPECT_EQ(s.text(16, 9, 3), "Mai");
    expect_cells(30, 16, std::string(12, ' '), SLOT_MONTH);
    expect_cells(2, 17, " Mo    Di    Mi    Do    Fr  ", SLOT_WEEKDAY);
    expect_cells(43, 17, " KW ", SLOT_WEEKNO);
    expect_cells(16, 19, "1", SLOT_WEEKDAY);
    expect_cells(9, 21, " 7", SLOT_WEEKDAY);
    expect_cells(33, 21, "11", SLOT_WEEKEND);
    expect_cells(44, 19, "18", SLOT_WEEKNO);
    expect_cells(3, 23, "13", SLOT_WEEKDAY);
    expect_cells(39, 23, "19", SLOT_WEEKEND);
    expect_cells(44, 23, "20", SLOT_WEEKNO);
    expect_cells(1, 24, std::string(42, ' '), SLOT_MONTH);
    // The range from 28 April goes on: open start on the 1st, closed on the 5th.
    expect_cells(13, 19, "\xC4\xC4-", SLOT_LONGTERM);
    expect_cells(37, 19, "\xC4\xC4-", SLOT_LONGTERM);
    expect_cells(41, 19, "  ", SLOT_MONTH);
}

TEST(MonthPanel, WithoutTheOptionsNoFollowingMonthAndNoWeekNumbers) {
    CalendarRun run;
    run.settings.opt_one_and_half_months = 0;
    run.settings.opt_week_numbers = 0;
    SimScreen s = run.after("");
    for (int row = 15; row <= 24; ++row) EXPECT_EQ(trimmed(s, row, 1, 46), "") << row;
    EXPECT_EQ(s.attr_at(5, 16), run.settings.slot[SLOT_SCREEN]);
    EXPECT_EQ(s.text(3, 44, 2), "  ");
    EXPECT_EQ(s.attr_at(44, 3), run.settings.slot[SLOT_SCREEN]);
    EXPECT_EQ(s.text(5, 44, 2), "  ");
}

TEST(MonthPanel, PanelBottomFollowsTheNumberOfWeekRows) {
    struct Case {
        int month, year, bottom;
    } cases[] = {
        {2, 1999, 12},   // 28 days from a Monday
        {4, 1996, 14},
        {3, 1997, 16},   // 31 days from a Saturday
        {6, 1997, 16},   // 30 days from a Sunday
        {12, 1996, 16},  // 31 days from a Sunday
        {2, 1996, 14},   // 29 days from a Thursday
    };
    for (const Case& c : cases) {
        reset_program_state();
        select_day(1, c.month, c.year);
        cal.show_next_month = 1;
        show_month_panel();
        EXPECT_EQ(cal.month_panel_bottom, c.bottom) << c.month << "/" << c.year;
        EXPECT_EQ(cal.sel_month, c.month);
        EXPECT_EQ(cal.sel_year, c.year);
        // The following month's title stands two rows below.
        SimScreen s = console_screen();
        int next = c.month % 12 + 1;
        EXPECT_NE(s.text(c.bottom + 2, 1, 42).find(cp437_to_utf8(month_names[next])), std::string::npos);
    }
}

TEST(MonthPanel, FollowingMonthShowsAsManyWeekRowsAsFit) {
    // Six rows in March 1997: April shows its rows 21 and 23 only.
    reset_program_state();
    select_day(1, 3, 1997);
    cal.show_next_month = 1;
    draw_month_panel();
    SimScreen s = console_screen();
    EXPECT_EQ(s.text(18, 1, 14), "       April  ");
    EXPECT_EQ(s.text(21, 9, 2), " 1");  // 1 April 1997 is a Tuesday
    EXPECT_EQ(s.text(23, 9, 2), " 8");
    EXPECT_EQ(trimmed(s, 24, 1, 42), "");
    // Four rows in February 1999: March shows rows 17 .. 23.
    reset_program_state();
    select_day(1, 2, 1999);
    cal.show_next_month = 1;
    draw_month_panel();
    s = console_screen();
    EXPECT_EQ(s.text(14, 8, 4), "März");
    EXPECT_EQ(s.text(17, 3, 2), " 1");  // 1 March 1999 is a Monday
    EXPECT_EQ(s.text(23, 3, 2), "22");
}

TEST(MonthPanel, DecemberShowsJanuaryWithItsYearButNotBeyond2199) {
    reset_program_state();
    select_day(1, 12, 1998);
    cal.show_next_month = 1;
    show_month_panel();
    SimScreen s = console_screen();
    int b = cal.month_panel_bottom;
    EXPECT_EQ(s.text(b + 2, 7, 6), "Januar");
    EXPECT_EQ(s.text(b + 2, 34, 4), "1999");

    reset_program_state();
    select_day(1, 12, 2199);
    cal.show_next_month = 1;
    show_month_panel();
    s = console_screen();
    b = cal.month_panel_bottom;
    for (int row = b + 2; row <= 24; ++row) {
        EXPECT_EQ(trimmed(s, row, 1, 42), "") << row;
        EXPECT_EQ(s.attr_at(20, row), settings.slot[SLOT_MONTH]);
    }
    EXPECT_EQ(cal.sel_month, 12);
    EXPECT_EQ(cal.sel_year, 2199);
}

TEST(MonthPanel, ShorterMonthClearsWhatATallerOneLeftBelow) {
    reset_program_state();
    select_day(1, 3, 1997);  // six rows, down to row 16
    draw_month_panel();
    cal.sel_month = 2;
    cal.sel_year = 1999;  // four rows, down to row 12
    draw_month_panel();
    SimScreen s = console_screen();
    for (int row = 13; row <= 16; ++row) {
        EXPECT_EQ(trimmed(s, row, 1, 46), "") << row;
        EXPECT_EQ(s.attr_at(1, row), settings.slot[SLOT_SCREEN]) << row;
    }
}

TEST(MonthPanel, LeapDayBirthdayOnlyInLeapYears) {
    for (int year : {1996, 1997, 2000, 2100}) {
        reset_program_state();
        add_entry(make_entry(TYPE_BIRTHDAY, 1960, 2, 29, "Schalt"));
        select_day(1, 2, year);
        draw_month_panel();
        SimScreen s = console_screen();
        int i = day_of_week(1, 2, year) + 29 - 2;
        int col = 6 * (i % 7) + 2, row = 5 + 2 * (i / 7);
        bool leap = days_in_month(2, year) == 29;
        EXPECT_EQ(s.char_at(col, row), leap ? 0xF8 : ' ') << year;
    }
}

TEST(LongtermSpan, CoveredDaysOfEachMonth) {
    struct Case {
        int year, month, day;
        const char* text;
        int view_year, view_month;
        bool touches;
        int first, last;
        bool open_start, open_end;
    } cases[] = {
        // One-year ranges.
        {1996, 4, 15, "bis 19.04 Urlaub", 1996, 4, true, 15, 19, false, false},
        {1996, 4, 15, "bis 19.04 Urlaub", 1996, 3, false, 0, 0, false, false},
        {1996, 4, 15, "bis 19.04 Urlaub", 1996, 5, false, 0, 0, false, false},
        {1996, 4, 15, "bis 19.04 Urlaub", 1997, 4, false, 0, 0, false, false},
        {1996, 3, 25, "bis 3.4 x", 1996, 3, true, 25, 31, false, true},
        {1996, 3, 25, "bis 3.4 x", 1996, 4, true, 1, 3, true, false},
        {1996, 1, 10, "bis 10.03", 1996, 2, true, 1, 29, true, true},
        // Over the turn of the year.
        {1996, 12, 20, "bis 10.01 Winter", 1996, 12, true, 20, 31, false, true},
        {1996, 12, 20, "bis 10.01 Winter", 1997, 1, true, 1, 10, true, false},
        {1996, 12, 20, "bis 10.01 Winter", 1996, 1, false, 0, 0, false, false},
        {1996, 12, 20, "bis 10.01 Winter", 1997, 2, false, 0, 0, false, false},
        {1996, 12, 20, "bis 10.01 Winter", 1998, 1, false, 0, 0, false, false},
        {1995, 11, 1, "bis 28.02", 1995, 11, true, 1, 30, false, true},
        {1995, 11, 1, "bis 28.02", 1995, 12, true, 1, 31, true, true},
        {1995, 11, 1, "bis 28.02", 1996, 1, true, 1, 31, true, true},
        {1995, 11, 1, "bis 28.02", 1996, 2, true, 1, 28, true, false},
        {1995, 11, 1, "bis 28.02", 1996, 3, false, 0, 0, false, false},
        {1995, 11, 1, "bis 28.02", 1995, 10, false, 0, 0, false, false},
        // Texts that give no end month.
        {1996, 4, 1, "bis 150.9", 1996, 4, false, 0, 0, false, false},
        {1996, 4, 1, "bis 15.13", 1996, 4, false, 0, 0, false, false},
        {1996, 4, 1, "Urlaub", 1996, 4, false, 0, 0, false, false},
    };
    for (const Case& c : cases) {
        reset_program_state();
        add_entry(make_entry(TYPE_LONGTERM, c.year, c.month, c.day, c.text));
        select_day(1, c.view_month, c.view_year);
        LongtermSpan span{};
        std::string where = std::string(c.text) + " in " + std::to_string(c.view_month) + "/" +
                            std::to_string(c.view_year);
        ASSERT_EQ(longterm_span(0, c.view_month, c.view_year, span), c.touches) << where;
        if (!c.touches) continue;
        EXPECT_EQ(span.first_day, c.first) << where;
        EXPECT_EQ(span.last_day, c.last) << where;
        EXPECT_EQ(span.open_start, c.open_start) << where;
        EXPECT_EQ(span.open_end, c.open_end) << where;
    }
}

TEST(MonthPanel, YearCrossingRangeInDecemberAndJanuary) {
    reset_program_state();
    add_entry(make_entry(TYPE_LONGTERM, 1995, 12, 20, "bis 10.01 Winter"));
    select_day(1, 12, 1995);  // 1 December 1995 is a Friday
    draw_month_panel();
    SimScreen s = console_screen();
    // The 20th (a Wednesday, row 11) opens the line; the 31st (a Sunday, row 13)
    // leaves it open.
    EXPECT_EQ(s.cp437(13, 11, 6), "  20\xC4\xC4");
    EXPECT_EQ(s.cp437(37, 13, 6), "\xC4-31\xC4-");
    EXPECT_EQ(s.attr_at(41, 13), settings.slot[SLOT_LONGTERM]);

    cal.sel_month = 1;
    cal.sel_year = 1996;  // 1 January 1996 is a Monday
    draw_month_panel();
    s = console_screen();
    EXPECT_EQ(s.cp437(1, 5, 6), "\xC8\xC4-1\xC4\xC4");
    EXPECT_EQ(s.cp437(13, 7, 6), "\xC4-10  ");

    cal.sel_year = 1995;
    draw_month_panel();
    s = console_screen();
    for (int row = 5; row <= 15; row += 2)
        for (int col = 1; col <= 42; ++col) ASSERT_NE(s.char_at(col, row), 0xC4) << col << "," << row;
}

}  // namespace

namespace {

TEST(MonthPanel, DamagedEntriesFromTheFileDrawNothingOutsideTheirMonth) {
    reset_program_state();
    add_entry(make_entry(TYPE_LONGTERM, 1996, 4, 20, "bis 40.04 kaputt"));
    add_entry(make_entry(TYPE_LONGTERM, 1996, 4, 0, "bis 03.04 ohne Tag"));
    add_entry(make_entry(TYPE_NOTE, 1996, 4, 0, "Tag null"));
    add_entry(make_entry(TYPE_HOLIDAY, 1996, 0, 5, "Monat null"));
    select_day(1, 4, 1996);
    cal.show_next_month = 1;
    draw_month_panel();
    SimScreen s = console_screen();
    // The line runs from the 20th to the 30th and stops there.
    EXPECT_EQ(s.cp437(7, 13, 6), "\xC4-30\xC4\xC4");
    EXPECT_EQ(trimmed(s, 15, 1, 46), "");
    EXPECT_EQ(s.cp437(1, 4, 42), std::string(42, ' '));
    EXPECT_EQ(s.cp437(1, 3, 1), " ");
}

}  // namespace
