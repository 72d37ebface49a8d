// The tool list: rows from triples, separators, image geometry, overlays; the unread badge.
#include "qxsms/QXSMSController.h"
#include "qxsms/QXSelectToolViewList.h"

#include "corvilo/clock.h"

#include <QCoreApplication>
#include <QDir>
#include <QMouseEvent>
#include <QPainter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

QImage solid(int w, int h, QColor c)
{
    QImage image(w, h, QImage::Format_ARGB32);
    image.fill(c);
    return image;
}

void saveShot(QWidget& w, const char* name)
{
    const QString dir = QStringLiteral(CORVILO_TEST_ARTIFACTS);
    QDir().mkpath(dir);
    w.grab().save(dir + "/" + name);
}

TEST(ToolList, TriplesGiveRowsAndSeparatorsCannotBeSelected)
{
    QXSelectToolViewList list;
    list.resize(200, 120);
    list.initQXSelectToolViewList({{solid(32, 16, Qt::blue), "Inbox", "in"},
                                   {QImage(), "", "sep1"},
                                   {solid(16, 16, Qt::red), "Sent", "sent"}});
    ASSERT_EQ(list.model()->rowCount(), 3);
    EXPECT_EQ(list.QTableView::rowHeight(1), 7);
    EXPECT_EQ(list.QTableView::rowHeight(0), 24);
    list.selectIdentify("sep1");
    EXPECT_EQ(list.getSelectedIdentify(), "");
    list.selectIdentify("sent");
    EXPECT_EQ(list.getSelectedIdentify(), "sent");
    list.selectIdentify("nothing");
    EXPECT_EQ(list.getSelectedIdentify(), "sent");
    EXPECT_EQ(list.frameForIdentify("sent").height(), 24);
    EXPECT_TRUE(list.frameForIdentify("nothing").isNull());
    list.show();
    saveShot(list, "sms-tool-list.png");
}

TEST(ToolList, ImagesAreScaledToTheRowHeight)
{
    EXPECT_EQ(SelectToolViewCell::imageRect(QRect(0, 0, 200, 16), QSize(32, 16)), QRect(16, 0, 32, 16));
    EXPECT_EQ(SelectToolViewCell::imageRect(QRect(0, 10, 200, 24), QSize(32, 16)), QRect(16, 10, 48, 24));
    EXPECT_EQ(SelectToolViewCell::textRect(QRect(0, 10, 200, 24), QSize(32, 16)), QRect(68, 10, 132, 24));
    // Without an image the text takes the whole row.
    EXPECT_EQ(SelectToolViewCell::textRect(QRect(0, 0, 200, 24), QSize()), QRect(0, 0, 200, 24));
}

TEST(ToolList, TheUnreadBadgeShowsTheCount)
{
    QTemporaryDir home;
    qputenv("XDG_DATA_HOME", home.path().toUtf8());
    corvilo::FakeClock clock;
    QXSMSController controller(clock);
    controller.mailboxManager().loadSMSFromApplicationSupportFolder();
    for (int i = 0; i < 12; ++i)
        controller.mailboxManager().mailboxAtIndex(0)->addMessage(
            QXMessage::smsFromDeviceDict({{"number", QString::number(i)}, {"message", "x"}}));
    EXPECT_EQ(controller.badgeText(0), "12");
    EXPECT_EQ(controller.badgeText(1), "");
    EXPECT_EQ(controller.unreadMessagesInInbox(), 12);
    const QRectF bubble = QXSMSController::badgeBubble(QRect(0, 0, 100, 24), QSizeF(12, 10));
    EXPECT_EQ(bubble, QRectF(71, 5, 26, 12));

    QXSelectToolViewList list;
    list.resize(220, 80);
    QList<SelectToolItem> rows;
    for (const auto& box : controller.mailboxManager().mailboxes())
        rows.append({solid(16, 16, Qt::darkGray), box->localizedName(), box->unlocalizedName()});
    list.initQXSelectToolViewList(rows);
    for (int i = 0; i < rows.size(); ++i)
        list.setIdentSlaveDrawInfo(&controller, i, rows.at(i).identifier);
    list.resize(220, 5 * 24 + 4);
    list.show();
    saveShot(list, "sms-mailbox-list-badge.png");
}

}  // namespace

namespace {

struct Tracker : SlaveTracking {
    bool doSlaveTracking(const QVariant&) override { return wanted; }
    QRect getSlaveWithFrame(const QRect& row, QWidget*, const QVariant&) override
    {
        return QRect(row.right() - 30, row.top(), 30, row.height());
    }
    void enterSlaveTracking(const QRect&, QWidget*, const QVariant& context) override
    {
        events << "enter " + context.toString();
    }
    void leaveSlaveTracking(QWidget*, const QVariant& context) override { events << "leave " + context.toString(); }
    bool wanted = true;
    QStringList events;
};

void moveTo(QXSelectToolViewList& list, QPoint at)
{
    QMouseEvent move(QEvent::MouseMove, at, list.viewport()->mapToGlobal(at), Qt::NoButton, Qt::NoButton,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(list.viewport(), &move);
}

TEST(ToolList, TrackingAreasReportEnteringAndLeaving)
{
    QXSelectToolViewList list;
    list.resize(200, 100);
    list.initQXSelectToolViewList({{QImage(), "Inbox", "in"}, {QImage(), "Sent", "sent"}});
    Tracker tracker;
    list.setIdentSlaveTracking(&tracker, "badge-in", "in");
    list.show();
    const QRect area = list.trackingArea("in");
    ASSERT_FALSE(area.isEmpty());
    EXPECT_EQ(area.top(), list.frameForIdentify("in").top());

    moveTo(list, area.center());
    moveTo(list, area.center() + QPoint(1, 0));  // still inside: nothing new
    moveTo(list, QPoint(5, area.center().y()));
    EXPECT_EQ(tracker.events, QStringList({"enter badge-in", "leave badge-in"}));

    // A tracker that wants no area gets none; hidden lists have none; a closing window drops them.
    Tracker shy;
    shy.wanted = false;
    list.setIdentSlaveTracking(&shy, "badge-sent", "sent");
    EXPECT_TRUE(list.trackingArea("sent").isEmpty());
    list.hide();
    EXPECT_TRUE(list.trackingArea("in").isEmpty());
    list.show();
    EXPECT_FALSE(list.trackingArea("in").isEmpty());
    list.close();
    EXPECT_TRUE(list.trackingArea("in").isEmpty());
}

TEST(ToolList, ThePulseRunsBetweenItsTwoValues)
{
    corvilo::FakeClock clock;
    QXSelectToolViewList list;
    list.setClock(clock);
    list.initQXSelectToolViewList({{QImage(), "Inbox", "in"}});
    list.setAnimationItem(nullptr, true);
    list.setAnimationItem(nullptr, false);  // off does nothing
    EXPECT_TRUE(list.isPulsing());
    clock.advance(std::chrono::milliseconds(2000));  // hidden: no pulse
    EXPECT_DOUBLE_EQ(list.curAlpha(), 1.0);

    list.show();
    clock.advance(std::chrono::milliseconds(QXSelectToolViewList::kPulseIntervalMs - 2000 % 1120));
    double low = 1.0, high = 0.0;
    for (int i = 0; i < 22; ++i) {
        clock.advance(std::chrono::milliseconds(25));
        low = std::min(low, list.curAlpha());
        high = std::max(high, list.curAlpha());
    }
    EXPECT_NEAR(list.curAlpha(), 0.93, 1e-9);  // rising to the top
    EXPECT_GE(low, 0.23 - 1e-9);
    clock.advance(std::chrono::milliseconds(1120 - 550));
    clock.advance(std::chrono::milliseconds(600));
    EXPECT_NEAR(list.curAlpha(), 0.23, 1e-9);  // and falling back
}

}  // namespace
