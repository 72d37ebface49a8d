#include "smskit/SXRMessageView.h"

#include "view_artifacts.h"

#include <QApplication>
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

#include <gtest/gtest.h>

using namespace smskit;

TEST(MessageView, WithoutAnAddressLineOnlyTheBackground)
{
    SXRMessageView view;
    view.resize(300, 200);
    view.setMessage(QStringLiteral("Text that is not shown"));
    view.show();
    QApplication::processEvents();
    EXPECT_TRUE(view.addressView()->geometry().isEmpty());
    EXPECT_TRUE(view.messageView()->geometry().isEmpty());
    EXPECT_EQ(view.message(), "Text that is not shown");
}

TEST(MessageView, PictureAtSixtyFourAndAddressBesideIt)
{
    SXRMessageView view;
    view.resize(300, 200);
    QImage big(300, 120, QImage::Format_RGB32);
    big.fill(Qt::blue);
    view.setFoto(big);
    EXPECT_EQ(view.foto().size(), QSize(64, 64));
    view.setAddress(QStringLiteral("From: Anna Berg, 17.12.2026 10:00"));
    view.setMessage(QStringLiteral("See you at eight."));
    view.show();
    QApplication::processEvents();
    EXPECT_EQ(view.addressView()->x(), 10 + 64 + 10 + 10);
    EXPECT_EQ(view.addressView()->y(), 10);
    // The text starts below the picture.
    EXPECT_GT(view.messageView()->y(), 10 + 64);
    EXPECT_EQ(view.messageView()->x(), 7);
    EXPECT_EQ(view.messageView()->width(), 300 - 14);
    saveArtifact(view, QStringLiteral("message_view"));

    view.setFoto(QImage());
    EXPECT_TRUE(view.foto().isNull());
    EXPECT_EQ(view.addressView()->x(), 10);
}

TEST(MessageView, LongTextMakesTheViewTallerAndShowsItsTop)
{
    QScrollArea area;
    area.resize(320, 200);
    auto* view = new SXRMessageView;
    area.setWidget(view);
    view->initSizes();
    area.show();
    view->setAddress(QStringLiteral("To: 0170 1234567"));
    view->setMessage(QStringLiteral("A long line of text that wraps. ").repeated(60));
    QApplication::processEvents();
    EXPECT_GT(view->height(), area.viewport()->height());
    EXPECT_GE(view->height(), view->messageView()->geometry().bottom() + 10);
    EXPECT_EQ(area.verticalScrollBar()->value(), 0);
    saveArtifact(area, QStringLiteral("message_view_long"));

    // A short text again: no empty space below the content.
    view->setMessage(QStringLiteral("Short."));
    QApplication::processEvents();
    EXPECT_EQ(view->height(), area.viewport()->height());
}
