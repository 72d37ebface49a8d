// Starts the crash watch of a process: the watcher program, as this process's user, seizes the
// process with ptrace and reports its crash (log lines, the crash dump tool in the user's
// session). Plain C++ without Qt, so that small test programs can build it in.
#pragma once

#include <sys/types.h>

namespace qxnetworker {

// Starts "<watcher> <pid> <tool> <proc>" detached (proc: the process file system that shows
// this process's numbers) (not a child of this process) with this process's
// environment, and lets it trace this process where the kernel asks for that (Yama). The
// watcher's pid, or -1 with errno set when it could not be started.
pid_t startCrashWatch(const char* watcherPath, pid_t pid, const char* toolPath, const char* procDir = "/proc");

}  // namespace qxnetworker
