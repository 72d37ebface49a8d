#include "qxsms/AddrCollapsibleBox.h"

#include "qxsms/AddrTokenField.h"
#include "qxsms/addrpasteboard.h"

#include <QDragEnterEvent>
#include <QPainter>

AddrCollapsibleBox::AddrCollapsibleBox(QWidget* parent) : AddrCollapsibleBox(QRect(), parent) {}

AddrCollapsibleBox::AddrCollapsibleBox(const QRect& frame, QWidget* parent) : CollapsibleBox(frame, parent)
{
    setAcceptDrops(true);
}

bool AddrCollapsibleBox::accepting() const
{
    // A read-only field takes no tokens, also not through its box.
    return m_addressTokens && m_addressTokens->isEditable() && isExpanded();
}

void AddrCollapsibleBox::setHighlight(bool on)
{
    if (m_highlight != on) {
        m_highlight = on;
        update();
    }
}

void AddrCollapsibleBox::dragEnterEvent(QDragEnterEvent* event)
{
    if (!accepting()) {
        event->ignore();
        return;
    }
    setHighlight(true);
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AddrCollapsibleBox::dragLeaveEvent(QDragLeaveEvent* event)
{
    setHighlight(false);
    CollapsibleBox::dragLeaveEvent(event);
}

void AddrCollapsibleBox::dropEvent(QDropEvent* event)
{
    setHighlight(false);
    if (!accepting() || !addrpasteboard::hasAnyType(event->mimeData(), addrpasteboard::dragTypes()) ||
        !m_addressTokens->appendTokensFrom(event->mimeData())) {
        event->ignore();
        return;
    }
    event->setDropAction(Qt::CopyAction);
    event->accept();
}

void AddrCollapsibleBox::paintEvent(QPaintEvent* event)
{
    CollapsibleBox::paintEvent(event);
    if (!m_highlight)
        return;
    QPainter p(this);
    p.setPen(QPen(palette().color(QPalette::Highlight), 3));
    p.drawRect(rect().adjusted(1, 1, -2, -2));
}
