// The titles of the daemon's log lines ("[TITLE] -> text"), shared with the crash dump tool.
#pragma once

namespace corvilo {

// Log titles, by index.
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
constexpr int kLogTitleCount = 8;

// The text of each title, by index.
constexpr const char* kLogTitleTexts[kLogTitleCount] = {"DEATH", "EXIT",  "QXNETMGR", "IFSESSION",
                                                         "DBACCESS", "DEBUG", "ERROR",    "DAEMON"};

}  // namespace corvilo
