/*
 * Shows one message on a white page: an optional picture at the top left, the address beside it, a
 * grey line and the text below. The setters store their value and call layoutContents, which
 * places the two child views, works out where the line goes and fits the widget's height to the
 * content; paintEvent then draws just the picture and the line from those results. Resizing and
 * showing the widget run the same layout, so m_inLayout keeps it from entering itself.
 */
#include "smskit/SXRMessageView.h"

#include <QLabel>
#include <QPainter>
#include <QScrollArea>
#include <QScrollBar>
#include <QTextEdit>

namespace smskit {

SXRMessageView::SXRMessageView(QWidget* parent) : QWidget(parent)
{
    m_addressView = new QLabel(this);
    m_addressView->setObjectName(QStringLiteral("addressView"));
    // Sender and recipients come from outside: never laid out as markup.
    m_addressView->setTextFormat(Qt::PlainText);
    m_addressView->setWordWrap(true);
    m_addressView->setTextInteractionFlags(Qt::NoTextInteraction);
    m_addressView->setGeometry(QRect());
    m_messageView = new QTextEdit(this);
    m_messageView->setObjectName(QStringLiteral("messageView"));
    m_messageView->setReadOnly(true);
    m_messageView->setTextInteractionFlags(Qt::TextSelectableByMouse | Qt::TextSelectableByKeyboard);
    m_messageView->setFrameShape(QFrame::NoFrame);
    // Neither scroll bar is wanted: layoutContents makes this view as tall as its document, and
    // scrolling is left to a surrounding QScrollArea.
    m_messageView->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageView->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    m_messageView->setGeometry(QRect());
}

void SXRMessageView::setAddress(const QString& address)
{
    // Null and empty differ here: with a null address layoutContents hides address, line and text,
    // while an empty one still gets the full layout.
    m_address = address;
    m_addressView->setText(address.isNull() ? QString() : address);
    layoutContents();
}

void SXRMessageView::setMessage(const QString& message)
{
    m_message = message;
    m_messageView->setPlainText(message.isNull() ? QString() : message);
    layoutContents();
}

void SXRMessageView::setFoto(const QImage& foto)
{
    // Scaled once to a fixed square, so that painting needs no scaling and the layout can count on
    // kFotoSize.
    m_foto = foto.isNull() ? QImage()
                           : foto.scaled(kFotoSize, kFotoSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    layoutContents();
}

void SXRMessageView::initSizes()
{
    if (parentWidget())
        resize(parentWidget()->size());
}

void SXRMessageView::resizeEvent(QResizeEvent* event)
{
    QWidget::resizeEvent(event);
    layoutContents();
}

void SXRMessageView::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    layoutContents();
}

void SXRMessageView::layoutContents()
{
    // The resize() calls below can bring resizeEvent straight back here.
    if (m_inLayout)
        return;
    m_inLayout = true;
    const int w = width();
    int top = 10;  // distance from the view's top edge
    int column = 0;
    if (!m_foto.isNull()) {
        column = 10 + kFotoSize + 10;
        top = 10 + kFotoSize + 3;
    }
    if (m_address.isNull()) {
        // Nothing but the background (and the picture).
        m_addressView->setGeometry(QRect());
        m_messageView->setGeometry(QRect());
        m_separatorY = -1;
        m_inLayout = false;
        update();
        return;
    }
    const int addressWidth = qMax(1, w - column - 20);
    const int addressHeight = m_addressView->heightForWidth(addressWidth);
    m_addressView->setGeometry(column + 10, 10, addressWidth, qMax(addressHeight, m_addressView->sizeHint().height()));
    // Without a picture and with an address 16 high, the address ends at 26, the line lies at 31
    // and the text starts at 41. With a picture, top keeps the line below it.
    m_separatorY = qMax(m_addressView->geometry().bottom() + 1, top) + 5;
    const int textTop = m_separatorY + 10;
    const int textWidth = qMax(1, w - 14);
    m_messageView->document()->setTextWidth(textWidth);
    m_messageView->setGeometry(7, textTop, textWidth, 1);
    const int textHeight = int(m_messageView->document()->size().height()) + 2;
    m_messageView->resize(textWidth, textHeight);

    const int needed = textTop + textHeight + 10;
    // A widget inside a scroll area has the viewport as parent and the area as grandparent.
    QScrollArea* area = parentWidget() ? qobject_cast<QScrollArea*>(parentWidget()->parentWidget()) : nullptr;
    if (needed > height()) {
        resize(w, needed);
        if (area)
            area->verticalScrollBar()->setValue(0);
    } else if (area) {
        const QSize visible = area->viewport()->size();
        // After a long message the widget may be taller than the viewport; if the new content
        // fits, it shrinks back and nothing is left to scroll.
        if (visible.height() > needed && height() > visible.height()) {
            resize(w, visible.height());
            area->viewport()->update();
        }
    }
    m_inLayout = false;
    update();
}

void SXRMessageView::paintEvent(QPaintEvent*)
{
    QPainter p(this);
    p.fillRect(rect(), Qt::white);
    if (!m_foto.isNull())
        p.drawImage(QPoint(10, 10), m_foto);
    if (m_separatorY >= 0) {
        p.setPen(QPen(Qt::gray, 1));
        p.drawLine(10, m_separatorY, width() - 10, m_separatorY);
    }
}

}  // namespace smskit
