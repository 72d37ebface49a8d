// QXCVLDeviceObserver application-id keychain-name [-supportOldDevices]
#include "QXCVLDeviceObserver.h"

#include <QXNetWorker/QXCVLPreferencesStorage.h>

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <unistd.h>
#include "corvilo/cmdline.h"

// Runs the agent as one process: answers the standard options, puts the two required arguments
// into the environment, then starts the agent and stays in the Qt event loop. When the loop ends,
// the agent is stopped before its plug-in is unloaded. An exception caught on the way is printed
// and becomes the status -5.
int main(int argc, char** argv)
{
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s APPLICATION-ID KEYCHAIN-NAME [-supportOldDevices]\n"
            "Starts Corvilo when a modem is plugged in or the computer wakes; hosts its tray item.\n");
        code >= 0)
        return code;
    if (argc < 3) {
        std::fprintf(stderr, "usage:   QXCVLDeviceObserver application-id keychain-name [-supportOldDevices]\n");
        std::fflush(stderr);
        sleep(5);
        // The parent process sees 251, since an exit status keeps its low eight bits (256 - 5).
        return -5;
    }
    std::fprintf(stderr, "Executable to id(%s) keychain(%s)\n", argv[1], argv[2]);
    // Set before the agent is made, so the values are there when it starts; the 1 replaces
    // inherited ones.
    setenv("CVL_ID", argv[1], 1);
    setenv("CVL_NAME", argv[2], 1);

    // A widget application: the hosted menu-bar item is a tray icon with a menu.
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    int status = 0;
    try {
        QXCVLDeviceObserver& agent = QXCVLDeviceObserver::instance();
        agent.start();
        // The option counts only as the third and last argument.
        if (argc == 4 && std::strcmp(argv[3], "-supportOldDevices") == 0)
            agent.startListeningForOldDevices();
        // Runs once the event loop turns, after start() has returned.
        QTimer::singleShot(0, &app, [&agent] {
            if (qxnetworker::QXCVLPreferencesStorage::getInstance()
                    ->getValueForPreference(QLatin1String(QXCVLDeviceObserver::kShowInMenuBar))
                    .toBool())
                agent.loadCVLMenuExtra();
        });
        app.exec();
        agent.stop();
        agent.unloadCVLMenuExtra();
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s\n", e.what());
        status = -5;
    }
    return status;
}
