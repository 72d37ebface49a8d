/*
 * Models one network interface from a record in a shared interface list, and turns its counters
 * into samples. Construction examines the record; after that fireIfUpdate() receives newer lists
 * and decides between a full new examination and a mere copy of the byte counters. updateStat()
 * goes out through the container's callback, which rereads the list, calls fireIfUpdate() and then
 * returns the result of buildIfStat(). The stored record is a copy, so it outlives the list it
 * came from.
 */
#include "QXNetCore/QXIfNet.h"

#include "QXNetCore/QXIfsNetContainer.h"

#include "corvilo/clock.h"
#include "corvilo/error.h"

#include <cstdio>

#include <arpa/inet.h>
#include <net/if.h>

QXIfNet::QXIfNet() = default;

QXIfNet::QXIfNet(QXIfList list, int position, QXIfStatCallback callback, QXIfsNetContainer* container)
    : m_position(position), m_list(std::move(list)), m_callback(callback), m_container(container)
{
    // Throws when the position has no record, so no interface object exists without one.
    examineInterface();
}

QXIfNet::~QXIfNet() = default;

double QXIfNet::now() const
{
    return m_container ? m_container->clock().absoluteNow() : corvilo::Clock::system().absoluteNow();
}

const corvilo::sysconfig::InterfaceInfo* QXIfNet::findRecord() const
{
    if (!m_list)
        return nullptr;
    // Once known, an interface is found by its kernel index: positions move when others come and go.
    if (m_index != 0) {
        for (const auto& r : *m_list) {
            if (r.index == m_index)
                return &r;
        }
        return nullptr;
    }
    // Reached while no index is known, as during construction; the check also covers a negative
    // position.
    if (m_position < 0 || static_cast<size_t>(m_position) >= m_list->size())
        return nullptr;
    return &(*m_list)[static_cast<size_t>(m_position)];
}

void QXIfNet::examineInterface()
{
    m_mediaActive = false;
    const auto* record = findRecord();
    if (!record)
        QX_THROW("Fatal error. Error find interface description by name\n");
    m_record = *record;
    // Returns before the addresses and media state are taken from the record, so isActive() gives
    // false for loopback.
    if (m_record.flags & IFF_LOOPBACK) {
        m_name = "LOOPBACK";
        return;
    }
    m_name = m_record.name.toStdString();
    m_up = (m_record.flags & IFF_UP) != 0;
    // Runs again after a change of flags, address or layout, so the startup time then restarts if
    // the interface is up.
    if (m_up)
        m_startupTime = now();
    m_index = m_record.index;
    lookForIPAddrs();
    checkIfMediaStatus();
    m_status = 1;
}

void QXIfNet::lookForIPAddrs()
{
    m_address = m_record.address;
    // A netmask or peer is kept only together with an address.
    m_netmask = m_record.address ? m_record.netmask : std::nullopt;
    m_peer = m_record.address ? m_record.peer : std::nullopt;
}

void QXIfNet::checkIfMediaStatus()
{
    // Carrier present and the interface running.
    m_mediaActive = (m_record.flags & IFF_UP) && (m_record.flags & IFF_RUNNING);
}

int QXIfNet::getIfStatus() const
{
    return m_status;
}

const char* QXIfNet::getIfName() const
{
    return m_name.c_str();
}

double QXIfNet::getStartupTime()
{
    return m_startupTime;
}

QString QXIfNet::getIfNameRef() const
{
    return m_name.empty() ? QString() : QString::fromStdString(m_name);
}

void QXIfNet::setIfName(const char* name)
{
    m_name = name ? name : "";
}

bool QXIfNet::isActive()
{
    return m_address && m_netmask && m_mediaActive;
}

std::unique_ptr<QXIfStat> QXIfNet::updateStat()
{
    if (!m_callback || !m_container)
        return nullptr;
    return m_callback(m_container, this);
}

bool QXIfNet::isPPPIf() const
{
    return (m_record.flags & IFF_POINTOPOINT) != 0;
}

std::string QXIfNet::getStrAddr(const std::optional<in_addr>& address)
{
    if (!address)
        return {};
    char text[INET_ADDRSTRLEN] = {};
    ::inet_ntop(AF_INET, &*address, text, sizeof text);
    return text;
}

std::string QXIfNet::getIfAddr() const
{
    return getStrAddr(m_address);
}

std::string QXIfNet::getIfNetmask() const
{
    return getStrAddr(m_netmask);
}

std::string QXIfNet::getIfDstAddr() const
{
    return getStrAddr(m_peer);
}

// Samples the stored record without reading anything new; fireIfUpdate() must run first for
// current counters.
std::unique_ptr<QXIfStat> QXIfNet::buildIfStat()
{
    return std::make_unique<QXIfStat>(m_record, now());
}

void QXIfNet::fireIfUpdate(QXIfList list, bool layoutChanged)
{
    m_list = std::move(list);
    const auto* record = findRecord();
    if (!record) {
        // The interface is gone: it keeps its name and last counters, and is down.
        m_up = false;
        m_mediaActive = false;
        m_address.reset();
        m_netmask.reset();
        m_peer.reset();
        return;
    }
    // The has_value() comparison comes before the last test, so when that test reads the stored
    // address both sides are known to have one.
    if (layoutChanged || record->flags != m_record.flags || record->address.has_value() != m_record.address.has_value() ||
        (record->address && record->address->s_addr != m_record.address->s_addr)) {
        examineInterface();
        return;
    }
    // Nothing but traffic changed: copying the counters alone keeps the startup time, which
    // examineInterface() would reset.
    m_record.bytesIn = record->bytesIn;
    m_record.bytesOut = record->bytesOut;
}

int QXIfNet::getMTU()
{
    // On failure the result is 0, which callers must not take for a real MTU.
    auto mtu = corvilo::sysconfig::interfaceMtu(QByteArray::fromStdString(m_name));
    if (!mtu) {
        std::fprintf(stderr, "QXIfNet: Error get MTU value for the interface %s.\n", m_name.c_str());
        std::perror("QXIfNet");
        return 0;
    }
    return *mtu;
}

bool QXIfNet::setMTU(unsigned mtu)
{
    if (!corvilo::sysconfig::setInterfaceMtu(QByteArray::fromStdString(m_name), mtu)) {
        std::fprintf(stderr, "QXIfNet: Error set MTU value for the interface %s\n", m_name.c_str());
        std::perror("QXIfNet");
        return false;
    }
    return true;
}
