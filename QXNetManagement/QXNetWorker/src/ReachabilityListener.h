#pragma once

#include "QXNetWorker/QXNetWorker.h"
#include "QXNetWorker/QXReachability.h"

#include <QObject>

#include <memory>
#include <mutex>

class QSocketNotifier;

namespace qxnetworker {

// Whether listeners of the current backend follow rtnetlink.
bool reachabilityWatchesKernel();

class ReachabilityListener : public QObject {
    Q_OBJECT
public:
    ReachabilityListener(const QXReachabilityTarget& target, QXNetBaseListener* record, bool watchKernel);
    ~ReachabilityListener() override;
    bool isValid() const { return m_valid; }
    // Looks again (a name in the background) and calls back when the flags changed; the first
    // answer is where changes count from.
    void recheck();

private Q_SLOTS:
    void kernelChanged();

private:
    // Where a background lookup leaves its answer, as long as the listener lives: the flags and a
    // count on an eventfd that the listener's notifier reads (nothing is queued on the event
    // loop, so no answer is left over when the loop has ended).
    struct Alive {
        ~Alive();
        std::mutex mutex;
        ReachabilityListener* listener = nullptr;
        std::uint32_t flags = 0;
        int fd = -1;
    };
    void answered();
    void take(std::uint32_t flags);

    QXReachabilityTarget m_target;
    QXNetBaseListener* m_record;
    std::shared_ptr<Alive> m_alive;
    QSocketNotifier* m_answers = nullptr;
    std::uint32_t m_flags = 0;
    bool m_known = false;
    bool m_looking = false;
    bool m_lookAgain = false;
    int m_netlink = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_valid = true;
};

}  // namespace qxnetworker
