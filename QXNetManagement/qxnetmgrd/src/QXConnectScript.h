// The modem connect script named by a start request. The path comes from any local user and the
// daemon is root: the script is read as data (size-bounded) and played by our own dialer, never
// executed. It must be an absolute path to a regular file, opened without following a symbolic
// link, owned by root or the requesting user and not writable by others.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>
#include <sys/types.h>

namespace qxnetmgr {

// The script's text; nullopt (with the reason) when the file is refused or is not a valid script.
std::optional<QByteArray> readConnectScript(const QString& path, uid_t requester, QString* reason);

}  // namespace qxnetmgr
