// File-system checks made with the credentials of the user a request comes from, so that the
// root daemon opens nothing for a user that the user could not open alone.
#pragma once

#include <QString>

#include <sys/types.h>
#include <vector>

namespace qxnetmgr {

// While alive, this thread's file-system uid, gid and groups are the requester's (only when the
// daemon runs as root and the requester is another user; otherwise nothing changes).
class QXRequesterIdentity {
public:
    explicit QXRequesterIdentity(uid_t requester);
    ~QXRequesterIdentity();
    QXRequesterIdentity(const QXRequesterIdentity&) = delete;
    QXRequesterIdentity& operator=(const QXRequesterIdentity&) = delete;

    // False when the identity could not be taken (nothing may be opened then).
    bool ok() const { return m_ok; }

private:
    bool m_switched = false;
    bool m_ok = true;
    gid_t m_savedGid = 0;
    std::vector<gid_t> m_savedGroups;
};

// Whether a device (a name under /dev) is a serial line that the requester may open for reading
// and writing: a character device of a serial or pseudo-terminal kind (never a console, virtual
// terminal or other device), opened as the requester. The reason is one text for every refusal.
bool requesterMayUseTty(const QString& deviceName, uid_t requester, QString* reason);

}  // namespace qxnetmgr
