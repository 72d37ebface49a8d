// The main window end to end (the demo without --cli).
#pragma once

#include <QString>

namespace demo {

struct MainWindowDemoOptions {
    bool simulator = false;  // the simulator even with a modem plugged in
    bool verbose = false;    // the daemon's own lines
    QString outDir;          // pictures and Corvilo's log
    QString scenario;        // the simulator's scenario file; empty: the Halvik TR620
    // A user's test: this program (python3) drives Corvilo through its windows, on a display with
    // a window manager and the accessibility bus, in place of the demo's own steps; its exit
    // status is the run's.
    QString driver;
};

// Runs the demo; 0 when the window connected and disconnected and everything ended cleanly.
int runMainWindowDemo(int argc, char** argv, const MainWindowDemoOptions& options);

}  // namespace demo
