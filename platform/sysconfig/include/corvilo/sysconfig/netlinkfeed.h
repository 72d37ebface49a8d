// Feeds the live store with the kernel's links and IPv4 addresses, and keeps them current from
// rtnetlink announcements:
//   "State:/Network/Interface"             {Interfaces: [names]}
//   "State:/Network/Interface/<if>/Link"   {Active: carrier and running}
//   "State:/Network/Interface/<if>/IPv4"   {Addresses, SubnetMasks, DestAddresses}
#pragma once

#include "corvilo/sysconfig/interfaces.h"

#include <QObject>
#include <QVariantMap>

#include <memory>
#include <vector>

class QSocketNotifier;

namespace corvilo::sysconfig {

class LiveStore;

class NetlinkFeed : public QObject {
    Q_OBJECT
public:
    explicit NetlinkFeed(LiveStore& store, std::shared_ptr<InterfaceSource> source = nullptr,
                         QObject* parent = nullptr);
    ~NetlinkFeed() override;

    // Subscribes to link and address announcements on the calling thread's event loop, then
    // syncs once. False (and errorString()) when the netlink socket cannot be opened.
    bool start();
    void stop();
    // Reads the interface list and updates the store.
    void sync();
    QString errorString() const { return m_error; }

    static QVariantMap stateKeys(const std::vector<InterfaceInfo>& interfaces);

private:
    void onReadable();
    LiveStore& m_store;
    std::shared_ptr<InterfaceSource> m_source;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    QString m_error;
};

}  // namespace corvilo::sysconfig
