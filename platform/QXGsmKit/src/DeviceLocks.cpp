/*
 * Keeps claims on ttys stacked per tty name, so a lock taken twice must be released twice. Acquire
 * pushes a claim, release pops the newest, lend works on the newest, and claim hands one straight
 * to the caller without recording it. The mutex guards the map and is not held while acquire waits
 * for a port.
 */
#include "DeviceLocks.h"

#include <QtGlobal>

#include <chrono>

namespace qxgsm {

using corvilo::serial::Holder;
using corvilo::serial::PortClaim;
namespace PortLock = corvilo::serial::PortLock;

bool DeviceLocks::acquire(const QString& name, double timeoutSeconds, Holder* busy)
{
    // A negative time-out counts as 0; 0.25 becomes 250 ms.
    const auto wait = std::chrono::milliseconds(static_cast<long long>(std::max(0.0, timeoutSeconds) * 1000));
    Holder holder;
    PortClaim c = PortLock::claim(name, m_owner, wait, &holder);
    if (!c) {
        if (!holder.tty.isEmpty())
            qInfo("GSM kit: %s", qPrintable(holder.text()));
        if (busy)
            *busy = holder;
        return false;
    }
    std::lock_guard<std::mutex> g(m_mutex);
    m_held[c.tty()].push_back(std::move(c));
    return true;
}

bool DeviceLocks::release(const QString& name)
{
    // Declared before the guard, so the claim is destroyed after the mutex is unlocked.
    PortClaim last;
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_held.find(PortLock::ttyName(name));
    if (it == m_held.end())
        return false;
    last = std::move(it->second.back());
    it->second.pop_back();
    if (it->second.empty())
        m_held.erase(it);
    return true;
}

bool DeviceLocks::isLocked(const QString& name) { return PortLock::holder(name).has_value(); }

bool DeviceLocks::lend(const QString& name, const QString& to)
{
    std::lock_guard<std::mutex> g(m_mutex);
    auto it = m_held.find(PortLock::ttyName(name));
    return it != m_held.end() && it->second.back().lend(to);
}

PortClaim DeviceLocks::claim(const QString& name, Holder* busy) { return PortLock::tryClaim(name, m_owner, busy); }

}  // namespace qxgsm
