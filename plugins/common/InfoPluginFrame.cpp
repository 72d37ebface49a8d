/*
 * Works out billing-period bounds from stored preferences and builds the nested widgets that the
 * plug-in views share. For the bounds, preference values are parsed, moved through calendar
 * helpers as plain dates, and turned into absolute seconds only at the end. For a view,
 * makeFrameView() comes first, addLabel() fills its grid, and applySkinFontSize() follows once the
 * controls exist. The clock pointer is the one piece of state kept between calls.
 */
#include "InfoPluginFrame.h"

#include "QXControls/QXBox.h"
#include "QXNetWorker/QXCVLRepository.h"
#include "QXNetWorker/QXNetStatistics.h"

#include <QCoreApplication>
#include <QFont>
#include <QGridLayout>
#include <QLabel>
#include <QVBoxLayout>
#include <QStringList>

#include <algorithm>
#include <QTimeZone>
#include <QWidget>

Q_LOGGING_CATEGORY(lcInfoPlugins, "corvilo.plugins")

namespace infoplugins {

namespace {

// Not owned, and null means the system clock. Whoever sets a clock must keep it alive until it is
// replaced.
corvilo::Clock* g_clock = nullptr;

constexpr char kImpossible[] = "Fatal error. Imposible to calculate intervals for periods";
constexpr char kBadAtom[] = "Fatal error. Unrecognized value for preference: 'Atom Of Period'";

// A missing value and one that is not a number both give nullopt, so a caller's value_or() default
// covers either: "abc" for NumberOfDays counts as 1.
std::optional<long long> longValue(const QVariant& value)
{
    if (!value.isValid())
        return std::nullopt;
    bool ok = false;
    const long long v = value.toLongLong(&ok);
    if (!ok)
        return std::nullopt;
    return v;
}

std::optional<QDate> parseStartDate(const QString& text)
{
    // "%d.%m.%Y"
    const QStringList parts = text.trimmed().split(u'.');
    if (parts.size() != 3)
        return std::nullopt;
    bool okD = false, okM = false, okY = false;
    const int d = parts[0].toInt(&okD), m = parts[1].toInt(&okM), y = parts[2].toInt(&okY);
    // A part that is no number reads as 0, which QDate accepts as input; the flags below then
    // refuse it. A day the month lacks, such as 31.2.2024, is refused too, not moved.
    const QDate date(y, m, d);
    if (!okD || !okM || !okY || !date.isValid())
        return std::nullopt;
    return date;
}

// The day of a month; a day past the month's end means its last day.
QDate dayOfMonth(long long year, long long month, int day)
{
    const long long m0 = month - 1;
    // Division in C++ rounds toward zero, so months before January need their own branch to round
    // down. Month 0 of 2024 gives m0 = -1, hence y = 2023 and m = 12, December 2023.
    const long long y = year + (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
    const int m = static_cast<int>(m0 - (y - year) * 12 + 1);
    const QDate first(static_cast<int>(y), m, 1);
    return QDate(first.year(), m, std::min(day, first.daysInMonth()));
}

QDate addMonths(const QDate& date, int day, long long months)
{
    // Only the year and month of date count. The wanted day comes separately, so shortening in one
    // month does not stick: from 29 February 2024 with day 31, one month on is 31 March.
    return dayOfMonth(date.year(), date.month() + months, day);
}

// Whole months from a to b (negative when b is earlier), counted on a's day of the month.
long long wholeMonths(const QDate& a, const QDate& b)
{
    // The plain month difference can be one too far from zero, which the two checks correct. From
    // 31 January to 28 February 2024 it is 1, but that month ends on the 29th, so the result is 0.
    // From 15 March to 20 January it is -2, corrected to -1.
    long long n = (static_cast<long long>(b.year()) - a.year()) * 12 + (b.month() - a.month());
    if (n > 0 && addMonths(a, a.day(), n) > b)
        --n;
    else if (n < 0 && addMonths(a, a.day(), n) < b)
        ++n;
    return n;
}

}  // namespace

QDate rolledDate(int year, int month, int day)
{
    // Months first (into years), then days from the first of that month.
    long long m0 = static_cast<long long>(month) - 1;
    long long y = year + (m0 >= 0 ? m0 / 12 : -((11 - m0) / 12));
    m0 -= (y - year) * 12;
    // Unlike dayOfMonth(), extra days run on instead of stopping at the month's end, and day 0 is
    // the last day of the month before.
    return QDate(static_cast<int>(y), static_cast<int>(m0 + 1), 1).addDays(day - 1);
}

void setUpContentBox(QXBox* box)
{
    if (!box)
        return;
    box->setBoxColor(Qt::white);
    box->setBoxRadius(5.0);
}

std::optional<double> skinFontSize()
{
    try {
        const auto repository = qxnetworker::QXCVLAppRepository::repository();
        // A null repository is treated like a missing entry.
        const QVariant v = repository ? repository->getRepositoryValueForPath(QLatin1String(kFontSizePath)) : QVariant();
        if (!v.isValid())
            return std::nullopt;
        bool ok = false;
        const double size = v.toDouble(&ok);
        // QFont::setPointSizeF() needs a size above zero, so other values count as no size.
        if (!ok || size <= 0)
            return std::nullopt;
        return size;
    } catch (const std::exception& e) {
        qCWarning(lcInfoPlugins).noquote() << e.what();
        return std::nullopt;
    }
}

bool applySkinFontSize(QXBox* contentBox, const QWidget* reference)
{
    const std::optional<double> size = skinFontSize();
    if (!size || !contentBox || !reference)
        return false;
    const QList<QWidget*> first = contentBox->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
    if (first.isEmpty())
        return false;
    // Only the family is taken over; weight and style of the reference are not.
    QFont font(reference->font().family());
    font.setPointSizeF(*size);
    // Looks one level deep, so a control must be a direct child of the panel to get the font.
    for (QWidget* w : first.front()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly))
        w->setFont(font);
    return true;
}

QString bytesText(double bytes)
{
    return qxnetworker::copyReadableBytesString(bytes);
}

QString timeText(double seconds)
{
    return qxnetworker::copyReadableTimeIntervalString(seconds);
}

corvilo::Clock& pluginClock()
{
    return g_clock ? *g_clock : corvilo::Clock::system();
}

void setClock(corvilo::Clock* c)
{
    g_clock = c;
}

PeriodBounds computePeriodBounds(const std::function<QVariant(const QString&)>& preference, const QDateTime& now)
{
    const QDate today = now.date();
    // Turns a date into its midnight in the time zone of now, so that days begin where the user's
    // days do.
    const auto at = [&](const QDate& date) {
        return corvilo::toAbsoluteTime(QDateTime(date, QTime(0, 0), now.timeZone()));
    };
    const long long type = longValue(preference(QStringLiteral("TypeOfPeriod"))).value_or(0);
    PeriodBounds b;
    QDate currentStart, lastStart, lastEnd;
    if (type == 0) {
        // Without a period only the end is set, to the coming midnight so that today counts in
        // full; the other bounds stay 0.
        b.currentEnd = at(today.addDays(1));
        return b;
    }
    if (type == 1) {
        const std::optional<long long> day = longValue(preference(QStringLiteral("DayOfMonth")));
        if (!day || *day < 1 || *day > 31)
            throw PeriodError(kImpossible);
        const int D = static_cast<int>(*day);
        // If this month's start day is still ahead, the period began last month. On 15 March 2024
        // with day 31, c is first 31 March, then 29 February, and lastStart becomes 31 January.
        QDate c = dayOfMonth(today.year(), today.month(), D);
        if (today < c)
            c = addMonths(today, D, -1);
        currentStart = c;
        lastStart = addMonths(c, D, -1);
        lastEnd = c;
    } else if (type == 2) {
        const std::optional<QDate> start = parseStartDate(preference(QStringLiteral("StartOrResetDate")).toString());
        const long long N = longValue(preference(QStringLiteral("NumberOfDays"))).value_or(1);
        // Refusing N below 1 also keeps the divisions below from dividing by zero.
        if (!start || N < 1)
            throw PeriodError(kImpossible);
        const long long atom = longValue(preference(QStringLiteral("AtomOfPeriod"))).value_or(0);
        if (atom == 0) {
            // Whole periods of N days since the start are skipped. From 1 January to 15 March 2024
            // with N = 30, n is 74 and k is 60, so the current period starts on 1 March and the
            // last one on 31 January.
            const long long n = start->daysTo(today);
            const long long k = n < N ? 0 : (n / N) * N;
            currentStart = start->addDays(k);
            lastStart = currentStart.addDays(-N);
        } else if (atom == 1) {
            // Here N counts months, despite its preference's name. Both starts are reckoned from
            // the first date, so its day survives short months: from 31 January 2024 with N = 3,
            // on 10 September n is 7 and k is 6, giving 31 July and 30 April.
            const long long n = wholeMonths(*start, today);
            const long long k = n < N ? 0 : (n / N) * N;
            currentStart = addMonths(*start, start->day(), k);
            lastStart = addMonths(*start, start->day(), k - N);
        } else {
            throw PeriodError(kBadAtom);
        }
        // The two periods touch: the last one ends at the moment the current one starts.
        lastEnd = currentStart;
    } else {
        throw PeriodError(kImpossible);
    }
    // Date arithmetic that leaves QDate's range ends in an invalid date, which must not reach
    // at().
    if (!currentStart.isValid() || !lastStart.isValid())
        throw PeriodError(kImpossible);
    b.currentStart = at(currentStart);
    // The end is the coming midnight, not the date on which the period will run out.
    b.currentEnd = at(today.addDays(1));
    b.lastStart = at(lastStart);
    b.lastEnd = at(lastEnd);
    return b;
}

}  // namespace infoplugins

namespace infoplugins {

FrameView makeFrameView(const QString& formName, int width, int height)
{
    FrameView v;
    // The window has no parent, so the caller owns it and through it the rest; deleteFrame() is
    // the counterpart.
    v.window = new QWidget;
    v.window->setObjectName(formName);
    auto* outer = new QVBoxLayout(v.window);
    outer->setContentsMargins(0, 0, 0, 0);
    v.mainView = new QWidget(v.window);
    v.mainView->setObjectName(QStringLiteral("mainView"));
    v.mainView->setFixedSize(width, height);
    outer->addWidget(v.mainView);
    v.contentBox = new QXBox(v.mainView);
    v.contentBox->setObjectName(QStringLiteral("contentBox"));
    v.contentBox->setGeometry(4, 4, width - 8, height - 8);
    setUpContentBox(v.contentBox);
    // Must stay the box's first child widget, because applySkinFontSize() looks for the controls
    // under that one.
    v.panel = new QWidget(v.contentBox);
    v.panel->setObjectName(QStringLiteral("contentView"));
    v.panel->setGeometry(0, 0, width - 8, height - 8);
    v.grid = new QGridLayout(v.panel);
    v.grid->setContentsMargins(8, 6, 8, 6);
    v.grid->setVerticalSpacing(2);
    return v;
}

QLabel* addLabel(const FrameView& view, const QString& objectName, const QString& text, int row, int column,
                 Qt::Alignment alignment, int columnSpan)
{
    auto* label = new QLabel(text, view.panel);
    label->setObjectName(objectName);
    label->setAlignment(alignment);
    QFont f = label->font();
    // This size stands unless applySkinFontSize() later replaces it.
    f.setPointSizeF(9);
    label->setFont(f);
    view.grid->addWidget(label, row, column, 1, columnSpan);
    return label;
}

void deleteFrame(QWidget* mainView, QWidget* window)
{
    if (QCoreApplication::instance()) {
        // The main view goes first: its destructor takes it out of its parent, so the window does
        // not delete it again. The other order would leave mainView dangling. Deleting both also
        // covers a main view that was moved to another parent.
        delete mainView;
        delete window;
    }
}

void setValue(QLabel* field, QLabel* title, const QString& text)
{
    // Empty text is written too, so an old value does not linger.
    if (field)
        field->setText(text);
    if (title)
        title->setVisible(!text.isEmpty());
}

void logFatal(const std::exception& e)
{
    qCWarning(lcInfoPlugins).noquote() << QStringLiteral("Fatal Error: %1").arg(QString::fromUtf8(e.what()));
}

void logFatal(int code)
{
    qCWarning(lcInfoPlugins).noquote() << QStringLiteral("Fatal Error: %1").arg(code);
}

}  // namespace infoplugins
