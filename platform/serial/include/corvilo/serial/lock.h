// One owner per serial port, within the process and across processes.
//
// Within the process a registry maps the tty to its owner; the same owner may claim again
// (counted), others are refused. Across processes the UUCP lock file "LCK..<tty>" in the system's
// lock folder holds the owner's pid ("%10d\n"), as dial-up and terminal programs read and write
// it. While a Port is open, TIOCEXCL and flock guard its descriptor as well.
//
// The lock folder is writable by every user (01777), so a lock file found there counts only when
// no user could have planted it to block a port they may not open themselves:
// - it is a regular file we can read (not a link, a FIFO or anything else);
// - its owner could open the tty: root, the device node's owner, or a user its group, its ACL or
//   its mode grants reading and writing;
// - it names a live process of its owner or of root (pppd writes its file as root).
// An empty file, or one without a number, of such an owner counts for a few seconds (it may be being
// written in place). Every other file is stale: exchanged for ours in one step (so that the name is
// never free for another file in between) and removed while it is still the file we read. One the
// sticky folder keeps us from replacing leaves the claim to the registry and the kernel locks. A user who may open the tty can hold it anyway; one who may not cannot
// block it through a file.
#pragma once

#include <QString>

#include <chrono>
#include <optional>
#include <sys/types.h>

namespace corvilo::serial {

// Who wants a port; the name is for logs and users ("SMS engine"), the identity is the object.
class PortOwner {
public:
    explicit PortOwner(QString name) : m_name(std::move(name)) {}
    PortOwner(const PortOwner&) = delete;
    PortOwner& operator=(const PortOwner&) = delete;
    const QString& name() const { return m_name; }

private:
    QString m_name;
};

// Who holds a port that was refused.
struct Holder {
    QString tty;            // "ttyUSB0"
    QString owner;          // an owner of this process ("device kit")
    QString lentTo;         // the claim is lent ("dial-up link")
    QString program;        // another process ("pppd") ...
    pid_t pid = 0;          // ... and its pid
    QString lockFile;       // a lock file whose content names no one
    bool exclusiveOpen = false;  // opened exclusively (TIOCEXCL) by another program
    // "ttyUSB0 is in use by pppd (pid 4711)"
    QString text() const;
};

class Port;

// A held port; given back by release() or when it dies. Move-only.
class PortClaim {
public:
    PortClaim() = default;
    ~PortClaim();
    PortClaim(PortClaim&& other) noexcept;
    PortClaim& operator=(PortClaim&& other) noexcept;
    PortClaim(const PortClaim&) = delete;
    PortClaim& operator=(const PortClaim&) = delete;

    bool isValid() const { return m_owner != nullptr; }
    explicit operator bool() const { return isValid(); }
    // The tty as claimed ("ttyUSB0", "pts/7").
    const QString& tty() const { return m_tty; }
    // The device node a Port opens: the path claimed, or "/dev/<tty>" through the path helper.
    const QString& node() const { return m_node; }
    PortOwner* owner() const { return m_owner; }
    void release();

    // Lends the port to another process that takes the lock file (the daemon, for its pppd):
    // our file goes, the registry keeps the entry, so our other owners stay refused. Refused
    // while a Port of the claim is open. Port::open takes a lent claim back.
    bool lend(const QString& to);
    bool isLent() const;
    // Takes a lent claim back (writes our lock file again); false while another holds the port.
    bool takeBack(Holder* busy = nullptr);

private:
    friend struct Registry;
    PortClaim(QString tty, QString node, PortOwner* owner)
        : m_tty(std::move(tty)), m_node(std::move(node)), m_owner(owner)
    {
    }
    QString m_tty;
    QString m_node;
    PortOwner* m_owner = nullptr;
};

namespace PortLock {
// `tty` is a kernel tty name ("ttyUSB0") or a device node ("/dev/ttyUSB0", or a link to the device
// elsewhere, named as the device: "/tmp/x/ttyUSB0"). One try; on refusal *busy (when given) names
// the holder.
PortClaim tryClaim(const QString& tty, PortOwner& owner, Holder* busy = nullptr);
// Tries again every 20 ms up to `wait` (for threads that may block).
PortClaim claim(const QString& tty, PortOwner& owner, std::chrono::milliseconds wait, Holder* busy = nullptr);
// The holder of a port, nothing when it is free (a stale lock file counts as free).
std::optional<Holder> holder(const QString& tty);
// The lock file of a tty: "<uucpLockDir>/LCK..ttyUSB0" ("pts/7" becomes "pts_7").
QString lockFile(const QString& tty);
// The kernel tty name of a device name or node ("/dev/ttyUSB0" -> "ttyUSB0", "/dev/pts/7" ->
// "pts/7", "/tmp/x/ttyUSB0" -> "ttyUSB0").
QString ttyName(const QString& device);
}  // namespace PortLock

}  // namespace corvilo::serial
