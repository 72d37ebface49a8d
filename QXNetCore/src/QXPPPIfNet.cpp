/*
 * Reads the state of a PPP link through a PppLinkSource. updateStat() looks the link up by service
 * ID, or by interface name when no ID is set, then queries its status and caches the figures.
 * getStartupTime() works from that cache, so updateStat() or isActive() has to run first.
 */
#include "QXNetCore/QXPPPIfNet.h"

#include "corvilo/error.h"

QXPPPIfNet::QXPPPIfNet(QXIfList list, int position, QXIfStatCallback callback, QXIfsNetContainer* container,
                       std::shared_ptr<corvilo::sysconfig::PppLinkSource> controller)
    : QXIfNet(std::move(list), position, callback, container), m_controller(std::move(controller))
{
}

QXPPPIfNet::QXPPPIfNet(std::shared_ptr<corvilo::sysconfig::PppLinkSource> controller, const char* deviceName)
    : m_controller(std::move(controller)), m_deviceName(deviceName ? deviceName : "")
{
}

QXPPPIfNet::~QXPPPIfNet() = default;

void QXPPPIfNet::setPPPDeviceName(const char* deviceName)
{
    m_deviceName = deviceName ? deviceName : "";
}

QString QXPPPIfNet::copyPPPDeviceNameRef() const
{
    return m_deviceName.empty() ? QString() : QString::fromStdString(m_deviceName);
}

void QXPPPIfNet::setServiceID(const QString& serviceID)
{
    m_serviceID = serviceID;
}

// A source given to the constructor is used as is; otherwise one is fetched on first use and kept.
// Having none at all throws.
std::shared_ptr<corvilo::sysconfig::PppLinkSource> QXPPPIfNet::controller()
{
    if (!m_controller)
        m_controller = corvilo::sysconfig::pppLinkSource();
    if (!m_controller)
        QX_THROW("Error write data to the socket\n");
    return m_controller;
}

int QXPPPIfNet::getLinkID(int requestType)
{
    const QString key = requestType == kLinkByServiceID ? m_serviceID
                        : requestType == kLinkByInterfaceName ? getIfNameRef()
                                                               : QString();
    if (key.isEmpty()) {
        QX_REPORT_ERROR("Incorrect interface object");
        return -1;
    }
    auto source = controller();
    const auto link = requestType == kLinkByServiceID ? source->linkForService(key) : source->linkForInterface(key);
    // The upper bound keeps the cast to int non-negative, so a valid link cannot be mistaken for
    // the -1 error result.
    if (!link || *link > 0x7fffffffU) {
        QX_REPORT_ERROR("Invalid reply from PPP Server");
        return -1;
    }
    return static_cast<int>(*link);
}

std::unique_ptr<QXIfStat> QXPPPIfNet::updateStat()
{
    const int link = getLinkID(m_serviceID.isEmpty() ? kLinkByInterfaceName : kLinkByServiceID);
    if (link == -1) {
        QX_REPORT_ERROR("Invalid PPP link ID");
        return nullptr;
    }
    const auto status = controller()->linkStatus(static_cast<uint32_t>(link));
    if (!status) {
        QX_REPORT_ERROR("Invalid reply from PPP Server");
        return nullptr;
    }
    m_status = static_cast<int>(status->status);
    // A link that is not running returns null with m_status updated, while the elapsed and
    // remaining times keep their earlier values.
    if (status->status != corvilo::sysconfig::PppLinkStatus::kRunning)
        return nullptr;
    m_elapsed = status->elapsed;
    m_remaining = status->remaining;
    return std::make_unique<QXIfStat>(*status, now());
}

bool QXPPPIfNet::isActive()
{
    if (m_name.empty())
        return false;
    return updateStat() && m_status == static_cast<int>(corvilo::sysconfig::PppLinkStatus::kRunning);
}

double QXPPPIfNet::getStartupTime()
{
    // With now() at 1000 and m_elapsed at 40, the result is 960.
    m_startupTime = now() - m_elapsed;
    return m_startupTime;
}
