// Billing-period bounds: a period day past a month's end means that month's last day.
#include "InfoPluginFrame.h"

#include <gtest/gtest.h>

#include <QTimeZone>

#include <optional>

using infoplugins::computePeriodBounds;
using infoplugins::PeriodBounds;
using infoplugins::PeriodError;

namespace {

// The bounds are midnights, so a time in the middle of the day shows that the time of day is
// dropped: noon on 20 March must still give 21 March 00:00 as the end.
QDateTime noonOn(const QDate& d, const QTimeZone& tz) { return QDateTime(d, QTime(12, 0), tz); }

// Expected bound in the seconds of toAbsoluteTime. An invalid QDate becomes 0, the value a bound
// has when its period does not exist, so the table can leave such dates empty.
double midnight(const QDate& d, const QTimeZone& tz)
{
    return d.isValid() ? corvilo::toAbsoluteTime(QDateTime(d, QTime(0, 0), tz)) : 0;
}

// Stands in for the preferences storage as a lookup function. A key in the map wins, even with a
// value such as 0. A missing TypeOfPeriod reads as 0 and a missing NumberOfDays as 1, and other
// missing keys give an invalid QVariant, which is how the rows test an unset DayOfMonth or
// StartOrResetDate.
std::function<QVariant(const QString&)> prefs(const QVariantMap& values)
{
    // The map is captured by value, so the function does not depend on the caller's map, which is
    // a temporary in the summer-time test.
    return [values](const QString& key) {
        if (values.contains(key))
            return values.value(key);
        // The built-in defaults of the preferences storage.
        if (key == QLatin1String("TypeOfPeriod"))
            return QVariant(0);
        if (key == QLatin1String("NumberOfDays"))
            return QVariant(1);
        return QVariant();
    };
}

// Gives the message of the PeriodError, or an empty string if the bounds could be computed.
// Preferences that are wrongly accepted therefore show up as an empty text where a message was
// expected. Other exception types pass through and fail the test by themselves.
std::string errorOf(const QVariantMap& values, const QDate& today)
{
    try {
        computePeriodBounds(prefs(values), noonOn(today, QTimeZone::utc()));
    } catch (const PeriodError& e) {
        return e.what();
    }
    return {};
}

}  // namespace

// rolledDate carries the excess on, while the period bounds stop at the month's last day. 31 April
// is one day past 30 and becomes 1 May; 31 February 2009 is three past 28 and becomes 3 March.
// Month 0 is December of the year before, so month -12 lies twelve months earlier still, in
// December 2007.
TEST(PeriodBounds, RolledDatesCarryDaysAndMonthsOver)
{
    EXPECT_EQ(infoplugins::rolledDate(2009, 4, 31), QDate(2009, 5, 1));
    EXPECT_EQ(infoplugins::rolledDate(2009, 2, 31), QDate(2009, 3, 3));
    EXPECT_EQ(infoplugins::rolledDate(2008, 2, 30), QDate(2008, 3, 1));
    EXPECT_EQ(infoplugins::rolledDate(2009, 0, 15), QDate(2008, 12, 15));
    EXPECT_EQ(infoplugins::rolledDate(2009, -12, 1), QDate(2007, 12, 1));
    EXPECT_EQ(infoplugins::rolledDate(2009, 14, 1), QDate(2010, 2, 1));
}

TEST(PeriodBounds, Table)
{
    const QTimeZone tz = QTimeZone::utc();
    // There is no column for the end of the current period, because it is the midnight after today
    // in each row, even when the start lies in the future. The previous period ends where the
    // current one starts, so lastEnd repeats currentStart.
    struct Row {
        const char* name;
        QVariantMap prefs;
        QDate today;
        QDate currentStart, lastStart, lastEnd;  // invalid: 0
    };
    const QDate none;
    // Runs count from the start date: 1 January 2009 plus 30 days is 31 January, plus 30 more is 2
    // March, so 5 March falls in the third run. Month runs from 31 January start on 28 February
    // and then on 31 March again: each start is reckoned from the original date, not from the
    // shortened one. A start in the future is taken as the current start, with one run before it
    // as the previous period.
    const std::vector<Row> rows = {
        {"type 0: everything before tomorrow", {{"TypeOfPeriod", 0}}, {2009, 3, 20}, none, none, none},
        {"no type set", {}, {2009, 3, 20}, none, none, none},
        {"monthly D=15 after the day", {{"TypeOfPeriod", 1}, {"DayOfMonth", 15}}, {2009, 3, 20},
         {2009, 3, 15}, {2009, 2, 15}, {2009, 3, 15}},
        {"monthly D=15 on the day", {{"TypeOfPeriod", 1}, {"DayOfMonth", 15}}, {2009, 3, 15},
         {2009, 3, 15}, {2009, 2, 15}, {2009, 3, 15}},
        {"monthly D=15 before the day", {{"TypeOfPeriod", 1}, {"DayOfMonth", 15}}, {2009, 3, 10},
         {2009, 2, 15}, {2009, 1, 15}, {2009, 2, 15}},
        {"monthly D=15 before the day in January", {{"TypeOfPeriod", 1}, {"DayOfMonth", 15}}, {2009, 1, 10},
         {2008, 12, 15}, {2008, 11, 15}, {2008, 12, 15}},
        {"monthly D=31 in April (31 March, after the last of February)",
         {{"TypeOfPeriod", 1}, {"DayOfMonth", 31}}, {2009, 4, 15}, {2009, 3, 31}, {2009, 2, 28}, {2009, 3, 31}},
        {"monthly D=31 on 2 March: from the last of February", {{"TypeOfPeriod", 1}, {"DayOfMonth", 31}},
         {2026, 3, 2}, {2026, 2, 28}, {2026, 1, 31}, {2026, 2, 28}},
        {"monthly D=30 on 30 April", {{"TypeOfPeriod", 1}, {"DayOfMonth", 30}}, {2026, 4, 30},
         {2026, 4, 30}, {2026, 3, 30}, {2026, 4, 30}},
        {"D=29 in a common February", {{"TypeOfPeriod", 1}, {"DayOfMonth", 29}}, {2009, 2, 10},
         {2009, 1, 29}, {2008, 12, 29}, {2009, 1, 29}},
        {"D=29 in a leap February", {{"TypeOfPeriod", 1}, {"DayOfMonth", 29}}, {2008, 2, 10},
         {2008, 1, 29}, {2007, 12, 29}, {2008, 1, 29}},
        {"D=29 on a leap 29 February", {{"TypeOfPeriod", 1}, {"DayOfMonth", "29"}}, {2008, 2, 29},
         {2008, 2, 29}, {2008, 1, 29}, {2008, 2, 29}},
        {"D=30 in a leap February", {{"TypeOfPeriod", 1}, {"DayOfMonth", 30}}, {2008, 2, 10},
         {2008, 1, 30}, {2007, 12, 30}, {2008, 1, 30}},
        {"D=30 on the last of a common February", {{"TypeOfPeriod", 1}, {"DayOfMonth", 30}}, {2009, 2, 28},
         {2009, 2, 28}, {2009, 1, 30}, {2009, 2, 28}},
        {"D=31 in a common February", {{"TypeOfPeriod", 1}, {"DayOfMonth", 31}}, {2009, 2, 10},
         {2009, 1, 31}, {2008, 12, 31}, {2009, 1, 31}},
        {"D=31 on the last of a leap February", {{"TypeOfPeriod", 1}, {"DayOfMonth", 31}}, {2008, 2, 29},
         {2008, 2, 29}, {2008, 1, 31}, {2008, 2, 29}},
        {"runs of 30 days", {{"TypeOfPeriod", 2}, {"StartOrResetDate", "01.01.2009"}, {"NumberOfDays", 30}},
         {2009, 3, 5}, {2009, 3, 2}, {2009, 1, 31}, {2009, 3, 2}},
        {"runs of 30 days, still in the first", {{"TypeOfPeriod", 2}, {"StartOrResetDate", "1.1.2009"}, {"NumberOfDays", 30}},
         {2009, 1, 30}, {2009, 1, 1}, {2008, 12, 2}, {2009, 1, 1}},
        {"runs of 3 months", {{"TypeOfPeriod", 2}, {"StartOrResetDate", "15.01.2009"}, {"NumberOfDays", 3}, {"AtomOfPeriod", 1}},
         {2009, 5, 20}, {2009, 4, 15}, {2009, 1, 15}, {2009, 4, 15}},
        {"runs of 1 month, a day short of a whole month",
         {{"TypeOfPeriod", 2}, {"StartOrResetDate", "15.01.2009"}, {"AtomOfPeriod", 1}},
         {2009, 3, 14}, {2009, 2, 15}, {2009, 1, 15}, {2009, 2, 15}},
        {"runs of 1 month from 31 January, on 2 March", {{"TypeOfPeriod", 2}, {"StartOrResetDate", "31.01.2009"}, {"AtomOfPeriod", 1}},
         {2009, 3, 2}, {2009, 2, 28}, {2009, 1, 31}, {2009, 2, 28}},
        {"runs of 1 month from 31 January, on 31 March", {{"TypeOfPeriod", 2}, {"StartOrResetDate", "31.01.2009"}, {"AtomOfPeriod", 1}},
         {2009, 3, 31}, {2009, 3, 31}, {2009, 2, 28}, {2009, 3, 31}},
        {"start in the future", {{"TypeOfPeriod", 2}, {"StartOrResetDate", "01.06.2009"}, {"NumberOfDays", 30}},
         {2009, 3, 5}, {2009, 6, 1}, {2009, 5, 2}, {2009, 6, 1}},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        const PeriodBounds b = computePeriodBounds(prefs(r.prefs), noonOn(r.today, tz));
        EXPECT_EQ(b.currentStart, midnight(r.currentStart, tz));
        // Taken from today and not from the row: the current period runs up to the end of today,
        // not to the day its successor would start.
        EXPECT_EQ(b.currentEnd, midnight(r.today.addDays(1), tz));
        EXPECT_EQ(b.lastStart, midnight(r.lastStart, tz));
        EXPECT_EQ(b.lastEnd, midnight(r.lastEnd, tz));
    }
}

TEST(PeriodBounds, InvalidPreferencesFailWithTheirMessages)
{
    // Compared letter by letter with the exception text, so the spelling has to stay the same on
    // both sides.
    const std::string impossible = "Fatal error. Imposible to calculate intervals for periods";
    const QDate today(2009, 3, 20);
    struct Row {
        QVariantMap prefs;
        std::string error;
    };
    // An unknown AtomOfPeriod has a message of its own; the other rows share one. They cover
    // counts below 1, a date that does not exist, a date not written as day.month.year, missing
    // values, a day outside 1 to 31 or not a number, and an unknown type. A number given as text
    // is no error: the table above accepts "29".
    const std::vector<Row> rows = {
        {{{"TypeOfPeriod", 2}, {"StartOrResetDate", "01.01.2009"}, {"AtomOfPeriod", 2}},
         "Fatal error. Unrecognized value for preference: 'Atom Of Period'"},
        {{{"TypeOfPeriod", 2}, {"StartOrResetDate", "01.01.2009"}, {"NumberOfDays", 0}}, impossible},
        {{{"TypeOfPeriod", 2}, {"StartOrResetDate", "01.01.2009"}, {"NumberOfDays", -3}, {"AtomOfPeriod", 1}}, impossible},
        {{{"TypeOfPeriod", 2}, {"StartOrResetDate", "31.02.2009"}}, impossible},
        {{{"TypeOfPeriod", 2}, {"StartOrResetDate", "2009-01-01"}}, impossible},
        {{{"TypeOfPeriod", 2}}, impossible},
        {{{"TypeOfPeriod", 1}}, impossible},
        {{{"TypeOfPeriod", 1}, {"DayOfMonth", 0}}, impossible},
        {{{"TypeOfPeriod", 1}, {"DayOfMonth", 32}}, impossible},
        {{{"TypeOfPeriod", 1}, {"DayOfMonth", "x"}}, impossible},
        {{{"TypeOfPeriod", 3}}, impossible},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(QVariant(r.prefs).toString().toStdString() + std::to_string(r.prefs.size()));
        EXPECT_EQ(errorOf(r.prefs, today), r.error);
    }
}

TEST(PeriodBounds, DaysAcrossSummerTimeChangesAreCalendarDays)
{
    const QTimeZone berlin("Europe/Berlin");
    // Without this zone in the system's time zone data the lengths below would mean nothing, so
    // the test stops here.
    ASSERT_TRUE(berlin.isValid());
    // Lengths are in seconds. A day's length shows up twice, first as the current period and a day
    // later as the previous one: 29 March has 23 hours, which is the lastLength of 30 March.
    struct Row {
        QDate today;
        double currentLength, lastLength;
    };
    // One-day runs: the day the clocks go forward has 23 hours, the day they go back 25.
    for (const Row& r : {Row{{2026, 3, 29}, 23 * 3600, 24 * 3600}, Row{{2026, 3, 30}, 24 * 3600, 23 * 3600},
                         Row{{2026, 10, 25}, 25 * 3600, 24 * 3600}}) {
        SCOPED_TRACE(r.today.toString(Qt::ISODate).toStdString());
        // NumberOfDays is left out and reads as 1, so a new run starts each day and the current
        // one starts today.
        const PeriodBounds b = computePeriodBounds(
            prefs({{"TypeOfPeriod", 2}, {"StartOrResetDate", "01.01.2026"}}), noonOn(r.today, berlin));
        EXPECT_EQ(b.currentStart, midnight(r.today, berlin));
        EXPECT_EQ(b.currentEnd - b.currentStart, r.currentLength);
        EXPECT_EQ(b.lastEnd - b.lastStart, r.lastLength);
    }
    // Monthly from the 29th, on the last day of March: the period holds the change.
    const PeriodBounds m =
        computePeriodBounds(prefs({{"TypeOfPeriod", 1}, {"DayOfMonth", 29}}), noonOn({2026, 3, 31}, berlin));
    EXPECT_EQ(m.currentStart, midnight({2026, 3, 29}, berlin));
    // From 29 March 00:00 to 1 April 00:00 are three calendar days, less the hour skipped on the
    // 29th: 71 hours or 255600 seconds.
    EXPECT_EQ(m.currentEnd - m.currentStart, (3 * 24 - 1) * 3600);
}
