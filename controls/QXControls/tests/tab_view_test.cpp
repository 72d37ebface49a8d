// The tab view: hidden tabs and their menu, selecting, dragging tabs to a new order.
#include "QXControls/QXTabView.h"

#include "controls_test_support.h"

#include <QAction>
#include <QCoreApplication>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>

#include <gtest/gtest.h>

namespace {

// A shown tab view in which each label also serves as the item's identifier and names its page.
// Mouse events go straight to the view, so no real pointer is needed.
struct TabFixture {
    QXTabView view;

    TabFixture(int width, const QStringList& labels)
    {
        view.resize(width, 160);
        for (const QString& label : labels)
            view.addTabViewItem(label, label, new QLabel(QStringLiteral("page ") + label));
        view.show();
    }
    QStringList barOrder() const
    {
        QStringList labels;
        for (QXTabViewItem* item : view.tabItems())
            labels.append(item->label());
        return labels;
    }
    // Gives null for an unknown label. Most callers use the result unchecked, so they must pass a
    // label that was added.
    QXTabViewItem* item(const QString& label) const
    {
        for (QXTabViewItem* item : view.tabItems())
            if (item->label() == label)
                return item;
        return nullptr;
    }
    void mouse(QEvent::Type type, QPointF pos)
    {
        // Qt reports the buttons still held after the event, hence none for a release. sendEvent
        // delivers at once, so the outcome can be checked on the next line.
        QMouseEvent event(type, pos, view.mapToGlobal(pos), Qt::LeftButton,
                          type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton, Qt::NoModifier);
        QCoreApplication::sendEvent(&view, &event);
    }
    // Meant for tabs in the bar: a hidden tab has a null rectangle, whose centre is just 0, 0.
    QPointF centre(const QString& label) const { return item(label)->itemRect().center(); }
};

const QStringList kLabels{QStringLiteral("Signal"), QStringLiteral("Traffic"), QStringLiteral("Network history"),
                          QStringLiteral("Operators"), QStringLiteral("Messages"), QStringLiteral("Position")};

}  // namespace

TEST(TabViewTest, TabsThatDoNotFitAreListedAfterFirst)
{
    TabFixture f(300, kLabels);
    // The bar keeps 10 points at each side and 20 for the overflow button.
    QStringList visible, hidden;
    // Works out the expected split from the measured widths, since these depend on the font. Tabs
    // start at 10 and must end by 270.
    double x = 10;
    bool fits = true;
    for (const QString& label : kLabels) {
        const double w = f.view.cellSize(label).width();
        // Once one label fails, fits stays false, so a shorter label further on is not pulled
        // forward. With x at 250, a tab 40 wide would end at 290 and is hidden with those after
        // it.
        fits = fits && x + w <= 300 - 30;
        (fits ? visible : hidden).append(label);
        x += w;
    }
    ASSERT_FALSE(visible.isEmpty());
    // Two hidden tabs are needed because the first and the last of them are later used as
    // different tabs.
    ASSERT_GE(hidden.size(), 2);
    f.view.selectTabViewItem(f.item(hidden.last()));
    f.view.updateTabs();

    for (const QString& label : visible) {
        EXPECT_TRUE(f.item(label)->isVisible()) << label.toStdString();
        EXPECT_EQ(f.item(label)->menuItem(), nullptr);
    }
    EXPECT_EQ(f.item(visible.first())->itemRect(), QRectF(QPointF(10, 5), f.view.cellSize(visible.first())));
    QMenu* menu = f.view.hiddenTabsMenu();
    ASSERT_NE(menu, nullptr);
    EXPECT_EQ(menu->title(), QStringLiteral("HIDDEN_TABS"));
    const QList<QAction*> actions = menu->actions();
    // The menu opens with an invisible FIRST entry, so hidden tab i is found at action i + 1.
    ASSERT_EQ(actions.size(), hidden.size() + 1);
    EXPECT_EQ(actions.first()->text(), QStringLiteral("FIRST"));
    EXPECT_FALSE(actions.first()->isVisible());
    for (int i = 0; i < hidden.size(); ++i) {
        EXPECT_EQ(actions.at(i + 1)->text(), hidden.at(i));
        EXPECT_EQ(actions.at(i + 1)->isChecked(), hidden.at(i) == hidden.last());
        EXPECT_FALSE(f.item(hidden.at(i))->isVisible());
        EXPECT_TRUE(f.item(hidden.at(i))->itemRect().isNull());
    }
    EXPECT_TRUE(f.view.overflowButton()->isVisible());
    // The button fills the 20 points kept free at the right: 300 - 20 = 280.
    EXPECT_EQ(f.view.overflowButton()->geometry(), QRect(280, 10, 20, 10));
    saveArtifact(f.view, QStringLiteral("tab_view_overflow"));

    // Choosing the other hidden tab from the menu checks it and unchecks the one before.
    QAction* other = actions.at(1);
    other->trigger();
    EXPECT_EQ(f.view.selectedTabViewItem(), f.item(hidden.first()));
    // The same QAction pointers are read again after the choice, so selecting must update these
    // actions and not replace them.
    EXPECT_TRUE(other->isChecked());
    EXPECT_FALSE(actions.last()->isChecked());
}

TEST(TabViewTest, AllTabsFitWithoutMenuAndAClickOutsideDoesNothing)
{
    TabFixture f(600, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    EXPECT_EQ(f.view.hiddenTabsMenu(), nullptr);
    EXPECT_FALSE(f.view.overflowButton()->isVisible());
    EXPECT_EQ(f.view.selectedTabViewItem(), f.item(QStringLiteral("One")));

    // Tabs in this bar end by 600 - 30 = 570, so a click at 590 cannot hit one.
    f.mouse(QEvent::MouseButtonPress, QPointF(590, 15));
    f.mouse(QEvent::MouseButtonRelease, QPointF(590, 15));
    EXPECT_EQ(f.view.selectedTabViewItem(), f.item(QStringLiteral("One")));
    f.mouse(QEvent::MouseButtonPress, f.centre(QStringLiteral("Two")));
    f.mouse(QEvent::MouseButtonRelease, f.centre(QStringLiteral("Two")));
    EXPECT_EQ(f.view.selectedTabViewItem(), f.item(QStringLiteral("Two")));
    saveArtifact(f.view, QStringLiteral("tab_view"));
}

TEST(TabViewTest, DraggingReordersTheBar)
{
    TabFixture f(600, {QStringLiteral("One"), QStringLiteral("Two"), QStringLiteral("Three")});
    // The places before the first drag serve as the reference, both for tabs that must not move
    // and for the width of Three further down.
    QList<QRectF> places;
    for (QXTabViewItem* item : f.view.tabItems())
        places.append(item->itemRect());

    // A drag that changes no order leaves every tab in place.
    const QPointF two = f.centre(QStringLiteral("Two"));
    f.mouse(QEvent::MouseButtonPress, two);
    f.mouse(QEvent::MouseMove, two + QPointF(2, 0));
    f.mouse(QEvent::MouseButtonRelease, two + QPointF(2, 0));
    EXPECT_EQ(f.barOrder(), QStringList({"One", "Two", "Three"}));
    for (int i = 0; i < places.size(); ++i)
        EXPECT_EQ(f.view.tabItems().at(i)->itemRect(), places.at(i)) << i;

    // To the far left: the first place.
    const QPointF three = f.centre(QStringLiteral("Three"));
    f.mouse(QEvent::MouseButtonPress, three);
    f.mouse(QEvent::MouseMove, QPointF(0, three.y()));
    // Three was gripped at its centre, so a pointer at 0 would put its left edge below zero; it is
    // held at the margin of 10. This must be read before the release, which ends the drag.
    EXPECT_EQ(f.view.draggedItemRectNow().x(), 10);
    f.mouse(QEvent::MouseButtonRelease, QPointF(0, three.y()));
    EXPECT_EQ(f.barOrder(), QStringList({"Three", "One", "Two"}));
    EXPECT_EQ(f.item(QStringLiteral("Three"))->itemRect().x(), 10);
    // One now follows Three, so it starts at the margin plus Three's width.
    EXPECT_EQ(f.item(QStringLiteral("One"))->itemRect().x(), 10 + places.at(2).width());

    // Past the right margin the tab stays at the bar's end less 20.
    const QPointF one = f.centre(QStringLiteral("One"));
    f.mouse(QEvent::MouseButtonPress, one);
    f.mouse(QEvent::MouseMove, QPointF(2000, one.y()));
    const double width = f.item(QStringLiteral("One"))->itemRect().width();
    // The right edge is held at 570, the same limit that decides which tabs fit. A tab 50 wide
    // would stop at x 520.
    EXPECT_EQ(f.view.draggedItemRectNow().x(), 600 - 10 - 20 - width);
    f.mouse(QEvent::MouseButtonRelease, QPointF(2000, one.y()));
    EXPECT_EQ(f.view.draggedItem(), nullptr);
}
