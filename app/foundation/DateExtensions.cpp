// SPDX-License-Identifier: GPL-3.0-or-later
#include "app/foundation/DateExtensions.h"

#include "app/platform/Clock.h"

#include <QLocale>

#include <cstdio>
#include <limits>

namespace foundation {
namespace {

// Whether the pattern has the field of that letter outside quoted text.
bool HasField(const QString& pattern, char letter)
{
    // A doubled quote inside quoted text flips this twice and so needs no case of its own: in "h
    // 'o''clock a'" the a still counts as quoted.
    bool quoted = false;
    for (const QChar c : pattern) {
        if (c == QLatin1Char('\''))
            quoted = !quoted;
        else if (!quoted && c == QLatin1Char(letter))
            return true;
    }
    return false;
}

// Date patterns to Qt's format: same letters for most fields; a week-based "Y"
// becomes the calendar year; literal letters are quoted. Qt reads "h" as the 24-hour
// clock unless an am/pm field follows, so without one the 12-hour value of `date`
// is written as quoted text (when there is no date, "h" stays for reading).
QString QtFormatOf(const QString& pattern, const std::optional<QTime>& time = std::nullopt)
{
    // Decided once for the whole pattern, because an "a" anywhere, even before the "h", makes Qt
    // use the 12-hour clock. Without a time, as when parsing, this stays false.
    const bool twelveHourText = time && !HasField(pattern, 'a');
    QString out;
    for (qsizetype i = 0; i < pattern.size();) {
        const QChar c = pattern[i];
        if (c == QLatin1Char('\'')) {
            // Quoted text (two quotes stand for one) is kept as it is.
            qsizetype j = i + 1;
            QString literal;
            for (; j < pattern.size(); ++j) {
                if (pattern[j] == QLatin1Char('\'')) {
                    if (j + 1 < pattern.size() && pattern[j + 1] == QLatin1Char('\'')) {
                        literal += QLatin1String("''");
                        ++j;
                        continue;
                    }
                    break;
                }
                literal += pattern[j];
            }
            // The closing quote is written even when the pattern lacks one; the literal then
            // reaches to the pattern's end and the outer loop stops.
            out += QLatin1Char('\'') + literal + QLatin1Char('\'');
            i = j + 1;
            continue;
        }
        // The number of repeats selects a field's width or form, so equal characters are taken as
        // one run.
        qsizetype run = 1;
        while (i + run < pattern.size() && pattern[i + run] == c)
            ++run;
        // A character outside Latin-1 becomes 0 here and lands in the default case, which works
        // with the original character.
        const char l = c.toLatin1();
        switch (l) {
        case 'y':
        case 'Y':
            out += run == 2 ? QStringLiteral("yy") : QStringLiteral("yyyy");
            break;
        case 'M':
            // Qt's longest month form is "MMMM", the full name, so longer runs are cut to it.
            out += QString(std::min<qsizetype>(run, 4), QLatin1Char('M'));
            break;
        case 'd':
            out += QString(std::min<qsizetype>(run, 2), QLatin1Char('d'));
            break;
        case 'E':
            out += run >= 4 ? QStringLiteral("dddd") : QStringLiteral("ddd");
            break;
        case 'h':
            if (twelveHourText) {
                // Both midnight and noon show as 12, the other hours as their remainder: 15
                // becomes 3, and "hh" pads it to "03".
                const int hour = time->hour() % 12 == 0 ? 12 : time->hour() % 12;
                out += QLatin1Char('\'') +
                       QString::number(hour).rightJustified(std::min<qsizetype>(run, 2), QLatin1Char('0')) +
                       QLatin1Char('\'');
            } else {
                out += QString(std::min<qsizetype>(run, 2), c);
            }
            break;
        case 'H':
        case 'm':
        case 's':
            out += QString(std::min<qsizetype>(run, 2), c);
            break;
        case 'S':
            // Any run of "S" becomes three-digit milliseconds, whatever its length.
            out += QStringLiteral("zzz");
            break;
        case 'a':
            out += QStringLiteral("AP");
            break;
        default:
            // Qt has format letters of its own, such as "t" for the time zone; the quotes keep a
            // letter not handled above from being read as one.
            if (c.isLetter())
                out += QLatin1Char('\'') + QString(run, c) + QLatin1Char('\'');
            else
                out += QString(run, c);
        }
        i += run;
    }
    return out;
}

// The least number of days a first week must hold, by the locale's territory
// (the common calendar data: 4 in most of Europe, 1 elsewhere).
int MinimalDaysInFirstWeek(const QLocale& locale)
{
    static const QStringList kFourDays = {
        QStringLiteral("AD"), QStringLiteral("AN"), QStringLiteral("AT"), QStringLiteral("AX"), QStringLiteral("BE"),
        QStringLiteral("BG"), QStringLiteral("CH"), QStringLiteral("CZ"), QStringLiteral("DE"), QStringLiteral("DK"),
        QStringLiteral("EE"), QStringLiteral("ES"), QStringLiteral("FI"), QStringLiteral("FJ"), QStringLiteral("FO"),
        QStringLiteral("FR"), QStringLiteral("GB"), QStringLiteral("GF"), QStringLiteral("GG"), QStringLiteral("GI"),
        QStringLiteral("GP"), QStringLiteral("GR"), QStringLiteral("HU"), QStringLiteral("IE"), QStringLiteral("IM"),
        QStringLiteral("IS"), QStringLiteral("IT"), QStringLiteral("JE"), QStringLiteral("LI"), QStringLiteral("LT"),
        QStringLiteral("LU"), QStringLiteral("MC"), QStringLiteral("MQ"), QStringLiteral("NL"), QStringLiteral("NO"),
        QStringLiteral("PL"), QStringLiteral("PT"), QStringLiteral("RE"), QStringLiteral("RU"), QStringLiteral("SE"),
        QStringLiteral("SJ"), QStringLiteral("SK"), QStringLiteral("SM"), QStringLiteral("VA"),
    };
    return kFourDays.contains(QLocale::territoryToCode(locale.territory())) ? 4 : 1;
}

// Rounds to the nearest whole number and writes plain digits without an exponent, which a general
// number format could use for large values.
QString WholeNumber(double value)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.0f", value);
    return QString::fromLatin1(text);
}

} // namespace

DateComponents Components(const QDateTime& date)
{
    // Date and time are both taken from this one local value, so the fields agree; near midnight
    // the local day can differ from the day in the date's own zone.
    const QDateTime local = date.toLocalTime();
    const QDate d = local.date();
    const QTime t = local.time();
    DateComponents c;
    c.year = d.year();
    c.month = d.month();
    c.day = d.day();
    c.hour = t.hour();
    c.minute = t.minute();
    c.second = t.second();
    // Qt counts Monday as 1 to Sunday as 7. The remainder turns Sunday into 0, so adding 1 gives
    // Sunday 1, Monday 2 and Saturday 7.
    c.weekday = d.dayOfWeek() % 7 + 1;
    // The default locale sets both the first weekday and the minimal first week, so weekOfMonth
    // can change with it for the same date.
    const QLocale locale;
    const int firstDay = locale.firstDayOfWeek() % 7 + 1; // 1 Sunday .. 7 Saturday
    const int weekdayOfFirst = QDate(d.year(), d.month(), 1).dayOfWeek() % 7 + 1;
    // Days of the month's first week that fall before the locale's first day.
    const int offset = (weekdayOfFirst - firstDay + 7) % 7;
    // That first week counts as week 1 only when it holds enough of the month;
    // otherwise its days are week 0.
    const bool firstWeekCounts = 7 - offset >= MinimalDaysInFirstWeek(locale);
    // With weeks from Monday and four days needed, a month starting on Wednesday has offset 2 and
    // a first week of 5 days, which counts: day 5 gives 6 / 7 + 1 = 1, day 6 gives 7 / 7 + 1 = 2.
    // A month starting on Friday has offset 4 and only 3 days, so day 3 is in week 0 and day 4 in
    // week 1.
    c.weekOfMonth = (d.day() - 1 + offset) / 7 + (firstWeekCounts ? 1 : 0);
    return c;
}

// Each of these accessors works out all the fields again; code that needs several for one date can
// call Components once, which also keeps them consistent.
qint64 qvui_year(const QDateTime& date) { return Components(date).year; }
qint64 qvui_month(const QDateTime& date) { return Components(date).month; }
qint64 qvui_day(const QDateTime& date) { return Components(date).day; }
qint64 qvui_weekday(const QDateTime& date) { return Components(date).weekday; }
qint64 qvui_hour(const QDateTime& date) { return Components(date).hour; }
qint64 qvui_minute(const QDateTime& date) { return Components(date).minute; }
qint64 qvui_second(const QDateTime& date) { return Components(date).second; }
qint64 qvui_weekOfMonth(const QDateTime& date) { return Components(date).weekOfMonth; }

bool qvui_isLeapYear(const QDateTime& date)
{
    const qint64 y = qvui_year(date);
    // Centuries are leap years only when divisible by 400: 2000 is one, 1900 is not.
    return y % 400 == 0 || (y % 4 == 0 && y % 100 != 0);
}

qint64 DaysIntervalFromDate(const QDateTime& date, const std::optional<QDateTime>& other)
{
    // The largest value serves as "no distance". It equals none of 0, -1 and 1, so the today,
    // yesterday and tomorrow checks answer false for an invalid date.
    if (!other || !other->isValid() || !date.isValid())
        return std::numeric_limits<qint64>::max();
    // Compares calendar dates, not elapsed time: from 23:59 to 00:01 the next day is already 1.
    return other->toLocalTime().date().daysTo(date.toLocalTime().date());
}

bool qvui_isToday(const QDateTime& date)
{
    return DaysIntervalFromDate(date, platform::CurrentDateTime()) == 0;
}

bool qvui_isYesterDay(const QDateTime& date)
{
    // The distance runs from now to the date, so a past day is negative; swapping the arguments
    // would exchange yesterday and tomorrow.
    return DaysIntervalFromDate(date, platform::CurrentDateTime()) == -1;
}

bool qvui_isTomorrow(const QDateTime& date)
{
    return DaysIntervalFromDate(date, platform::CurrentDateTime()) == 1;
}

bool qvui_isThisWeek(const QDateTime& date)
{
    const DateComponents a = Components(date);
    const DateComponents b = Components(platform::CurrentDateTime());
    // Week numbers start again in each month, so month and year have to match too. A week that
    // spans the end of a month therefore counts as two.
    return a.year == b.year && a.month == b.month && a.weekOfMonth == b.weekOfMonth;
}

bool qvui_isThisMonth(const QDateTime& date)
{
    const DateComponents a = Components(date);
    const DateComponents b = Components(platform::CurrentDateTime());
    return a.year == b.year && a.month == b.month;
}

bool qvui_isThisYear(const QDateTime& date)
{
    return qvui_year(date) == qvui_year(platform::CurrentDateTime());
}

QDateTime qvui_dateByAddYear(const QDateTime& date, qint64 count) { return date.addYears(static_cast<int>(count)); }
// Qt moves a day the target month lacks to that month's last day: January 31 plus one month is the
// last day of February.
QDateTime qvui_dateByAddMonth(const QDateTime& date, qint64 count) { return date.addMonths(static_cast<int>(count)); }
QDateTime qvui_dateByAddDay(const QDateTime& date, qint64 count) { return date.addDays(count); }
// Adds elapsed seconds, while qvui_dateByAddDay moves the calendar day and keeps the clock time.
// Across a daylight saving change, 24 hours and one day can give different times.
QDateTime qvui_dateByAddHour(const QDateTime& date, qint64 count) { return date.addSecs(count * 3600); }
QDateTime qvui_dateByAddMinutes(const QDateTime& date, qint64 count) { return date.addSecs(count * 60); }
QDateTime qvui_dateByAddSecond(const QDateTime& date, qint64 count) { return date.addSecs(count); }

QString qvui_timestampForSecondsSince1970(const QDateTime& date)
{
    // The fraction is rounded, not cut: 1700 milliseconds give "2".
    return WholeNumber(static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0);
}

QString qvui_timestampForMilliSecondsSince1970(const QDateTime& date)
{
    return WholeNumber(static_cast<double>(date.toMSecsSinceEpoch()) / 1000.0 * 1000.0);
}

QString qvui_timestampForSecondsSince1970()
{
    return qvui_timestampForSecondsSince1970(platform::CurrentDateTime());
}

QString qvui_timestampForMilliSecondsSince1970()
{
    return qvui_timestampForMilliSecondsSince1970(platform::CurrentDateTime());
}

QString qvui_stringWithFormatter(const QDateTime& date, const QString& pattern)
{
    const QDateTime local = date.toLocalTime();
    // The local time is passed along so that an "h" without "a" can be written as a finished
    // 12-hour number; the locale supplies month and day names.
    return QLocale().toString(local, QtFormatOf(pattern, local.time()));
}

std::optional<QDateTime> qvui_dateFromString(const QString& text, const QString& pattern)
{
    // No time is passed here, so "h" stays a field that Qt can read from the text.
    QDateTime parsed = QLocale().toDateTime(text, QtFormatOf(pattern));
    if (!parsed.isValid())
        return std::nullopt;
    // "h" without an am/pm field reads a morning hour of the 12-hour clock: 12 is midnight.
    const QTime time = parsed.time();
    // Without "a", Qt reads "h" on the 24-hour clock, so hours 1 to 11 are already morning and
    // only 12 needs changing: "12:30" becomes 00:30. The smaller fields are carried over because
    // setTime replaces the whole time.
    if (HasField(pattern, 'h') && !HasField(pattern, 'a') && time.hour() == 12)
        parsed.setTime(QTime(0, time.minute(), time.second(), time.msec()));
    return parsed;
}

} // namespace foundation
