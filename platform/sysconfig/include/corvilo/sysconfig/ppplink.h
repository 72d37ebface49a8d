// What the PPP controller tells about its links: the link of a service or of an interface, and
// a link's state, connect time and counters. The PPP backend answers it; tests use the fake.
#pragma once

#include <QMap>
#include <QString>

#include <cstdint>
#include <memory>
#include <optional>

namespace corvilo::sysconfig {

struct PppLinkStatus {
    static constexpr uint32_t kRunning = 8;
    uint32_t status = 0;  // the controller's state; kRunning while the link is up
    uint32_t elapsed = 0;     // seconds connected (while running)
    uint32_t remaining = 0;   // seconds remaining (while running)
    uint32_t bytesIn = 0;
    uint32_t packetsIn = 0;
    uint32_t errorsIn = 0;
    uint32_t bytesOut = 0;
    uint32_t packetsOut = 0;
    uint32_t errorsOut = 0;
};

class PppLinkSource {
public:
    virtual ~PppLinkSource() = default;
    // nullopt when the controller knows no such link or refused the request. Throws
    // corvilo::QXException when the controller cannot be reached at all.
    virtual std::optional<uint32_t> linkForService(const QString& serviceId) = 0;
    virtual std::optional<uint32_t> linkForInterface(const QString& interfaceName) = 0;
    virtual std::optional<PppLinkStatus> linkStatus(uint32_t link) = 0;
};

// The process's PPP link source (none until the PPP backend or a test sets one).
void setPppLinkSource(std::shared_ptr<PppLinkSource> source);
std::shared_ptr<PppLinkSource> pppLinkSource();

// Links given by the caller.
class FakePppLinkSource : public PppLinkSource {
public:
    struct Link {
        QString serviceId;
        QString interfaceName;
        PppLinkStatus status;
    };
    void setLink(uint32_t id, Link link) { m_links.insert(id, std::move(link)); }
    void setStatus(uint32_t id, const PppLinkStatus& status) { m_links[id].status = status; }
    void removeLink(uint32_t id) { m_links.remove(id); }
    // Makes every request throw, as an unreachable controller does.
    void setUnreachable(bool unreachable) { m_unreachable = unreachable; }
    // Makes link lookups answer with a failure result.
    void setRefusing(bool refusing) { m_refusing = refusing; }
    int requests() const { return m_requests; }

    std::optional<uint32_t> linkForService(const QString& serviceId) override;
    std::optional<uint32_t> linkForInterface(const QString& interfaceName) override;
    std::optional<PppLinkStatus> linkStatus(uint32_t link) override;

private:
    void request();
    QMap<uint32_t, Link> m_links;
    bool m_unreachable = false;
    bool m_refusing = false;
    int m_requests = 0;
};

}  // namespace corvilo::sysconfig
