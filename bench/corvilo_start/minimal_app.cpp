// The reference for Corvilo's start and quit: a Qt Widgets main window with a menu bar that takes
// the same bus names, answers cvlIsReadyForInvocation once the window is shown, and quits on
// SIGTERM.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusConnectionInterface>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QSocketNotifier>

#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {

// SIGTERM reaches the event loop through a pipe: the handler writes a byte, a socket notifier
// wakes on it, and the application quits from ordinary code. The bus names are taken before the
// object is registered and the window is built. A readiness flag, set by a queued call, separates
// a program that owns its names from one whose event loop is running.
int g_pipe[2] = {-1, -1};

void onTerm(int)
{
    // Only write is used here because it may be called in a signal handler, while Qt's functions
    // may not. The byte's value is not looked at.
    const char c = 1;
    (void)!::write(g_pipe[1], &c, 1);
}

class Service : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.corvilo.QXCVLExternalCommProtocol")
public:
    bool ready = false;
public Q_SLOTS:
    Q_SCRIPTABLE bool cvlIsReadyForInvocation() { return ready; }
};

}  // namespace

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    // Non-blocking, so a full pipe cannot stall the handler. Without a pipe, SIGTERM keeps its
    // default action.
    if (::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) == 0) {
        auto* notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, &app);
        QObject::connect(notifier, &QSocketNotifier::activated, &app, [] { QCoreApplication::quit(); });
        struct sigaction sa {};
        sa.sa_handler = onTerm;
        sigemptyset(&sa.sa_mask);
        ::sigaction(SIGTERM, &sa, nullptr);
    }
    QDBusConnection bus = QDBusConnection::sessionBus();
    Service service;
    // A name that already has an owner ends the program at once with 1, instead of queueing for
    // it.
    for (const char* name : {"org.corvilo.Corvilo", "org.corvilo.QXCVLProfileModulName_sorvelat"}) {
        if (bus.interface()->registerService(QString::fromLatin1(name), QDBusConnectionInterface::DontQueueService)
                .value() != QDBusConnectionInterface::ServiceRegistered)
            return 1;
    }
    bus.registerObject(QStringLiteral("/org/corvilo/QXCVLProfileModulName_sorvelat"), &service,
                       QDBusConnection::ExportScriptableSlots);

    QMainWindow window;
    QMenu* file = window.menuBar()->addMenu(QStringLiteral("File"));
    file->addAction(QStringLiteral("Quit"), &app, &QCoreApplication::quit);
    window.menuBar()->addMenu(QStringLiteral("Help"))->addAction(QStringLiteral("About"));
    window.setCentralWidget(new QLabel(QStringLiteral("ready")));
    window.show();
    // Queued, so the flag turns true only when exec() handles events, after show().
    QMetaObject::invokeMethod(&app, [&service] { service.ready = true; }, Qt::QueuedConnection);
    return app.exec();
}

#include "minimal_app.moc"
