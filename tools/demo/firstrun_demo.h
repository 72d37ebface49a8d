// A new user's first run end to end, driven through the windows.
#pragma once

#include <QString>

namespace demo {

struct FirstRunOptions {
    QString outDir;                 // pictures, logs and the modem's transcript
    QString modem = QStringLiteral("halvik-tr620");  // which simulated modem is plugged in
    QString wrongPin;               // the user mistypes the PIN (this one)
    QString installedFrom;          // a system root where the package is installed: its programs, not this build's
    bool simulator = false;         // run on the simulator even when a modem is plugged in
    bool journey = false;           // after the first run also SMS in and out and the GPS position
    bool connectDuringSetup = false;  // the user presses the main window's Connect while the configurator runs
    bool customSettingsClosed = false;  // the user opens the custom settings from the manual operator choice
                                        // and closes them unsaved: the plan's access point is dialled
    bool verbose = false;
};

// The modems the first run knows, for the usage text.
QString firstRunModems();

int runFirstRunDemo(char** argv, const FirstRunOptions& options);

}  // namespace demo
