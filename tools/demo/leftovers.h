// Which processes run a program of an installation below a root, whatever they call themselves.
#pragma once

#include <QString>
#include <QStringList>

#include <sys/types.h>
#include <vector>

namespace demo {

// The program file a process runs (<procDir>/<pid>/exe), empty when it cannot be read.
QString processProgram(const QString& procDir, pid_t pid);

// The processes among `pids` whose program file or argv[0] lies below `root`, except the daemon
// `daemon` and its other builds ("<daemon>_*"); each as "<name> (<pid>)".
QStringList installationProcesses(const QString& procDir, const std::vector<pid_t>& pids, const QString& root,
                                  const QString& daemon);

}  // namespace demo
