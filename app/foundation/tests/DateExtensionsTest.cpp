// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/DateExtensions.h"

#include "app/platform/Clock.h"

#include <QLocale>
#include <QTimeZone>

#include <gtest/gtest.h>

#include <limits>

namespace {

using namespace foundation;

// Checks day counts, calendar fields, date arithmetic, timestamps and date patterns on fixed local
// times. Tests that ask about the present first set the application's clock with SetNow, and tests
// whose result hangs on week rules or the am/pm text set the default locale. Both are state of the
// whole process, so the fixture puts them back after each test. Local takes noon when no time is
// given, which keeps a plain date away from the day's borders.
QDateTime Local(int y, int mo, int d, int h = 12, int mi = 0, int s = 0)
{
    return QDateTime(QDate(y, mo, d), QTime(h, mi, s));
}

class DateExtensionsTest : public ::testing::Test {
protected:
    // The time is captured by value, so the clock stands still at it until TearDown passes an
    // empty function.
    void SetNow(const QDateTime& now) { platform::SetClockForTesting([now] { return now; }); }
    void TearDown() override
    {
        platform::SetClockForTesting({});
        QLocale::setDefault(m_locale);
    }

private:
    // It is read as the fixture is built, before the test body can change the default.
    const QLocale m_locale; // the process's, put back after a test that sets its own
};

TEST_F(DateExtensionsTest, DayIntervalsCountCalendarDays)
{
    // Two minutes apart, but on two calendar days: the count must be 1, where elapsed time cut to
    // whole days would give 0.
    const QDateTime justAfter = Local(2024, 3, 2, 0, 1);
    const QDateTime justBefore = Local(2024, 3, 1, 23, 59);
    EXPECT_EQ(DaysIntervalFromDate(justAfter, justBefore), 1);
    EXPECT_EQ(DaysIntervalFromDate(justBefore, justAfter), -1);
    EXPECT_EQ(DaysIntervalFromDate(Local(2025, 1, 1), Local(2024, 1, 1)), 366);
    // Without a second date the result is the largest qint64, which no caller can take for "the
    // same day".
    EXPECT_EQ(DaysIntervalFromDate(justAfter, std::nullopt), std::numeric_limits<qint64>::max());

    // On the last day of a year, tomorrow falls into another month and year, so a comparison of
    // day numbers alone would fail here.
    SetNow(Local(2024, 12, 31, 8));
    EXPECT_TRUE(qvui_isToday(Local(2024, 12, 31, 23, 59)));
    EXPECT_TRUE(qvui_isYesterDay(Local(2024, 12, 30, 0, 0)));
    EXPECT_TRUE(qvui_isTomorrow(Local(2025, 1, 1, 0, 0)));
    EXPECT_FALSE(qvui_isToday(Local(2025, 1, 1)));
    EXPECT_TRUE(qvui_isThisMonth(Local(2024, 12, 1)));
    EXPECT_FALSE(qvui_isThisYear(Local(2025, 1, 1)));
}

TEST_F(DateExtensionsTest, FieldsAndWeeks)
{
    const QDateTime date = Local(2024, 12, 30, 9, 8, 7); // a Monday
    const DateComponents c = Components(date);
    EXPECT_EQ(c.year, 2024);
    EXPECT_EQ(c.month, 12);
    EXPECT_EQ(c.day, 30);
    EXPECT_EQ(c.hour, 9);
    EXPECT_EQ(c.minute, 8);
    EXPECT_EQ(c.second, 7);
    EXPECT_EQ(c.weekday, 2); // Sunday is 1
    EXPECT_EQ(qvui_weekday(Local(2024, 12, 29)), 1);
    // Weeks of the month by the locale's first day and its least days in a first week:
    // a first week too short for the locale is week 0.
    struct Week {
        // In de_DE a week starts on Monday and the first one needs four days. December 2024 starts
        // on a Sunday, so the 1st is week 0, the 2nd opens week 1 and the 30th opens week 5.
        const char* locale;
        QDate date;
        qint64 week;
    } weeks[] = {
        {"de_DE", QDate(2024, 12, 1), 0}, // a Sunday alone before the first Monday
        {"de_DE", QDate(2024, 12, 2), 1},
        {"de_DE", QDate(2024, 12, 31), 5},
        {"de_DE", QDate(2025, 1, 1), 1}, // Wednesday to Sunday: four days and more
        {"fr_FR", QDate(2023, 10, 1), 0},
        {"en_US", QDate(2024, 12, 1), 1}, // the week starts on Sunday
        {"en_US", QDate(2024, 12, 31), 5},
        {"zh_CN", QDate(2024, 12, 1), 1},
    };
    for (const Week& w : weeks) {
        // The function takes its week rules from the default locale, so this has to come before
        // the call.
        QLocale::setDefault(QLocale(QString::fromLatin1(w.locale)));
        EXPECT_EQ(qvui_weekOfMonth(QDateTime(w.date, QTime(12, 0))), w.week)
            << w.locale << " " << w.date.toString(Qt::ISODate).toStdString();
    }
    // The checks below must not run under the last row's locale.
    QLocale::setDefault(QLocale::c());

    SetNow(Local(2024, 12, 30));
    EXPECT_TRUE(qvui_isThisWeek(Local(2024, 12, 31)));
    EXPECT_FALSE(qvui_isThisWeek(Local(2025, 1, 1))); // a week across two months counts twice
    EXPECT_FALSE(qvui_isThisWeek(Local(2024, 12, 2)));

    // The years cover both century rules: 1900 divides by 100 but not by 400, 2000 by both.
    struct Leap {
        int year;
        bool leap;
    } years[] = {{2000, true}, {1900, false}, {2024, true}, {2023, false}};
    for (const Leap& l : years)
        EXPECT_EQ(qvui_isLeapYear(Local(l.year, 6, 1)), l.leap) << l.year;
}

TEST_F(DateExtensionsTest, ArithmeticCarriesIntoLargerUnits)
{
    // Half an hour before the end of a month, so that small additions carry through hour, day and
    // month: 45 minutes later it is 00:15 on 1 February.
    const QDateTime date = Local(2024, 1, 31, 23, 30);
    EXPECT_EQ(qvui_dateByAddMinutes(date, 45), Local(2024, 2, 1, 0, 15));
    EXPECT_EQ(qvui_dateByAddHour(date, 25), Local(2024, 2, 2, 0, 30));
    EXPECT_EQ(qvui_dateByAddDay(date, 30), Local(2024, 3, 1, 23, 30));
    // A day the target month lacks becomes that month's last day: 31 January plus one month is 29
    // February in a leap year.
    EXPECT_EQ(qvui_dateByAddMonth(date, 1), Local(2024, 2, 29, 23, 30));
    EXPECT_EQ(qvui_dateByAddYear(Local(2024, 2, 29), 1), Local(2025, 2, 28));
    EXPECT_EQ(qvui_dateByAddSecond(date, -1), Local(2024, 1, 31, 23, 29, 59));
}

TEST_F(DateExtensionsTest, TimestampsAreWholeNumbers)
{
    const QDateTime epochPlus = QDateTime::fromMSecsSinceEpoch(1500, Qt::UTC);
    EXPECT_EQ(qvui_timestampForMilliSecondsSince1970(epochPlus), "1500");
    EXPECT_EQ(qvui_timestampForSecondsSince1970(epochPlus), "2"); // 1.5 rounds to even
    SetNow(QDateTime::fromMSecsSinceEpoch(1735516800000, Qt::UTC));
    // Without an argument the functions take the application's clock, which the line above has
    // set.
    EXPECT_EQ(qvui_timestampForSecondsSince1970(), "1735516800");
    EXPECT_EQ(qvui_timestampForMilliSecondsSince1970(), "1735516800000");
}

TEST_F(DateExtensionsTest, PatternsFormatAndParse)
{
    QLocale::setDefault(QLocale::c()); // the am/pm text
    const QDateTime date = Local(2024, 12, 30, 14, 5, 9);
    // Text between single quotes is copied as it stands and letters outside are fields, as "HH 'h'
    // h" shows with both kinds of h.
    struct Case {
        const char* pattern;
        const char* text;
    } cases[] = {
        {"yyyyMMdd", "20241230"},
        {"YYYYMMdd", "20241230"}, // the calendar year, not the week-based 2025
        {"yyyy-MM-dd HH:mm:ss", "2024-12-30 14:05:09"},
        {"yyyy'年'M'月'd'日'", "2024年12月30日"},
        {"yyyy/MM/dd 'at' HH", "2024/12/30 at 14"},
        {"yy.M.d", "24.12.30"},
        // "h" is the 12-hour clock's hour, with an am/pm field or without one.
        {"hh:mm", "02:05"},
        {"h:mm a", "2:05 PM"},
        {"HH 'h' h", "14 h 2"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(qvui_stringWithFormatter(date, c.pattern), QString(c.text)) << c.pattern;
    // The 12-hour clock has no hour 0: both 00:05 and 12:05 are written as 12:05.
    EXPECT_EQ(qvui_stringWithFormatter(Local(2024, 12, 30, 0, 5), "hh:mm"), QString("12:05"));
    EXPECT_EQ(qvui_stringWithFormatter(Local(2024, 12, 30, 12, 5), "h:mm"), QString("12:05"));
    EXPECT_EQ(qvui_dateFromString("2024-12-30 14:05:09", "yyyy-MM-dd HH:mm:ss"), date);
    // Without an am/pm field the hour is read as morning, so 12:05 becomes 00:05. A time after
    // noon written with "hh" therefore does not come back as it was.
    EXPECT_EQ(qvui_dateFromString("2024-12-30 12:05", "yyyy-MM-dd hh:mm"), Local(2024, 12, 30, 0, 5));
    EXPECT_EQ(qvui_dateFromString("2024-12-30 02:05", "yyyy-MM-dd hh:mm"), Local(2024, 12, 30, 2, 5));
    // There is no month 13, and such a date is refused rather than carried into the next year.
    EXPECT_FALSE(qvui_dateFromString("2024-13-30", "yyyy-MM-dd"));
    EXPECT_FALSE(qvui_dateFromString("yesterday", "yyyy-MM-dd"));
}

} // namespace
