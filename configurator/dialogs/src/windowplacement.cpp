#include "cvl/windowplacement.h"

#include <QEvent>
#include <QGuiApplication>
#include <QScreen>
#include <QStringList>
#include <QWidget>

#include <algorithm>

namespace cvl {
namespace {

// Marks a window that has been placed once; later showings keep where the user left it.
constexpr char kPlacedProperty[] = "cvlWindowPlaced";
// Far beyond any screen: a value past it is no geometry.
constexpr int kLargest = 1 << 20;

bool placeable(const QWidget* widget)
{
    if (!widget->isWindow())
        return false;
    const Qt::WindowType type = widget->windowType();
    return type == Qt::Window || type == Qt::Dialog || type == Qt::Sheet || type == Qt::Tool;
}

QRect screenArea(const QPoint& point)
{
    QScreen* screen = QGuiApplication::screenAt(point);
    if (!screen)
        screen = QGuiApplication::primaryScreen();
    return screen ? screen->availableGeometry() : QRect();
}

}  // namespace

std::optional<QRect> parseOwnerGeometry(const QString& text)
{
    const QStringList parts = text.trimmed().split(u',');
    if (parts.size() != 4)
        return std::nullopt;
    int values[4];
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        values[i] = parts[i].trimmed().toInt(&ok);
        if (!ok || values[i] < -kLargest || values[i] > kLargest)
            return std::nullopt;
    }
    if (values[2] <= 0 || values[3] <= 0)
        return std::nullopt;
    return QRect(values[0], values[1], values[2], values[3]);
}

QString ownerGeometryText(const QRect& rect)
{
    return QStringLiteral("%1,%2,%3,%4").arg(rect.x()).arg(rect.y()).arg(rect.width()).arg(rect.height());
}

QPoint centredPosition(const QSize& size, const QRect& over, const QRect& area)
{
    QPoint corner(over.x() + (over.width() - size.width()) / 2, over.y() + (over.height() - size.height()) / 2);
    if (area.isValid()) {
        // Right and bottom first, so that a window larger than the area keeps its title bar on it.
        corner.setX(std::max(std::min(corner.x(), area.right() + 1 - size.width()), area.left()));
        corner.setY(std::max(std::min(corner.y(), area.bottom() + 1 - size.height()), area.top()));
    }
    return corner;
}

WindowPlacement::WindowPlacement(std::optional<QRect> owner, QObject* parent) : QObject(parent), m_owner(owner) {}

std::optional<QRect> WindowPlacement::ownerFromEnvironment()
{
    return parseOwnerGeometry(qEnvironmentVariable(kOwnerWindowVariable));
}

void WindowPlacement::place(QWidget* window) const
{
    QRect over;
    const QWidget* parent = window->parentWidget() ? window->parentWidget()->window() : nullptr;
    if (parent && parent->isVisible())
        over = parent->frameGeometry();
    else if (m_owner)
        over = *m_owner;
    const QRect area = screenArea(over.isValid() ? over.center() : QPoint());
    if (!over.isValid())
        over = area;
    window->move(centredPosition(window->frameGeometry().size(), over, area));
}

bool WindowPlacement::eventFilter(QObject* watched, QEvent* event)
{
    // The show event comes before the window is mapped, so it opens in its place.
    if (event->type() == QEvent::Show && watched->isWidgetType()) {
        auto* widget = static_cast<QWidget*>(watched);
        if (placeable(widget) && !widget->property(kPlacedProperty).toBool()) {
            widget->setProperty(kPlacedProperty, true);
            place(widget);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace cvl
