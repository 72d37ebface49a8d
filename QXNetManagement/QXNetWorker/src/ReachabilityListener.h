#pragma once

#include "QXNetWorker/QXNetWorker.h"
#include "QXNetWorker/QXReachability.h"

#include <QObject>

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
    void recheck();

private Q_SLOTS:
    void kernelChanged();

private:
    QXReachabilityTarget m_target;
    QXNetBaseListener* m_record;
    std::uint32_t m_flags = 0;
    int m_netlink = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_valid = true;
};

}  // namespace qxnetworker
