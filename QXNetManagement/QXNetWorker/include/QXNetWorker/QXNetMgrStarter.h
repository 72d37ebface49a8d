// Makes sure that the connection daemon runs, starting it with administrator rights when it does
// not, and repairs the permissions of the shared folder and of the user's profile store.
//
// Where systemd listens on the daemon's socket (socket activation), connecting starts the daemon:
// nothing else is done. Elsewhere the start script runs with administrator rights from pkexec
// (polkit); CORVILO_PRIVILEGED_LAUNCHER names another launcher with the same calling form (tests). Each privileged step is one launcher run, waited
// for. A run that the user refused (launcher status 126 or 127) throws
// "Fatal error. Imposible to copy authorization rights".
#pragma once

#include "QXNetWorker/QXNetWorkerExport.h"

#include <QString>
#include <QStringList>

#include <memory>

class QXProcesses;

namespace qxnetworker {

class QXNETWORKER_EXPORT QXNetMgrStarter {
public:
    static constexpr const char kDaemonName[] = "qxnetmgrd";
    // The build the shipped system service runs.
    static constexpr const char kServiceDaemonName[] = "qxnetmgrd_launchd";
    static constexpr const char kLauncherEnvironment[] = "CORVILO_PRIVILEGED_LAUNCHER";
    static constexpr const char kDefaultLauncher[] = "/usr/bin/pkexec";
    // Mode of the shared folder: every user may write, nobody replaces another's files.
    static constexpr unsigned kSharedFolderMode = 01777;

    // procRoot: the process file system (tests pass a fixture folder).
    explicit QXNetMgrStarter(const QString& procRoot = QStringLiteral("/proc"));
    ~QXNetMgrStarter();
    QXNetMgrStarter(const QXNetMgrStarter&) = delete;
    QXNetMgrStarter& operator=(const QXNetMgrStarter&) = delete;

    static std::unique_ptr<QXNetMgrStarter> defaultStarter();

    // The daemon's socket takes a connection, or a process named "qxnetmgrd" or
    // "qxnetmgrd_launchd" runs.
    bool isValid() const;
    // The daemon's socket takes a connection (which is closed at once).
    static bool daemonAnswers();
    // True when the daemon runs or its socket takes connections (systemd then starts it);
    // otherwise runs its start script with "start" with administrator rights: true when that run
    // succeeded (it does not wait for the daemon).
    bool start();
    // Throws "Possibility to stop qxnetmgr not implemented".
    [[noreturn]] void stop();

    // Makes sure that a launcher for privileged runs is there; throws
    // "Fatal error. Imposible to create authorization reference" when there is none.
    void authorization();
    // True when this process was itself started with administrator rights by the launcher.
    bool copyAuthorization() const;

    // The shared folder exists and all nine rwx bits are set.
    bool checkPermissions() const;
    // Sets the shared folder's mode itself when it can; otherwise creates it or sets its mode,
    // and makes root its owner, with administrator rights.
    bool repairPermissions();
    // The user's store folder is absent, or writable and its store file (when there) writable.
    bool checkPermissionsForUser() const;
    // Gives the store folder and file back to the user, with administrator rights.
    bool repairPermissionsForUser();

private:
    // Runs program with administrator rights and waits for it: true when it succeeded.
    bool runPrivileged(const QString& program, const QStringList& arguments);

    std::unique_ptr<QXProcesses> m_processes;
    QString m_launcher;  // empty until authorization()
};

}  // namespace qxnetworker
