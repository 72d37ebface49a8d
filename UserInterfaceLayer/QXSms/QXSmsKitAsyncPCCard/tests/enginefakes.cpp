#include "enginefakes.h"

#include "testsupport/application.h"

#include <QCoreApplication>

namespace enginetest {

void drainEvents()
{
    testsupport::ensureCoreApplication("qxsmskit_engine_tests");
    for (int i = 0; i < 10; ++i) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}

}  // namespace enginetest
