// The one place where the system's absolute paths are made.
// When CORVILO_ROOT is set, every path below lies under it (tests and the demo run in a
// temporary root, unprivileged).
#pragma once

#include <QString>
#include <QStringList>

namespace corvilo::paths {

// CORVILO_ROOT without a trailing slash, or "" when unset.
QString root();

// An absolute system path ("/var/run/qxnetmgr") placed under the root.
QString system(const QString& absolutePath);

// The install directories below are those of the build (<runstatedir> is /var/run, <localstatedir>
// /var, <sbindir> /usr/sbin in the package).
// The daemon's socket "<runstatedir>/qxnetmgr".
QString daemonSocket();
// A pid file "<runstatedir>/<name>.pid".
QString pidFile(const QString& name);
// Root's own state folder "<localstatedir>/lib/qxnetmgr", outside every folder users may write:
// the daemon's statistics stores, with the folders sysconfigDir() and connectScriptDir() inside.
QString daemonDataDir();
// The daemon's log file "<localstatedir>/log/qxnetmgr.log".
QString daemonLogFile();
// The crash dump tool "<sbindir>/qxcrashdump".
QString crashDumpTool();
// The shared folder of all users "<localstatedir>/lib/corvilo".
QString sharedSupportDir();
// The system's lock folder "/run/lock", where serial ports carry their "LCK..<tty>" files.
QString uucpLockDir();
// The system configuration store of the network core "<localstatedir>/lib/qxnetmgr/sysconfig".
QString sysconfigDir();
// Where older installations kept the statistics stores and the configuration store, inside the
// shared folder: "<sharedSupportDir>/qxnetmgr" and "<sharedSupportDir>/sysconfig".
QString oldDaemonDataDir();
QString oldSysconfigDir();

// Per-user folders: $XDG_DATA_HOME/corvilo and $XDG_CONFIG_HOME/corvilo (XDG defaults apply).
QString userDataDir();
QString userConfigDir();
// Makes the user's data folder when it is missing (mode 0700, missing parents 0700). False (with
// the reason) when it cannot be made, or when what is there is not a folder (a link counts as
// none) or belongs to another user.
bool ensureUserDataDir(QString* reason = nullptr);
// The user repository and profile store "corvilo.rep".
QString userRepositoryFile();
// The per-user application-support root that the main application and the configurator share
// (the same folder as userDataDir()).
QString applicationSupportDir();
// The configurator's private copy of its resources: <applicationSupportDir>/.Configurator/Resources.
QString configuratorPrivateResourcesDir();
// The configurator's settings file "HSCSD Info.txt" in the "Specific" folder of the private copy;
// the main application rewrites its "Status2" line there.
QString configuratorSettingsFile();

// Read-only resources: CORVILO_SHARE_DIR when set, else <prefix>/share/corvilo under the root.
QString shareDir();
// The configurator's shipped resources: <shareDir>/configurator/Resources.
QString configuratorResourcesDir();
// Info plug-ins: CORVILO_PLUGIN_DIR when set, else <libdir>/corvilo/plugins under the root.
QString pluginDir();
// The product's helper programs: <libexecdir>/corvilo under the root.
QString libexecDir();
// The configurator's profile hand-over tool: CORVILO_CONFIG_PROXY_TOOL when set, else
// <libexecdir>/corvilo/QXConfigProxyTool under the root.
QString configProxyTool();
// Where installed programs are looked for: <bindir> under the root.
QString applicationsDir();
// Desktop entry folders, in lookup order: $XDG_DATA_HOME/applications, then each of
// $XDG_DATA_DIRS (default /usr/local/share:/usr/share) with /applications, under the root.
QStringList desktopEntryDirs();
// The daemon's start script "<sysconfdir>/init.d/qxnetmgrd".
QString daemonStartScript();
// The daemon's systemd unit as the package installs it: "<unitdir>/qxnetmgrd.service".
QString daemonUnitFile();
// Whether systemd runs this machine (its folder "/run/systemd/system" exists).
bool systemdRuns();

// A serial device node "/dev/<name>" ("ttyUSB0"; a name already starting with "/dev/" is taken
// as that node). Empty for a name that is empty or climbs out of "/dev" ("..").
QString deviceNode(const QString& name);
// The modem connect scripts that the GSM device kit writes for the daemon's connect step:
// "<localstatedir>/lib/qxnetmgr/connect" (one folder per user inside, mode 0700).
QString connectScriptDir();
// The per-user log folder of the user-side programs: <userDataDir>/logs.
QString userLogDir();

// Creates a directory and its parents with the given mode for the last one; false on failure.
bool makeDirectory(const QString& path, unsigned mode = 0755);

// A folder that holds a privileged program's state: made with the mode (parents as
// makeDirectory) when missing. An existing one that is not a real folder owned by this process's
// user and closed to writes of others is moved aside under a name no one can guess
// ("<path>.refused-<random>") and made anew.
enum class OwnedDirectory { Ready, Replaced, Failed };
OwnedDirectory ensureOwnedDirectory(const QString& path, unsigned mode, QString* reason = nullptr);

// Whether a folder is this process's own: a real folder (not a link) owned by this process's
// user that neither its group nor others may write. False with the reason otherwise.
bool isOwnedClosedDirectory(const QString& path, QString* reason = nullptr);
// Makes such a folder with the mode when it is missing (missing parents 0755), then checks it as
// isOwnedClosedDirectory(). What is there already is never changed, taken over or moved.
bool makeOwnedClosedDirectory(const QString& path, unsigned mode, QString* reason = nullptr);
// Whether an open file is this process's own: a regular file with one name, owned by this
// process's user or by root, that neither its group nor others may write.
bool isOwnedClosedFile(int fd, QString* reason = nullptr);

// Moves what an older folder holds into a new folder: only entries that are this process's own
// (folders and regular files as above, never links or other kinds) and whose name the new folder
// lacks; a folder whose entries all moved is removed. Moving to another mount (a service's
// sandbox binds each folder apart) copies and then removes. The names moved and the names left,
// each with its reason.
struct MovedEntries {
    QStringList moved;
    QStringList left;
};
MovedEntries moveOwnedEntries(const QString& from, const QString& to);

// The owner check of a folder shared between users: a real folder owned by root or by this
// process's user; false (with the reason) for one that another user made first.
bool isTrustedSharedDirectory(const QString& path, QString* reason = nullptr);

}  // namespace corvilo::paths
