// The kit's device locks: claims of the serial-port core as the owner "device kit". A lock of a
// tty is one lock whether asked as the device lock or the external one; the kit's own claims
// (locks and the ports of its operations) nest and are counted.
#pragma once

#include "corvilo/serial/lock.h"

#include <QString>

#include <map>
#include <mutex>
#include <vector>

namespace qxgsm {

class DeviceLocks {
public:
    // A time-out of 0 tries once. On refusal *busy names the holder.
    bool acquire(const QString& name, double timeoutSeconds, corvilo::serial::Holder* busy = nullptr);
    bool release(const QString& name);
    // Held by this process (any owner), or by another one.
    bool isLocked(const QString& name);
    // Lends the held lock to a program that locks the port itself while it runs (pppd).
    bool lend(const QString& name, const QString& to);
    // A claim for an operation's port (nests in a held lock).
    corvilo::serial::PortClaim claim(const QString& name, corvilo::serial::Holder* busy);
    corvilo::serial::PortOwner& owner() { return m_owner; }

private:
    corvilo::serial::PortOwner m_owner{QStringLiteral("device kit")};
    std::mutex m_mutex;
    std::map<QString, std::vector<corvilo::serial::PortClaim>> m_held;
};

}  // namespace qxgsm
