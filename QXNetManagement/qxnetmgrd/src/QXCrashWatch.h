// The crash watch of one client process, run as the client's own user (started beside the
// client when it registers): a watcher thread seizes the process with ptrace; its first fault is
// logged and the crash dump tool started for it in the user's session, and the process dies as
// it would have. The watch ends with the process.
#pragma once

#include <QString>

#include <array>
#include <optional>

#include <sys/types.h>

namespace qxnetmgr {

// Real, effective, saved and file-system uids of a process, read from its status file below
// the process folder; none when it cannot be read.
std::optional<std::array<uid_t, 4>> processUids(const QString& procDir, pid_t pid);

// Watches the process until it ends: 0 when it was watched to its end, 1 when it could not be
// watched (another user's process, gone, or traced already), 2 for a bad argument.
int runCrashWatch(pid_t pid, const QString& toolPath, const QString& procDir = QStringLiteral("/proc"));

// Logs the crash of a process (its name, the kind of the fault) and starts the tool for it.
void reportCrash(pid_t pid, pid_t tid, int signo, const QString& toolPath, const QString& procDir);

// The user's folder of crash logs; writeCrashLog adds one for a crashed process there (the
// process's name, path, time, thread and fault), keeps the newest 10 of that name and answers
// its path, empty when it failed.
QString crashLogFolder();
QString writeCrashLog(const QString& folder, const QString& name, pid_t pid, pid_t tid, int signo,
                      const QString& procDir);

// Starts the crash dump tool with the process id, detached and with this process's user and
// environment; false (logged) when it could not be started.
bool startCrashDumpTool(pid_t pid, const QString& toolPath);

// Program entry: "qxcrashwatch <pid> <crash dump tool> [<process folder>]" (absolute paths; the
// process folder, "/proc" when not given, is the one that shows the process's numbers).
int qxcrashwatchMain(int argc, char** argv);

}  // namespace qxnetmgr
