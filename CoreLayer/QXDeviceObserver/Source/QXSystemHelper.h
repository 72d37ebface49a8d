// Outside programs, volumes and processes: the small system services of device detection.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

// Runs programs with an argument list, never through a shell. Tests record the runs instead.
class QXCommandRunner {
public:
    virtual ~QXCommandRunner() = default;
    // Starts the program without waiting; false when it could not be started.
    virtual bool start(const QString& program, const QStringList& arguments) = 0;
    // The process-wide runner of real programs.
    static QXCommandRunner& system();
};

struct QXMountEntry {
    QString source;      // "/dev/sr0"
    QString mountPoint;  // "/media/user/Driver Disk"
};

class QXSystemHelper {
public:
    // The mounts of /proc/self/mountinfo (escapes such as "\040" decoded); malformed lines are
    // skipped.
    static QList<QXMountEntry> parseMountInfo(const QByteArray& text);
    static QList<QXMountEntry> mounts();

    // Sends a signal ("TERM", "HUP", ...) to every process of this name (the base name of its
    // argv[0]). Returns the number of processes signalled; -1 for an unknown signal name.
    static int sendSignalToProcess(const QString& signalName, const QString& processName);

    // Commands that unmount a disk's volumes and eject a disk ("sr0").
    static QList<QStringList> unmountDiskCommands(const QString& bsdName, bool force);
    static QStringList ejectDiskCommand(const QString& bsdName);
};

// The name of the first mounted volume whose device begins with the given name ("sr0",
// "sdb" matches "/dev/sdb1"), or an empty text.
QString volumeNameForBSD(const QString& bsdName);
