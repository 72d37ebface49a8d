/*
 * Tests a status queue on a hand-driven clock, and the helpers that shorten text. Statuses are
 * added, the clock is advanced, and each tick tells the delegate once if the queue has grown and
 * drops the oldest status as long as a newer one waits. No real time passes, so calls and counts
 * can be checked to the millisecond.
 */
#include "QXNetWorker/QXStatusQueue.h"
#include "QXNetWorker/QXStringHelper.h"

#include "corvilo/clock.h"

#include <QFont>
#include <QFontMetricsF>
#include <QObject>

#include <gtest/gtest.h>

#include <memory>

using namespace qxnetworker;

namespace {

// The queue is given its action as the text "statusChanged", so the method must be a slot known to
// Qt's meta-object system. That is why Q_OBJECT is here and the moc output is included at the end.
class Delegate : public QObject {
    Q_OBJECT
public:
    int calls = 0;
public Q_SLOTS:
    void statusChanged() { ++calls; }
};

}  // namespace

TEST(StatusQueue, DuplicateStatusIsQueuedOnce)
{
    // Declared before the queue so that it is destroyed after it; the queue's timer runs on this
    // clock.
    corvilo::FakeClock clock;
    QXStatusQueue queue(1.0, clock);
    EXPECT_FALSE(queue.status().isValid());
    queue.addStatus(QVariant());
    queue.addStatus(QStringLiteral("Connecting"));
    queue.addStatus(QStringLiteral("Connecting"));
    // The invalid QVariant was ignored and the repeat was merged with the newest entry, which
    // leaves one.
    EXPECT_EQ(queue.count(), 1);
    queue.addStatus(QStringLiteral("Connected"));
    queue.addStatus(QStringLiteral("Connecting"));  // equal only to an older one
    EXPECT_EQ(queue.count(), 3);
    // status gives the oldest entry, the one at the front, not the latest added.
    EXPECT_EQ(queue.status(), QStringLiteral("Connecting"));
}

TEST(StatusQueue, BurstIsToldOnceThenDrainsOnePerTick)
{
    corvilo::FakeClock clock;
    Delegate delegate;
    QXStatusQueue queue(1.0, clock);
    queue.setDelegate(&delegate);
    queue.setAction("statusChanged");

    for (int s : {1, 2, 3})
        queue.addStatus(s);
    // One millisecond short of the interval nothing may happen; the next millisecond completes it.
    clock.advance(corvilo::Millis(999));
    EXPECT_EQ(delegate.calls, 0);
    clock.advance(corvilo::Millis(1));
    EXPECT_EQ(delegate.calls, 1);
    // Three additions led to one call, and the same tick dropped status 1.
    EXPECT_EQ(queue.count(), 2);
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(queue.count(), 1);
    // Five more ticks change nothing: the last status stays as the current one, and without growth
    // the delegate is not called again.
    clock.advance(corvilo::Millis(5000));
    EXPECT_EQ(delegate.calls, 1);
    EXPECT_EQ(queue.count(), 1);
    EXPECT_EQ(queue.status(), 3);

    // A new status is told at the next tick.
    queue.addStatus(4);
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(delegate.calls, 2);
    EXPECT_EQ(queue.status(), 4);
}

TEST(StatusQueue, EachQueueCountsItsOwnGrowth)
{
    corvilo::FakeClock clock;
    Delegate first;
    Delegate second;
    auto a = std::make_unique<QXStatusQueue>(1.0, clock);
    QXStatusQueue b(1.0, clock);
    a->setDelegate(&first);
    a->setAction("statusChanged");
    b.setDelegate(&second);
    b.setAction("statusChanged");
    a->addStatus(1);
    a->addStatus(2);
    b.addStatus(1);
    // a has grown by two and b by one, yet each delegate gets one call. Growth recorded across
    // queues would have let the first tick use up the second one's notice.
    clock.advance(corvilo::Millis(1000));
    EXPECT_EQ(first.calls, 1);
    EXPECT_EQ(second.calls, 1);

    // A delegate that is gone is not called; a queue that is gone stops its timer.
    {
        Delegate gone;
        b.setDelegate(&gone);
    }
    // The delegate went away at the end of the block. This addition makes b have something to tell
    // at the next tick.
    b.addStatus(2);
    a.reset();
    clock.advance(corvilo::Millis(1000));
    // Two queues were running; the one timer left belongs to b.
    EXPECT_EQ(clock.activeTimers(), 1);
}

TEST(StringHelper, CutFirstWord)
{
    const struct {
        const char* in;
        // The text is cut after its first space. Without a space it stays whole, and a leading
        // space counts as the end of an empty first word, so " lead" gives "lead".
        const char* out;
    } rows[] = {{"Vodafone", "Vodafone"}, {"Vodafone DE", "DE"}, {"a b c", "b c"}, {"", ""}, {" lead", "lead"}};
    for (const auto& row : rows)
        EXPECT_EQ(QXStringHelper::cutFirstWordFromString(QString::fromUtf8(row.in)), QString::fromUtf8(row.out))
            << row.in;
}

TEST(StringHelper, CutStringFitsTheRect)
{
    const QFont font(QStringLiteral("DejaVu Sans"), 12);
    // Widths are measured with the same font that is passed to cutString, so the checks hold even
    // if another font is substituted.
    const QFontMetricsF metrics(font);
    const QString text = QStringLiteral("The quick brown fox jumps over the lazy dog near the river bank");
    const QSizeF whole = metrics.size(Qt::TextSingleLine, text);
    ASSERT_GT(whole.width(), 0);
    const qreal height = whole.height() + 2;

    // Fits whole: unchanged.
    EXPECT_EQ(QXStringHelper::cutString(text, QRectF(5, 5, whole.width() + 1, height), font), text);

    for (qreal fraction : {0.25, 0.5, 0.8}) {
        const QRectF rect(10, 20, whole.width() * fraction, height);
        const QString cut = QXStringHelper::cutString(text, rect, font);
        ASSERT_TRUE(cut.endsWith(QStringLiteral("..."))) << cut.toStdString();
        const QString start = cut.chopped(3);
        EXPECT_TRUE(text.startsWith(start)) << cut.toStdString();
        // No space may stand between the last kept word and the dots.
        EXPECT_EQ(start, start.trimmed());
        EXPECT_LE(metrics.size(Qt::TextSingleLine, cut).width(), rect.width());
        // The longest such start: one more character does not fit.
        const qsizetype n = text.indexOf(start) + start.size();
        const QString longer = text.left(n + 1) + QStringLiteral("...");
        // If the next character is a space, the cut may have dropped it by trimming, and a longer
        // start could still fit. The width check would prove nothing there.
        if (text.at(n) != u' ') {
            EXPECT_GT(metrics.size(Qt::TextSingleLine, longer).width(), rect.width()) << cut.toStdString();
        }
    }

    // Too short to cut, too narrow or too low for anything: unchanged.
    const QString two = QStringLiteral("WW");
    // Two characters cannot be shortened usefully by three dots, so they come back whole even in a
    // width of 3.
    EXPECT_EQ(QXStringHelper::cutString(two, QRectF(0, 0, 3, height), font), two);
    EXPECT_EQ(QXStringHelper::cutString(text, QRectF(0, 0, 0, height), font), text);
    EXPECT_EQ(QXStringHelper::cutString(text, QRectF(0, 0, whole.width() / 2, 1), font), text);
    EXPECT_EQ(QXStringHelper::cutString(QString(), QRectF(0, 0, 10, height), font), QString());
}

#include "statusqueue_test.moc"
