// Corvilo, the main application.
#include "QXCVLApplication.h"
#include "QXCVLManager.h"
#include "windows/QXCVLController.h"

#include "corvilo/QXMainThreadGate.h"
#include "corvilo/cmdline.h"
#include "corvilo/filelog.h"
#include "corvilo/paths.h"

#include <QSocketNotifier>
#include <QStringList>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// Index 0 is the read end and index 1 the write end. A signal handler receives no context pointer,
// so the pipe has to live at file scope.
int g_termPipe[2] = {-1, -1};

void onTerm(int)
{
    // A signal handler may call only async-signal-safe functions, and write is one of them. When
    // the pipe is full the byte is dropped, which loses nothing: unread bytes already wake the
    // notifier.
    const char c = 1;
    (void)!::write(g_termPipe[1], &c, 1);
}

// SIGTERM quits the application as its Quit item does.
void quitOnSigterm(cvl::QXCVLApplication& app)
{
    // The drain loop below ends only when a read finds the pipe empty, so the read end must not
    // block or it would freeze the event loop. If no pipe can be made, SIGTERM keeps its default
    // action.
    if (::pipe2(g_termPipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_termPipe[0], QSocketNotifier::Read, &app);
    QObject::connect(notifier, &QSocketNotifier::activated, &app, [&app] {
        char c;
        // All waiting bytes are read before quitting, so several signals in quick succession
        // become one request and leave nothing to activate the notifier again.
        while (::read(g_termPipe[0], &c, 1) > 0) {
        }
        app.terminate();
    });
    struct sigaction sa {};
    sa.sa_handler = onTerm;
    sigemptyset(&sa.sa_mask);
    sa.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &sa, nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    // A code of 0 or more is the exit status of an option already answered; a negative one means
    // carry on.
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s [/SMS]\n"
            "Corvilo, the mobile-broadband connection manager: connects a cellular modem.\n"
            "  /SMS       open the SMS window at start\n"
            "  --help     show this text\n"
            "  --version  show the version\n");
        code >= 0)
        return code;
    // Copied before the application object exists, because Qt's constructor may take the options
    // it knows out of argv and lower argc.
    QStringList arguments;
    for (int i = 1; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    cvl::readStartOptions(arguments);
    cvl::QXCVLApplication app(argc, argv);
    // The application's messages also go to its own log, which the support report carries.
    if (corvilo::paths::ensureUserDataDir())
        corvilo::installFileLog(corvilo::applicationLogFile(), QStringLiteral("Corvilo"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvilo"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVILO_VERSION));
    QCoreApplication::setOrganizationDomain(QStringLiteral("corvilo.org"));

    quitOnSigterm(app);
    cvl::QXCVLManager* core = cvl::QXCVLManager::getInstance();
    // Declared after app, so it is destroyed first, while the application still exists.
    cvl::QXCVLController controller(core);
    if (core) {
        app.setShouldTerminate([&controller] { return controller.applicationShouldTerminate(); });
        // Replies and requests of the core go to the application.
        core->setApplicationHandlers([&app](bool quit) { app.replyToApplicationShouldTerminate(quit); },
                                     [&app] { app.terminate(); });
    }
    // Every state but active counts as resigning: inactive, hidden and suspended alike.
    QObject::connect(&app, &QGuiApplication::applicationStateChanged, &controller, [&controller](Qt::ApplicationState s) {
        if (s == Qt::ApplicationActive)
            controller.applicationDidBecomeActive();
        else
            controller.applicationWillResignActive();
    });
    QObject::connect(&app, &QCoreApplication::aboutToQuit, [] { QXMainThreadGate::instance().beginShutdown(); });
    // Queued so that it runs inside exec; a quit requested before the event loop starts would have
    // no effect.
    QMetaObject::invokeMethod(&controller, [&controller] { controller.applicationDidFinishLaunching(); },
                              Qt::QueuedConnection);
    const int status = app.exec();
    // A failed start gives exit status 1 whatever status the event loop returned.
    return controller.startFailed() ? 1 : status;
}
