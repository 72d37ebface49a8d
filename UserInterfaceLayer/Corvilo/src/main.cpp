// Corvilo, the main application.
#include "QXCVLApplication.h"
#include "QXCVLController.h"
#include "QXCVLManager.h"

#include "corvilo/QXMainThreadGate.h"

#include <QStringList>

// Starts the Qt application, ties its termination and activation events to the controller and
// core, and runs the event loop. The start options are read before the application object exists,
// and the launch step is queued, so it runs only once the loop is turning. A failed start turns
// the exit code into 1, whatever status the loop returned.
int main(int argc, char** argv)
{
    // Copied before the application object is built, because Qt's application constructors remove
    // the options they recognise from argv.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    cvl::readStartOptions(arguments);
    cvl::QXCVLApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("Corvilo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVILO_VERSION));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvilo.org"));

    cvl::QXCVLManager* core = cvl::QXCVLManager::getInstance();
    cvl::QXCVLController controller(core);
    if (core) {
        app.setShouldTerminate([&controller] { return controller.applicationShouldTerminate(); });
        // Replies and requests of the core go to the application.
        core->setApplicationHandlers([&app](bool quit) { app.replyToApplicationShouldTerminate(quit); },
                                     [&app] { app.terminate(); });
    }
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState s) {
        // Every state other than active, such as inactive, hidden or suspended, counts as
        // resigning.
        if (s == Qt::ApplicationActive)
            controller.applicationDidBecomeActive();
        else
            controller.applicationWillResignActive();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QXMainThreadGate::instance().beginShutdown(); });
    QMetaObject::invokeMethod(&controller, [&controller] { controller.applicationDidFinishLaunching(); },
                              Qt::QueuedConnection);
    const int status = app.exec();
    return controller.startFailed() ? 1 : status;
}
