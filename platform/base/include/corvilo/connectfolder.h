// The folders of the modem connect scripts that the GSM device kit writes for the daemon's
// connect step (part of the path helper, corvilo/paths.h).
//
// The shared folder paths::connectScriptDir() is root's and closed to writes of others (the
// daemon and the system's tmpfiles make it): a user's folder in it is made by root. Users keep
// their scripts in their own runtime folder.
#pragma once

#include <QString>

namespace corvilo::paths {

// The user's runtime folder $XDG_RUNTIME_DIR/corvilo (under the root), when $XDG_RUNTIME_DIR is an
// absolute path to a real folder of this process's user closed to others; "" otherwise.
QString userRuntimeDir();
// The folder of this user's connect scripts: <userRuntimeDir>/connect, else (no runtime folder)
// the user's folder <connectScriptDir>/<uid>.
QString userConnectScriptDir();
// Makes that folder (mode 0700, the user's own) and checks it: in the shared folder only root
// makes folders, and a user takes only one that is theirs. false (with the reason) when it cannot
// be had.
bool prepareUserConnectScriptDir(QString* reason = nullptr);

}  // namespace corvilo::paths
