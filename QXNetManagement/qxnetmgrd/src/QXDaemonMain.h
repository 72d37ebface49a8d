// Start-up of the two daemon builds.
#pragma once

namespace qxnetmgr {

class QXNetSessionMgrEnv;

// The self-daemonising build: pid lock, daemonising and signal handlers unless -f.
int qxnetmgrdMain(int argc, char** argv);
// The service build (systemd, Type=simple): foreground, always with signal handlers.
int qxnetmgrdServiceMain(int argc, char** argv);

// SIGHUP and SIGTERM set bits in the settings record's signal flags; SIGTSTP, SIGTTOU and SIGTTIN
// are ignored; SIGCHLD takes its default action, so that children's exit statuses can be read.
void installSignalHandlers();
// The boot step (--restore-resolver): puts back the resolver file that a connection of an earlier
// boot replaced, where the file still holds what was written then. 0 when done or nothing to do.
int restoreResolverAtBoot();
// Takes (or, when already held, rewrites) the pid lock; exits the process when it cannot.
void takePidLock();
// Raises the soft limit of open files to the hard limit.
void raiseFileLimit();

}  // namespace qxnetmgr
