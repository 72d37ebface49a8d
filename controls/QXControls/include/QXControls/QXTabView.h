// A tab view that draws its own bar: folder-shaped tabs on a grey gradient bar, a hover shade,
// the selected tab filled with a light gradient. Tabs that do not fit are hidden and listed in
// a pull-down behind a small overflow button at the bar's right end; tabs are dragged sideways
// to change their order in the bar. The pages are kept in a stack below the bar.
#pragma once

#include "QXControls/QXControlsExport.h"

#include <QList>
#include <QPointer>
#include <QPushButton>
#include <QRectF>
#include <QVariant>
#include <QWidget>

class QAction;
class QMenu;
class QStackedWidget;

class QXCONTROLS_EXPORT QXTabViewItem : public QObject {
    Q_OBJECT
public:
    QXTabViewItem(const QVariant& identifier, const QString& label, QWidget* view);

    QVariant identifier() const { return m_identifier; }
    QString label() const { return m_label; }
    QWidget* view() const { return m_view; }

    QRectF itemRect() const { return m_itemRect; }
    void setItemRect(const QRectF& rect) { m_itemRect = rect; }
    QRectF draggedItemRect() const { return m_draggedItemRect; }
    void setDraggedItemRect(const QRectF& rect) { m_draggedItemRect = rect; }
    bool isVisible() const { return m_visible; }
    void setVisible(bool visible) { m_visible = visible; }
    bool isHighlighted() const { return m_highlighted; }
    void setHighlighted(bool highlighted) { m_highlighted = highlighted; }
    bool isDragged() const { return m_dragged; }
    void setDragged(bool dragged) { m_dragged = dragged; }
    // Its entry in the hidden-tabs menu; none while it is in the bar.
    QAction* menuItem() const { return m_menuItem; }
    void setMenuItem(QAction* item) { m_menuItem = item; }

private:
    QVariant m_identifier;
    QString m_label;
    QPointer<QWidget> m_view;
    QRectF m_itemRect;
    QRectF m_draggedItemRect;
    bool m_visible = false;
    bool m_highlighted = false;
    bool m_dragged = false;
    QPointer<QAction> m_menuItem;
};

// The overflow button: a pull-down drawn with the "overflow" images.
class QXCONTROLS_EXPORT QXImagePopUpButton : public QPushButton {
    Q_OBJECT
public:
    explicit QXImagePopUpButton(QWidget* parent = nullptr);
    bool isPopupPressed() const { return m_popupPressed; }
    void setMenu(QMenu* menu);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_popupPressed = false;
};

class QXCONTROLS_EXPORT QXTabView : public QWidget {
    Q_OBJECT
public:
    static constexpr double kBarHeight = 30;
    static constexpr double kMargin = 10;
    static constexpr double kOverflowRoom = 20;
    static constexpr double kTabTop = 5;
    static constexpr double kTabHeight = 25;
    static constexpr double kFirstPlaceX = 25;

    explicit QXTabView(QWidget* parent = nullptr);
    ~QXTabView() override;

    // The tab view owns the items it is given.
    QXTabViewItem* addTabViewItem(const QVariant& identifier, const QString& label, QWidget* view);
    QXTabViewItem* insertTabViewItem(const QVariant& identifier, const QString& label, QWidget* view, int index);
    void removeTabViewItem(QXTabViewItem* item);
    void selectTabViewItem(QXTabViewItem* item);
    QXTabViewItem* selectedTabViewItem() const;
    // The tabs in bar order (dragging changes it); the pages' own order stays.
    const QList<QXTabViewItem*>& tabItems() const { return m_tabItems; }

    QRectF titleTabBarRect() const { return QRectF(0, 0, width(), kBarHeight); }
    QRectF contentRect() const { return QRectF(0, kBarHeight, width(), height() - kBarHeight); }
    // A tab's size in the bar: its label's width + 20, 25 high.
    QSizeF cellSize(const QString& label) const;
    QXTabViewItem* tabViewItemAtPoint(const QPointF& point) const;

    // Lays the bar out: hides the tabs that do not fit and lists them in the menu.
    void updateTabs();
    QMenu* hiddenTabsMenu() const { return m_menu; }
    QXImagePopUpButton* overflowButton() const { return m_overflowPopUpButton; }
    void hiddenTabItemAction(QAction* menuItem);

    // The dragged tab's new place; true when the order changed.
    bool pasteDraggedItem();
    void dropItems();
    QXTabViewItem* draggedItem() const { return m_draggedItem; }
    QRectF draggedItemRectNow() const { return m_draggedItemRect; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    QXTabViewItem* addItem(QXTabViewItem* item, int index);
    void drawItem(class QPainter& painter, QXTabViewItem* item, const QRectF& rect) const;
    QRectF barInset() const;

    QStackedWidget* m_stack;
    QList<QXTabViewItem*> m_tabItems;
    QXImagePopUpButton* m_overflowPopUpButton;
    QMenu* m_menu = nullptr;
    QXTabViewItem* m_draggedItem = nullptr;
    QPointF m_startDragMousePoint;
    QRectF m_draggedItemRect;
};
