// A point-to-point interface: its state, connect time and counters come from the PPP
// controller (a corvilo::sysconfig::PppLinkSource) rather than from the kernel list.
#pragma once

#include "QXNetCore/QXIfNet.h"

#include "corvilo/sysconfig/ppplink.h"

#include <cstdint>

class QXPPPIfNet : public QXIfNet {
public:
    static constexpr int kLinkByServiceID = 13;
    static constexpr int kLinkByInterfaceName = 14;

    QXPPPIfNet(QXIfList list, int position, QXIfStatCallback callback, QXIfsNetContainer* container,
               std::shared_ptr<corvilo::sysconfig::PppLinkSource> controller);
    // An interface known only by its modem's device name.
    QXPPPIfNet(std::shared_ptr<corvilo::sysconfig::PppLinkSource> controller, const char* deviceName);
    ~QXPPPIfNet() override;

    // The modem's device name of the service that uses this interface.
    void setPPPDeviceName(const char* deviceName);
    const char* getPPPDeviceName() const { return m_deviceName.c_str(); }
    QString copyPPPDeviceNameRef() const;  // null when none
    void setServiceID(const QString& serviceID);
    QString getServiceID() const { return m_serviceID; }

    // The controller's link id by service id (13) or interface name (14); -1 (reported) when
    // the request type or the key is wrong or the controller has no such link. Throws
    // corvilo::QXException when there is no controller to ask.
    int getLinkID(int requestType);

    // A sample from the link's counters while it runs (8); none otherwise.
    std::unique_ptr<QXIfStat> updateStat() override;
    // Named, and the controller reports the link running.
    bool isActive() override;
    // Now minus the seconds connected (also stored as the startup time).
    double getStartupTime() override;
    double getElapsedTime() const { return m_elapsed; }
    uint32_t getRemainingTime() const { return m_remaining; }
    bool isPPPIf() const override { return true; }

private:
    std::shared_ptr<corvilo::sysconfig::PppLinkSource> controller();

    std::shared_ptr<corvilo::sysconfig::PppLinkSource> m_controller;
    std::string m_deviceName;
    uint32_t m_elapsed = 0;
    uint32_t m_remaining = 0;
    QString m_serviceID;
};
