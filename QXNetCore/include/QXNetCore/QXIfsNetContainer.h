// The live network interfaces, keyed by name, read from the kernel (or a test's list) and
// refreshed whenever a traffic sample is taken.
#pragma once

#include "QXNetCore/QXIfNet.h"
#include "QXNetCore/QXIterator.h"

#include "corvilo/sysconfig/interfaces.h"
#include "corvilo/sysconfig/ppplink.h"

#include <map>
#include <memory>
#include <string>

namespace corvilo {
class Clock;
}

class QXIfsNetContainer {
public:
    using IfMap = std::map<std::string, std::unique_ptr<QXIfNet>>;

    // Reads from the given source (the kernel's when none); times from the given clock (the
    // system's when none; it must outlive the container).
    explicit QXIfsNetContainer(std::shared_ptr<corvilo::sysconfig::InterfaceSource> source = nullptr,
                               corvilo::Clock* clock = nullptr);
    virtual ~QXIfsNetContainer();
    QXIfsNetContainer(const QXIfsNetContainer&) = delete;
    QXIfsNetContainer& operator=(const QXIfsNetContainer&) = delete;

    // The process's PPP controller (corvilo::sysconfig::setPppLinkSource), or none.
    std::shared_ptr<corvilo::sysconfig::PppLinkSource> sockPPPInit();

    // Number of interfaces in the kernel list (read when not yet read).
    int getBSDIfCount();
    // The list entry at a position; throws when the position is out of range.
    const corvilo::sysconfig::InterfaceInfo& getIfData(int position);
    // A new interface object for a position (the caller owns it): a QXPPPIfNet for a
    // point-to-point interface, else a QXIfNet.
    std::unique_ptr<QXIfNet> getIf(int position);
    // False for "LOOPBACK", "gif0" and "stf0".
    static bool ifFilter(const QXIfNet* interface);

    // Rebuilds the map from a fresh list (every earlier interface object is deleted). Returns
    // the number of interfaces in the list.
    int updateNetworkIfs();
    // A fresh sample of an interface after re-reading the list (the caller owns it).
    std::unique_ptr<QXIfStat> updateStat(QXIfNet* interface);
    static std::unique_ptr<QXIfStat> _updateStatCallback(QXIfsNetContainer* container, QXIfNet* interface);

    // By name, or by place in name order; none when missing.
    QXIfNet* operator[](const char* name);
    QXIfNet* operator[](const QString& name);
    QXIfNet* operator[](int index);
    int getIfCount() const { return static_cast<int>(m_interfaces.size()); }
    // A new iterator over the map, owned by the container until the next call.
    QXIterator<IfMap>* iterator();

    void clearIfMap();
    void clear();

    void setInterfaceSource(std::shared_ptr<corvilo::sysconfig::InterfaceSource> source);
    corvilo::Clock& clock() const { return *m_clock; }
    QXIfList list() const { return m_list; }

private:
    void readList();

    std::shared_ptr<corvilo::sysconfig::InterfaceSource> m_source;
    corvilo::Clock* m_clock;
    QXIfList m_list;
    int m_count = -1;
    IfMap m_interfaces;
    std::unique_ptr<QXIterator<IfMap>> m_iterator;
};
