// qxcrashdump <pid>: tells the user that a process of the product crashed.
#include "QXCrashDumpLog.h"
#include "QXCrashDumpTool.h"

#include <QApplication>

#include <cstdlib>
#include <syslog.h>
#include "corvilo/cmdline.h"

using namespace qxcrashdump;

int main(int argc, char** argv)
{
    // A negative code means no standard option was answered and the program goes on.
    if (const int code = corvilo::answerStandardOptions(argc, argv,
            "Usage: %s PID\n"
            "Tells the user that a Corvilo process (PID) crashed and offers the support report.\n");
        code >= 0)
        return code;
    if (argc < 2) {
        logLine(LOG_ERR, kLogError, "utility usage error");
        return -1;
    }
    const long pid = std::strtol(argv[1], nullptr, 10);
    (void)pid;  // the alert does not name the process
    // Checked before QApplication is built, because Qt aborts the process when it cannot reach a
    // display. QT_QPA_PLATFORM alone is enough, for example for the offscreen platform.
    if (qEnvironmentVariableIsEmpty("DISPLAY") && qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
        qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) {
        logLine(LOG_ERR, kLogError, "No graphical session to show the crash alert for process %s", argv[1]);
        return 0;
    }
    QApplication app(argc, argv);
    // Hiding the alert closes the last window; without this Qt could quit by itself, while the
    // exit code should come from finished().
    app.setQuitOnLastWindowClosed(false);
    QXCrashDumpTool tool;
    QObject::connect(&tool, &QXCrashDumpTool::finished, &app, [](int code) { QCoreApplication::exit(code); });
    tool.notifyToUser();
    return app.exec();
}
