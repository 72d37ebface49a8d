/*
 * Reads the system's interface list and keeps a map of interface objects by name, from which
 * callers look up interfaces and take samples. updateNetworkIfs() rebuilds everything;
 * updateStat() rereads the list but keeps the objects, refreshing them in place. The list is
 * shared with the interfaces and replaced as a whole, so a reader of an older list is not
 * disturbed. Clearing destroys the interface objects, and with them the pointers handed out by the
 * lookups.
 */
#include "QXNetCore/QXIfsNetContainer.h"

#include "QXNetCore/QXPPPIfNet.h"

#include "corvilo/clock.h"
#include "corvilo/error.h"

#include <net/if.h>

#include <cstring>

QXIfsNetContainer::QXIfsNetContainer(std::shared_ptr<corvilo::sysconfig::InterfaceSource> source, corvilo::Clock* clock)
    : m_source(source ? std::move(source) : std::make_shared<corvilo::sysconfig::KernelInterfaceSource>()),
      m_clock(clock ? clock : &corvilo::Clock::system())
{
}

QXIfsNetContainer::~QXIfsNetContainer()
{
    clear();
}

std::shared_ptr<corvilo::sysconfig::PppLinkSource> QXIfsNetContainer::sockPPPInit()
{
    return corvilo::sysconfig::pppLinkSource();
}

// A null source is ignored; a list already read stays in use until the next readList().
void QXIfsNetContainer::setInterfaceSource(std::shared_ptr<corvilo::sysconfig::InterfaceSource> source)
{
    if (source)
        m_source = std::move(source);
}

void QXIfsNetContainer::readList()
{
    m_list = std::make_shared<const std::vector<corvilo::sysconfig::InterfaceInfo>>(m_source->read());
    m_count = static_cast<int>(m_list->size());
}

int QXIfsNetContainer::getBSDIfCount()
{
    if (m_count < 0 || !m_list)
        readList();
    return m_count;
}

const corvilo::sysconfig::InterfaceInfo& QXIfsNetContainer::getIfData(int position)
{
    // getBSDIfCount() reads the list when there is none, so m_list is set once this check has
    // passed.
    if (position < 0 || position >= getBSDIfCount()) {
        char text[80];
        std::snprintf(text, sizeof text, "Interface with index '%d' doesn't exists.\n", position);
        QX_THROW(text);
    }
    return (*m_list)[static_cast<size_t>(position)];
}

std::unique_ptr<QXIfNet> QXIfsNetContainer::getIf(int position)
{
    const auto& record = getIfData(position);
    // Point-to-point links get their state from the PPP controller instead of from this record.
    if (record.flags & IFF_POINTOPOINT)
        return std::make_unique<QXPPPIfNet>(m_list, position, &_updateStatCallback, this, sockPPPInit());
    return std::make_unique<QXIfNet>(m_list, position, &_updateStatCallback, this);
}

bool QXIfsNetContainer::ifFilter(const QXIfNet* interface)
{
    const char* name = interface ? interface->getIfName() : nullptr;
    if (!name)
        return false;
    // "LOOPBACK" is the name examineInterface() gives to an interface with the loopback flag,
    // whatever the system calls it.
    return std::strcmp(name, "LOOPBACK") != 0 && std::strcmp(name, "gif0") != 0 && std::strcmp(name, "stf0") != 0;
}

int QXIfsNetContainer::updateNetworkIfs()
{
    clear();
    const int count = getBSDIfCount();
    for (int i = 0; i < count; ++i) {
        auto interface = getIf(i);
        if (!ifFilter(interface.get()))
            continue;
        const std::string name = interface->getIfName();
        m_interfaces.emplace(name, std::move(interface));  // a name already present keeps its first interface
    }
    // Counts the records read, filtered ones included: a loopback and one Ethernet interface give
    // 2, with one entry in the map.
    return count;
}

namespace {

// Names and indexes in order: what the interfaces' positions depend on.
bool sameLayout(const QXIfList& a, const QXIfList& b)
{
    if (!a || !b || a->size() != b->size())
        return false;
    for (size_t i = 0; i < a->size(); ++i) {
        if ((*a)[i].name != (*b)[i].name || (*a)[i].index != (*b)[i].index)
            return false;
    }
    return true;
}

}  // namespace

std::unique_ptr<QXIfStat> QXIfsNetContainer::updateStat(QXIfNet* interface)
{
    if (!interface)
        return nullptr;
    // Holding the old list keeps it alive for the comparison after readList() replaces m_list.
    const QXIfList old = m_list;
    readList();
    if (sameLayout(old, m_list)) {
        // With the layout unchanged only the asked interface is refreshed; the others wait for
        // their own sample.
        interface->fireIfUpdate(m_list, false);
    } else {
        // After a layout change every mapped interface must find its record again. An interface
        // made by getIf() need not be in the map, so it is updated separately below.
        bool asked = false;
        for (auto& [name, each] : m_interfaces) {
            each->fireIfUpdate(m_list, true);
            asked = asked || each.get() == interface;
        }
        if (!asked)
            interface->fireIfUpdate(m_list, true);
    }
    return interface->buildIfStat();
}

std::unique_ptr<QXIfStat> QXIfsNetContainer::_updateStatCallback(QXIfsNetContainer* container, QXIfNet* interface)
{
    return container ? container->updateStat(interface) : nullptr;
}

QXIfNet* QXIfsNetContainer::operator[](const char* name)
{
    if (!name)
        return nullptr;
    auto it = m_interfaces.find(name);
    return it == m_interfaces.end() ? nullptr : it->second.get();
}

QXIfNet* QXIfsNetContainer::operator[](const QString& name)
{
    if (name.isEmpty())
        return nullptr;
    return (*this)[name.toUtf8().constData()];
}

QXIfNet* QXIfsNetContainer::operator[](int index)
{
    if (index < 0 || index >= getIfCount())
        return nullptr;
    // The index counts in the map's order, which need not be the position in the system's list.
    auto it = m_interfaces.begin();
    std::advance(it, index);
    return it->second.get();
}

QXIterator<QXIfsNetContainer::IfMap>* QXIfsNetContainer::iterator()
{
    // The container owns the iterator; the next call destroys the one returned before.
    m_iterator = std::make_unique<QXIterator<IfMap>>(m_interfaces);
    return m_iterator.get();
}

void QXIfsNetContainer::clearIfMap()
{
    m_iterator.reset();
    m_interfaces.clear();
}

void QXIfsNetContainer::clear()
{
    m_iterator.reset();
    clearIfMap();
    m_list.reset();
    // Makes the next getBSDIfCount() read the list again.
    m_count = -1;
}
