// Process lookup by name, from the process file system.
//
// A process's name is the base name of its argv[0] (from <proc>/<pid>/cmdline), or its
// "comm" when it has no command line (kernel threads). An exact match also requires that
// "comm" agrees with the first 15 bytes of the name (the kernel cuts "comm" there), which
// keeps a process that only pretends an argv[0] from matching. <proc>/<pid>/exe is not used:
// it cannot be read for another user's processes. Processes that have ended but were not yet
// reaped (zombies) count as dead.
#pragma once

#include <QString>

#include <sys/types.h>

class QXProcesses {
public:
    // procRoot: the process file system; tests pass a fixture folder of the same shape.
    explicit QXProcesses(const QString& procRoot = QStringLiteral("/proc"));

    // The lowest pid of a live process with exactly this name; below 1 when there is none.
    pid_t getPidProcessWithName(const QString& name) const;
    // The same among the processes of one user (by the real user id of <proc>/<pid>/status, else
    // the owner of <proc>/<pid>).
    pid_t getPidProcessWithName(const QString& name, uid_t owner) const;
    // The lowest pid of a live process whose name contains text; above 0 when found, else 0.
    pid_t getPidProcessLikeName(const QString& text) const;
    // The same among one user's processes whose environment holds environmentEntry ("NAME=value",
    // as in <proc>/<pid>/environ; empty: any).
    pid_t getPidProcessLikeName(const QString& text, uid_t owner, const QByteArray& environmentEntry) const;
    // The name of a live process; a null string when it is dead or unreadable.
    QString getNameProcessWithPid(pid_t pid) const;

private:
    struct Info {
        QByteArray name;
        QByteArray comm;
        uid_t owner = uid_t(-1);
    };
    bool readInfo(pid_t pid, Info* info) const;
    template <typename Pred> pid_t findFirst(Pred pred) const;

    QString m_root;
};
