// The main window end to end (the demo without --cli).
#pragma once

#include <QString>

namespace demo {

struct MainWindowDemoOptions {
    bool simulator = false;  // the simulator even with a modem plugged in
    bool verbose = false;    // the daemon's own lines
    QString outDir;          // pictures and Corvilo's log
};

// Runs the demo; 0 when the window connected and disconnected and everything ended cleanly.
int runMainWindowDemo(int argc, char** argv, const MainWindowDemoOptions& options);

}  // namespace demo
