#include "cvl/configurator.h"

#include "cvl/app.h"
#include "cvl/eingabe.h"
#include "cvl/eingabevpn.h"
#include "cvl/enginehooks.h"
#include "cvl/manualselection.h"
#include "cvl/modulutils.h"
#include "cvl/windowplacement.h"

#include "cvl/mainwindow.h"

#include <QSocketNotifier>
#include <QTimer>

#include <csignal>
#include <sys/socket.h>
#include <unistd.h>

namespace cvl {
namespace {

int g_signalPipe[2] = {-1, -1};

void onTerminationSignal(int)
{
    const char byte = 1;
    [[maybe_unused]] const ssize_t n = ::write(g_signalPipe[1], &byte, 1);
}

// SIGTERM and SIGINT count as the main window's close button.
void watchTerminationSignals(QObject* owner)
{
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0, g_signalPipe) != 0)
        return;
    auto* notifier = new QSocketNotifier(g_signalPipe[0], QSocketNotifier::Read, owner);
    QObject::connect(notifier, &QSocketNotifier::activated, notifier, [] {
        char buffer[16];
        while (::read(g_signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        mainWindow6().Event_CancelClose();
        // A modal dialog (the PIN entry) would keep the sequencer waiting: it closes as by its
        // close box, and the phase that opened it ends the run.
        if (QWidget* modal = QApplication::activeModalWidget())
            modal->close();
    });
    struct sigaction action {};
    action.sa_handler = onTerminationSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace

ConfiguratorApplication::ConfiguratorApplication(int& argc, char** argv) : QApplication(argc, argv)
{
    setQuitOnLastWindowClosed(false);
}

ConfiguratorApplication::~ConfiguratorApplication() = default;

ConfiguratorApplication* ConfiguratorApplication::instance()
{
    return dynamic_cast<ConfiguratorApplication*>(QCoreApplication::instance());
}

bool ConfiguratorApplication::notify(QObject* receiver, QEvent* event)
{
    if (m_quitting)
        return false;  // the run is over: no handler runs after the quit
    try {
        return QApplication::notify(receiver, event);
    } catch (const QuitException& quit) {
        endRun(quit.code);
    } catch (...) {
        const std::exception_ptr error = std::current_exception();
        try {
            ConfiguratorApp::Event_UnhandledException(error);
            endRun(1);
        } catch (const QuitException& quit) {
            endRun(quit.code);
        } catch (...) {
            endRun(1);
        }
    }
    return true;
}

void ConfiguratorApplication::endRun(int code)
{
    if (!m_quitting) {
        m_quitting = true;
        m_exitCode = code == 0 && App().runFailed ? 1 : code;
    }
    QCoreApplication::exit(m_exitCode);
}

void rethrowPendingQuit()
{
    if (ConfiguratorApplication* app = ConfiguratorApplication::instance(); app && app->quitting())
        throw QuitException(app->exitCode());
}

int runConfigurator(int argc, char** argv)
{
    // The argument (a device hint of the main application) is not used.
    ConfiguratorApplication app(argc, argv);
    app.setApplicationName(QStringLiteral("CVL Configurator"));
    installProgramHooks();
    app.installEventFilter(new WindowPlacement(WindowPlacement::ownerFromEnvironment(), &app));
    if (qEnvironmentVariableIsSet("CVL_MESSAGE_LOG"))
        setManualSelectionRunner(loggedManualSelection());
    watchTerminationSignals(&app);
    QTimer::singleShot(0, &app, [] { ConfiguratorApp::Event_Open(); });
    const int code = app.exec();
    app.finishRun();
    ConfiguratorApp::Event_Close();
    dropEingabe();
    dropEingabeVPN();
    // The windows go before the application; the application object's settings write their
    // file as they are released.
    resetEngine();
    ConfiguratorApp::resetState();
    resetApp();
    return code;
}

}  // namespace cvl
