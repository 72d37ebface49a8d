#include "QXCVLApplication.h"

#include "QXDockIconManager.h"

#include "QXCVLException.h"
#include "QXCVLManager.h"

#include <QDebug>

#include <exception>

namespace cvl {

QXCVLApplication::QXCVLApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
    setWindowIcon(QXDockIconManager::productIcon());
}

QXCVLApplication* QXCVLApplication::instance() { return qobject_cast<QXCVLApplication*>(QCoreApplication::instance()); }

bool QXCVLApplication::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const QXNamedException& e) {
        qWarning().noquote() << "Operation ended by" << QString::fromStdString(e.name()) << ":"
                             << QString::fromStdString(e.text());
    } catch (const std::exception& e) {
        qWarning().noquote() << "Operation ended by an error:" << e.what();
    } catch (...) {
        qWarning("Operation ended by an unknown error");
    }
    return false;
}

void QXCVLApplication::terminate()
{
    if (m_pending)
        return;  // the answer to the last request is still to come
    const TerminateReply reply = m_shouldTerminate ? m_shouldTerminate() : TerminateReply::Now;
    switch (reply) {
    case TerminateReply::Now:
        m_pending = false;
        quit();
        break;
    case TerminateReply::Later:
        m_pending = true;
        break;
    case TerminateReply::Cancel:
        m_pending = false;
        break;
    }
}

void QXCVLApplication::replyToApplicationShouldTerminate(bool quit)
{
    m_pending = false;
    if (quit)
        QApplication::quit();
}

}  // namespace cvl
