/*
 * Draws a row of tabs above a stacked widget and lets the user switch and reorder them. m_tabItems
 * holds the tabs in display order, while the stack decides the selection: the selected tab is the
 * one whose view is the stack's current widget. updateTabs lays the tabs out by label width and
 * moves those that do not fit into a menu on the overflow button, so it must run after a change to
 * the list or the width. A mouse press selects a tab and marks it for dragging, moves reorder the
 * list as the tab passes its neighbours, and the release after a drag lays everything out afresh.
 */
#include "QXControls/QXTabView.h"

#include "QXControls/QXDrawing.h"

#include <QAction>
#include <QFontMetricsF>
#include <QMenu>
#include <QMouseEvent>
#include <QPainter>
#include <QStackedWidget>

#include <algorithm>

using qxcontrols::white;

namespace {

// Rounded top corners, bottom corners flaring outward to the full width.
QPainterPath tabPathForRect(const QRectF& f)
{
    const double x = f.x() + 0.5, y = f.y() - 0.5, w = f.width(), h = f.height();
    // The radius is 5, or less for a tab under 10 pixels wide or high. For a tab 60 wide and 20
    // high, the body runs from 5 to 55 and the feet reach 0 and 60, before the half-pixel shift.
    const double r = std::min(5.0, std::min(w, h) / 2);
    const QRectF inner(x + 2 * r, y + r, w - 4 * r, h - 2 * r);
    auto box = [r](double cx, double cy) { return QRectF(cx - r, cy - r, 2 * r, 2 * r); };
    QPainterPath path;
    path.arcMoveTo(box(inner.x(), inner.y()), 180);
    path.arcTo(box(inner.x(), inner.y()), 180, -90);
    path.arcTo(box(inner.x() + inner.width(), inner.y()), 90, -90);
    path.arcTo(box(x + w, inner.y() + inner.height()), 180, 90);
    path.arcTo(box(x, inner.y() + inner.height()), 270, 90);
    path.closeSubpath();
    return path;
}

}  // namespace

QXTabViewItem::QXTabViewItem(const QVariant& identifier, const QString& label, QWidget* view)
    : m_identifier(identifier), m_label(label), m_view(view)
{
}

QXImagePopUpButton::QXImagePopUpButton(QWidget* parent) : QPushButton(parent)
{
    setObjectName(QStringLiteral("overflowPopUpButton"));
    setFlat(true);
    setFocusPolicy(Qt::NoFocus);
}

void QXImagePopUpButton::setMenu(QMenu* menu)
{
    QPushButton::setMenu(menu);
    if (!menu)
        return;
    // The menu opens and closes on its own, so its signals drive the pressed picture. The
    // connections end with the menu, which updateTabs replaces at a new layout.
    connect(menu, &QMenu::aboutToShow, this, [this] {
        m_popupPressed = true;
        update();
    });
    connect(menu, &QMenu::aboutToHide, this, [this] {
        m_popupPressed = false;
        update();
    });
}

void QXImagePopUpButton::paintEvent(QPaintEvent* event)
{
    const QPixmap rest = qxcontrols::frameworkImageNamed(QStringLiteral("overflow"));
    if (rest.isNull()) {
        QPushButton::paintEvent(event);
        return;
    }
    const QPixmap image = m_popupPressed ? qxcontrols::frameworkImageNamed(QStringLiteral("overflowPressed")) : rest;
    QPainter painter(this);
    const QRectF r = rect();
    painter.drawPixmap(QPointF(r.x() + r.width() / 2 - image.width() / 2.0, r.y() + r.height() / 2 - image.height() / 2.0),
                       image);
}

QXTabView::QXTabView(QWidget* parent)
    : QWidget(parent), m_stack(new QStackedWidget(this)), m_overflowPopUpButton(new QXImagePopUpButton(this))
{
    setMouseTracking(true);
    m_overflowPopUpButton->hide();
    m_stack->setGeometry(contentRect().toRect());
    connect(m_stack, &QStackedWidget::currentChanged, this, [this] { update(); });
}

QXTabView::~QXTabView() { qDeleteAll(m_tabItems); }

QSizeF QXTabView::cellSize(const QString& label) const
{
    // The 20 extra pixels leave 10 on each side of the centred label.
    return QSizeF(QFontMetricsF(font()).horizontalAdvance(label) + 20, kTabHeight);
}

QXTabViewItem* QXTabView::addTabViewItem(const QVariant& identifier, const QString& label, QWidget* view)
{
    return addItem(new QXTabViewItem(identifier, label, view), static_cast<int>(m_tabItems.size()));
}

QXTabViewItem* QXTabView::insertTabViewItem(const QVariant& identifier, const QString& label, QWidget* view, int index)
{
    return addItem(new QXTabViewItem(identifier, label, view), std::clamp(index, 0, static_cast<int>(m_tabItems.size())));
}

QXTabViewItem* QXTabView::addItem(QXTabViewItem* item, int index)
{
    // A tab without a page is refused: the item its caller has just created is deleted here, and
    // the caller returns null.
    if (!item->view()) {
        delete item;
        return nullptr;
    }
    m_stack->insertWidget(index, item->view());
    m_tabItems.insert(index, item);
    updateTabs();
    update();
    return item;
}

void QXTabView::removeTabViewItem(QXTabViewItem* item)
{
    if (!m_tabItems.removeOne(item))
        return;
    // Cleared before the delete, so that a drag in progress does not go on with a dangling
    // pointer.
    if (m_draggedItem == item)
        m_draggedItem = nullptr;
    if (item->view())
        m_stack->removeWidget(item->view());
    delete item;
    // Also rebuilds the menu, whose entry for a hidden tab still holds the deleted item's pointer.
    updateTabs();
    update();
}

void QXTabView::selectTabViewItem(QXTabViewItem* item)
{
    if (item && item->view())
        m_stack->setCurrentWidget(item->view());
}

// Compares widgets rather than indexes, because dragging reorders m_tabItems but not the stack.
// The result is null when no item's view is current, as with an empty stack.
QXTabViewItem* QXTabView::selectedTabViewItem() const
{
    for (QXTabViewItem* item : m_tabItems)
        if (item->view() && item->view() == m_stack->currentWidget())
            return item;
    return nullptr;
}

QRectF QXTabView::barInset() const { return titleTabBarRect().adjusted(kMargin, 0, -kMargin, 0); }

void QXTabView::updateTabs()
{
    const QRectF inset = barInset();
    const QRectF available(inset.x(), inset.y(), inset.width() - kOverflowRoom, inset.height());
    QXTabViewItem* selected = selectedTabViewItem();
    // The menu is built anew at each layout. It is detached from the button first, and deleteLater
    // keeps it alive until control is back in the event loop, in case one of its own signals led
    // here.
    if (m_menu) {
        m_overflowPopUpButton->setMenu(nullptr);
        m_menu->deleteLater();
        m_menu = nullptr;
    }
    double x = kMargin;
    for (QXTabViewItem* item : m_tabItems) {
        const QSizeF size = cellSize(item->label());
        const QRectF rect(x, kTabTop, size.width(), size.height());
        // Every tab after the first that does not fit is hidden too.
        const bool visible = available.contains(rect);
        // With room up to 300, a tab of 80 at 250 would end at 330 and is hidden; a next one of 20
        // then starts at 330 and not at 250, where it would have fitted.
        x += size.width();  // past a tab that does not fit, so every later tab is hidden too
        item->setVisible(visible);
        item->setHighlighted(false);
        if (visible) {
            item->setItemRect(rect);
            item->setMenuItem(nullptr);
            continue;
        }
        // An empty rectangle contains and overlaps nothing, so a hidden tab cannot be hit by the
        // mouse or take part in reordering.
        item->setItemRect(QRectF());
        if (!m_menu) {
            m_menu = new QMenu(QStringLiteral("HIDDEN_TABS"), this);
            m_menu->setObjectName(QStringLiteral("hiddenTabsMenu"));
            QAction* first = m_menu->addAction(QStringLiteral("FIRST"));
            first->setVisible(false);  // a pull-down shows its first item in the button, not in the list
        }
        QAction* entry = m_menu->addAction(item->label());
        entry->setCheckable(true);
        entry->setChecked(item == selected);
        entry->setData(QVariant::fromValue(static_cast<QObject*>(item)));
        connect(entry, &QAction::triggered, this, [this, entry] { hiddenTabItemAction(entry); });
        item->setMenuItem(entry);
    }
    if (!m_menu) {
        m_overflowPopUpButton->hide();
        return;
    }
    m_overflowPopUpButton->setGeometry(QRectF(inset.x() + inset.width() - 10, inset.y() + (inset.height() - 10) / 2, 20, 10)
                                           .toRect());
    m_overflowPopUpButton->setMenu(m_menu);
    m_overflowPopUpButton->show();
}

void QXTabView::hiddenTabItemAction(QAction* menuItem)
{
    auto* item = qobject_cast<QXTabViewItem*>(menuItem->data().value<QObject*>());
    QXTabViewItem* selected = selectedTabViewItem();
    if (!item || item == selected) {
        // A checkable action flips its own mark before triggered is sent, so picking the entry of
        // the selected tab would clear it; this puts the mark back.
        menuItem->setChecked(item == selected);
        return;
    }
    // Selecting does not rebuild the menu, so the check marks are moved by hand. A visible tab has
    // no entry, hence the tests.
    if (selected && !selected->isVisible() && selected->menuItem())
        selected->menuItem()->setChecked(false);
    selectTabViewItem(item);
    menuItem->setChecked(true);
    update();
}

// QRectF::contains includes the edges, so a point on the border between two tabs goes to the one
// earlier in the list.
QXTabViewItem* QXTabView::tabViewItemAtPoint(const QPointF& point) const
{
    for (QXTabViewItem* item : m_tabItems)
        if (item->itemRect().contains(point))
            return item;
    return nullptr;
}

void QXTabView::mousePressEvent(QMouseEvent* event)
{
    event->accept();
    const QPointF p = event->position();
    QXTabViewItem* item = tabViewItemAtPoint(p);
    if (!item)
        return;
    m_draggedItem = item;
    m_startDragMousePoint = p;
    // Cleared so that a release without a move counts as a plain click and skips the new layout.
    m_draggedItemRect = QRectF();
    QXTabViewItem* selected = selectedTabViewItem();
    if (selected == item)
        return;
    if (selected && !selected->isVisible() && selected->menuItem())
        selected->menuItem()->setChecked(false);
    selectTabViewItem(item);
    item->setHighlighted(false);
    update();
}

void QXTabView::mouseMoveEvent(QMouseEvent* event)
{
    const QPointF p = event->position();
    if (!m_draggedItem || !(event->buttons() & Qt::LeftButton)) {
        // Hover: the tab under the mouse is shaded unless it is the selected one.
        QXTabViewItem* under = tabViewItemAtPoint(p);
        QXTabViewItem* selected = selectedTabViewItem();
        for (QXTabViewItem* item : m_tabItems) {
            const bool shade = item == under && item != selected;
            if (item->isHighlighted() != shade) {
                item->setHighlighted(shade);
                update(item->itemRect().toAlignedRect());
            }
        }
        return;
    }
    const QRectF inset = barInset();
    QRectF r = m_draggedItem->itemRect();
    // Keeps the grabbed point under the mouse: a tab at 100 pressed at 130 goes to 140 when the
    // mouse is at 170. The tab's itemRect keeps its old place through the drag, since dropItems
    // passes over the dragged tab.
    double x = p.x() - (m_startDragMousePoint.x() - r.x());
    x = std::max(x, kMargin);
    const double limit = inset.x() + inset.width() - kOverflowRoom;
    if (x + r.width() > limit)
        x = limit - r.width();
    r.moveLeft(x);
    m_draggedItemRect = r;
    // Must be set before dropItems, which relies on it. There is no minimum distance: the first
    // move with the left button held starts the drag.
    m_draggedItem->setDragged(true);
    pasteDraggedItem();
    dropItems();
    update();
}

// Finds the dragged tab's new place from the first tab it overlaps, moves it there in the list,
// and gives every tab a slot in draggedItemRect, packed from kMargin on. Hidden tabs have zero
// width and take no room.
bool QXTabView::pasteDraggedItem()
{
    const int from = static_cast<int>(m_tabItems.indexOf(m_draggedItem));
    if (from < 0)
        return false;
    int to = from;
    for (int i = 0; i < m_tabItems.size(); ++i) {
        QXTabViewItem* item = m_tabItems.at(i);
        if (item == m_draggedItem || !item->itemRect().intersects(m_draggedItemRect))
            continue;
        // Without this test, a wide tab stopped at kMargin would reach past the middle of the
        // first tab and could not take place 0.
        if (m_draggedItemRect.x() < kFirstPlaceX) {
            to = 0;
        } else {
            const double middle = item->itemRect().x() + item->itemRect().width() / 2;
            to = m_draggedItemRect.x() + m_draggedItemRect.width() > middle ? i + 1 : i;
        }
        // move() takes the tab out before putting it back, so the places after it shift down by
        // one. Tab 0 with its right edge at 160, over tab 1 whose middle is 150, gives 2 and then
        // 1.
        if (from < to)
            --to;
        break;
    }
    m_tabItems.move(from, to);
    double x = kMargin;
    for (QXTabViewItem* item : m_tabItems) {
        const QRectF r = item->itemRect();
        item->setDraggedItemRect(QRectF(x, r.y(), r.width(), r.height()));
        x += r.width();
    }
    return to != from;
}

// The other tabs jump to their slots at once. The dragged one is drawn from m_draggedItemRect
// instead, so its own slot stays open as a gap.
void QXTabView::dropItems()
{
    for (QXTabViewItem* item : m_tabItems) {
        if (!item->isDragged())
            item->setItemRect(item->draggedItemRect());
        item->setHighlighted(false);
    }
}

void QXTabView::mouseReleaseEvent(QMouseEvent* event)
{
    event->accept();
    // The dragged tab still has its itemRect from before the drag, so it needs a layout in the new
    // order to get its final place.
    if (m_draggedItem && m_draggedItem->isDragged() && m_draggedItemRect.width() > 0 && m_draggedItemRect.height() > 0)
        updateTabs();
    if (m_draggedItem)
        m_draggedItem->setDragged(false);
    m_draggedItem = nullptr;
    m_draggedItemRect = QRectF();
    update();
}

void QXTabView::leaveEvent(QEvent* event)
{
    for (QXTabViewItem* item : m_tabItems)
        item->setHighlighted(false);
    update();
    QWidget::leaveEvent(event);
}

void QXTabView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    m_stack->setGeometry(contentRect().toRect());
    updateTabs();
}

void QXTabView::drawItem(QPainter& painter, QXTabViewItem* item, const QRectF& rect) const
{
    const QPainterPath shape = tabPathForRect(rect);
    painter.save();
    if (item == selectedTabViewItem()) {
        QXGradient(white(0.918), white(0.7)).fillPath(painter, shape, 90);
        painter.setPen(white(0.576));
        painter.drawPath(shape);
    } else if (item->isHighlighted()) {
        painter.setClipPath(shape);
        painter.fillRect(rect, QColor(0, 0, 0, 26));
    }
    // Ends the clip used for the shade. The text pen is set after this, because restore() would
    // bring the old pen back.
    painter.restore();
    painter.setPen(palette().color(QPalette::WindowText));
    painter.drawText(rect, Qt::AlignCenter, item->label());
}

void QXTabView::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bar = titleTabBarRect();
    QXGradient(white(179 / 255.0), white(139 / 255.0)).fillRect(painter, bar, 90);
    // One pixel narrower on each side than the fill before it, which leaves the darker gradient
    // showing as side edges.
    QXGradient(white(197 / 255.0), white(150 / 255.0))
        .fillRect(painter, QRectF(bar.x() + 1, bar.y(), bar.width() - 2, bar.height()), 90);
    painter.setPen(white(0.576));
    painter.drawLine(QPointF(bar.x(), bar.bottom() - 0.5), QPointF(bar.right(), bar.bottom() - 0.5));
    painter.fillRect(contentRect(), white(224 / 255.0));
    for (QXTabViewItem* item : m_tabItems)
        if (item->isVisible() && !item->isDragged())
            drawItem(painter, item, item->itemRect());
    // Drawn last so that the dragged tab lies over the ones it passes.
    if (m_draggedItem && m_draggedItem->isDragged() && m_draggedItemRect.width() > 0 && m_draggedItemRect.height() > 0)
        drawItem(painter, m_draggedItem, m_draggedItemRect);
}
