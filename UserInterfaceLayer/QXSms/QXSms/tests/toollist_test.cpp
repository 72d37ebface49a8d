// The tool list: rows from triples, separators, image geometry, overlays; the unread badge.
#include "qxsms/QXSMSController.h"
#include "qxsms/QXSelectToolViewList.h"

#include "corvilo/clock.h"

#include <QDir>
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
