/*
 * Keeps one shared source of PPP link information for the process, and answers such queries from a
 * table in memory for the fake source. Setting and fetching the source share a mutex, and a
 * caller's shared pointer keeps a replaced source alive until it is done. The fake counts each
 * query before it throws, refuses or searches.
 */
#include "corvilo/sysconfig/ppplink.h"

#include "corvilo/error.h"

#include <mutex>

namespace corvilo::sysconfig {
namespace {

std::mutex g_mutex;
std::shared_ptr<PppLinkSource> g_source;

}  // namespace

void setPppLinkSource(std::shared_ptr<PppLinkSource> source)
{
    std::lock_guard lock(g_mutex);
    g_source = std::move(source);
}

std::shared_ptr<PppLinkSource> pppLinkSource()
{
    std::lock_guard lock(g_mutex);
    return g_source;
}

void FakePppLinkSource::request()
{
    ++m_requests;
    if (m_unreachable)
        QX_THROW("Error write data to the socket\n");
}

std::optional<uint32_t> FakePppLinkSource::linkForService(const QString& serviceId)
{
    request();
    if (m_refusing)
        return std::nullopt;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        // An empty id matches no link, not even an entry whose own id is empty.
        if (!serviceId.isEmpty() && it.value().serviceId == serviceId)
            return it.key();
    }
    return std::nullopt;
}

std::optional<uint32_t> FakePppLinkSource::linkForInterface(const QString& interfaceName)
{
    request();
    if (m_refusing)
        return std::nullopt;
    for (auto it = m_links.cbegin(); it != m_links.cend(); ++it) {
        if (!interfaceName.isEmpty() && it.value().interfaceName == interfaceName)
            return it.key();
    }
    return std::nullopt;
}

std::optional<PppLinkStatus> FakePppLinkSource::linkStatus(uint32_t link)
{
    request();
    auto it = m_links.constFind(link);
    if (it == m_links.cend())
        return std::nullopt;
    return it.value().status;
}

}  // namespace corvilo::sysconfig
