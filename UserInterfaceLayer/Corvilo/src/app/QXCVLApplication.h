// The application object: a failure thrown by an event handler, timer, bus call or hook ends that
// operation, logged, never the process; a request to quit asks the delegate, which answers at
// once or later.
#pragma once

#include "windows/QXCVLWindowsCore.h"

#include <QApplication>

#include <functional>

namespace cvl {

class QXCVLApplication : public QApplication, public QXCVLApplicationCore {
    Q_OBJECT
public:
    QXCVLApplication(int& argc, char** argv);

    static QXCVLApplication* instance();

    bool notify(QObject* receiver, QEvent* event) override;

    // Asked by terminate(); none: quit at once.
    void setShouldTerminate(std::function<TerminateReply()> delegate) { m_shouldTerminate = std::move(delegate); }
    // A request to quit (the Quit menu item, the session's end).
    void terminate() override;
    // The later answer to a request answered "later".
    void replyToApplicationShouldTerminate(bool quit);

private:
    std::function<TerminateReply()> m_shouldTerminate;
    bool m_pending = false;
};

}  // namespace cvl
