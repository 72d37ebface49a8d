// The crash dump tool's log: every line as "[TITLE] -> text" to the system log (identity
// "qxcrashdump", facility local5) and to standard output.
#pragma once

namespace qxcrashdump {

enum QXLogTitle : int {
    kLogDeath = 0,
    kLogExit = 1,
    kLogManager = 2,
    kLogIfSession = 3,
    kLogDbAccess = 4,
    kLogDebug = 5,
    kLogError = 6,
    kLogDaemon = 7,
};

void logLine(int level, int title, const char* format, ...) __attribute__((format(printf, 3, 4)));

}  // namespace qxcrashdump
