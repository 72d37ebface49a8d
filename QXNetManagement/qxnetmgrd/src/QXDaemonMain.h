// Start-up of the two daemon builds.
#pragma once

namespace qxnetmgr {

class QXNetSessionMgrEnv;

// The self-daemonising build: pid lock, daemonising and signal handlers unless -f.
int qxnetmgrdMain(int argc, char** argv);
// The service build (systemd, Type=simple): foreground, always with signal handlers.
int qxnetmgrdServiceMain(int argc, char** argv);

// SIGHUP and SIGTERM set bits in the settings record's signal flags; SIGCHLD, SIGTSTP, SIGTTOU
// and SIGTTIN are ignored.
void installSignalHandlers();
// Takes (or, when already held, rewrites) the pid lock; exits the process when it cannot.
void takePidLock();
// Raises the soft limit of open files to the hard limit.
void raiseFileLimit();

}  // namespace qxnetmgr
