// Device locks held across processes: flock on files in the lock folder. Within one process a
// lock already held is granted again and counted; it is released by as many unlocks.
#pragma once

#include <QString>

#include <map>
#include <mutex>

namespace qxgsm {

class DeviceLocks {
public:
    ~DeviceLocks();
    // kind: "device" or "external"; name: the device or lock name. A time-out of 0 tries once.
    bool acquire(const QString& kind, const QString& name, double timeoutSeconds);
    bool release(const QString& kind, const QString& name);
    // Held by this process, or by another one.
    bool isLocked(const QString& kind, const QString& name);
    // The lock file of a lock.
    static QString lockFile(const QString& kind, const QString& name);

private:
    struct Held {
        int fd = -1;
        int count = 0;
    };
    std::mutex m_mutex;
    std::map<QString, Held> m_held;
};

}  // namespace qxgsm
