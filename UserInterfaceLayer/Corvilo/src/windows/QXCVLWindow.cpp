/*
 * Turns Return and Enter into a call of the connect handler, and posts the save request through
 * the centre set on the window or the default one.
 */
#include "QXCVLWindow.h"

#include "corvilo/QXDistributedNotificationCenter.h"

#include <QKeyEvent>

namespace cvl {

QXCVLWindow::QXCVLWindow(QWidget* parent) : QWidget(parent) {}

void QXCVLWindow::keyPressEvent(QKeyEvent* event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        if (m_connect)
            m_connect();
        // Accepted even with no handler set, so these keys don't go on to the parent widget.
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

void QXCVLWindow::sendSaveNotification()
{
    QXDistributedNotificationCenter& center = m_center ? *m_center : QXDistributedNotificationCenter::defaultCenter();
    center.post(QLatin1String(kSupportInfoSaveNotification));
}

}  // namespace cvl
