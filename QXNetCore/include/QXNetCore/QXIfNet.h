// One live network interface: name, kernel index, up and media state, IPv4 address, netmask and
// peer, MTU, and traffic samples from the kernel's byte counters.
#pragma once

#include "QXNetCore/QXIfStat.h"

#include "corvilo/sysconfig/interfaces.h"

#include <QString>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <netinet/in.h>

class QXIfNet;
class QXIfsNetContainer;

// The interface list shared by a container and its interfaces.
using QXIfList = std::shared_ptr<const std::vector<corvilo::sysconfig::InterfaceInfo>>;
// How an interface asks its container for a fresh sample.
using QXIfStatCallback = std::unique_ptr<QXIfStat> (*)(QXIfsNetContainer* container, QXIfNet* interface);

class QXIfNet {
public:
    // Examines the interface at a position of the list. Throws corvilo::QXException when the
    // list has no such position.
    QXIfNet(QXIfList list, int position, QXIfStatCallback callback, QXIfsNetContainer* container);
    virtual ~QXIfNet();
    QXIfNet(const QXIfNet&) = delete;
    QXIfNet& operator=(const QXIfNet&) = delete;

    // 0 until examined, 1 after a successful examination (PPP interfaces: the controller's status).
    virtual int getIfStatus() const;
    // The name; "LOOPBACK" for a loopback interface.
    virtual const char* getIfName() const;
    // Absolute time when the interface was found up.
    virtual double getStartupTime();
    // Has an address, a netmask and active media (carrier, running).
    virtual bool isActive();
    // A fresh sample (the caller owns it), or none without a container.
    virtual std::unique_ptr<QXIfStat> updateStat();
    virtual bool isPPPIf() const;

    QString getIfNameRef() const;
    void setIfName(const char* name);
    unsigned getIfIndex() const { return m_index; }
    int getPosition() const { return m_position; }
    bool isUp() const { return m_up; }
    bool isMediaActive() const { return m_mediaActive; }
    int getLinkType() const { return m_record.linkType; }

    // Dotted IPv4 texts, empty when absent.
    std::string getIfAddr() const;
    std::string getIfNetmask() const;
    std::string getIfDstAddr() const;
    static std::string getStrAddr(const std::optional<in_addr>& address);

    // A sample taken now from the interface's counters.
    std::unique_ptr<QXIfStat> buildIfStat();
    // Takes the container's new list; re-examines itself in it (all of it when the layout
    // changed, else just the counters).
    void fireIfUpdate(QXIfList list, bool layoutChanged);

    // The MTU, 0 when the request fails.
    int getMTU();
    bool setMTU(unsigned mtu);

    void examineInterface();

protected:
    QXIfNet();  // an interface not taken from a list
    void lookForIPAddrs();
    void checkIfMediaStatus();
    double now() const;
    const corvilo::sysconfig::InterfaceInfo* findRecord() const;

    int m_status = 0;
    bool m_mediaActive = false;
    std::string m_name;
    bool m_up = false;
    unsigned m_index = 0;
    int m_position = -1;
    std::optional<in_addr> m_address;
    std::optional<in_addr> m_peer;
    std::optional<in_addr> m_netmask;
    corvilo::sysconfig::InterfaceInfo m_record;
    QXIfList m_list;
    QXIfStatCallback m_callback = nullptr;
    double m_startupTime = 0;
    QXIfsNetContainer* m_container = nullptr;
};
