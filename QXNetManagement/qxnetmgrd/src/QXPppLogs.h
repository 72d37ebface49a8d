// pppd's log of each user's last connection, "<daemonDataDir>/ppp/ppp-<uid>.log" in a folder only
// root may enter: pppd writes it (its "logfile" option), and the daemon hands it out to that user
// alone.
#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

#include <sys/types.h>

namespace qxnetmgr {

struct QXNetClient;

QString pppLogFolder();
QString pppLogFile(uid_t owner);

// Makes the folder root's alone and removes the owner's log of an earlier connection: the path
// pppd is to write, or empty (with the reason) when the folder cannot be used.
QString preparePppLog(uid_t owner, QString* reason);

// The last `maxBytes` of the user's log, from a line start; nothing when there is no log (or it
// is no regular file).
std::optional<QByteArray> readPppLog(uid_t owner, size_t maxBytes);

// The handler of the pppd log request (12): the log of the peer's own last connection (root may
// name a user with parameter 18); "no session data" (13) when there is none.
void handOutPppLog(QXNetClient& client);

}  // namespace qxnetmgr
