// One network service of the system's network configuration: its id, its settings dictionary
// (top-level name; sections Interface, Modem, PPP, IPv4, DNS) and the interface it runs on.
//
// An unsaved service (presentation 1) lives only in memory: it is made from a template, has a
// fresh id, and every accessor reads and writes its local dictionary. A stored service
// (presentation 2) exists in the preferences and every accessor goes through a preferences
// session of QXSystemConfiguration; every stored write is committed (stored and applied) at
// once. scPublish() turns an unsaved service into a stored one.
//
// Failures are thrown as corvilo::QXException.
#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <QVariant>
#include <QVariantMap>

#include <optional>

class QXIfNet;

enum QXNetServiceInterfaceTypes {
    QXNetServiceInterfaceUnknown = 0,
    QXNetServiceInterfaceEthernet = 1,
    QXNetServiceInterfaceFireWire = 2,
    QXNetServiceInterfacePPP = 3,  // a serial modem
};

class QXNetService {
public:
    // Flag bits.
    static constexpr int kPublished = 1;  // published by this process
    static constexpr int kActivated = 2;  // activated by this process

    // An unsaved service of a type (Ethernet or PPP only, else throws "Error create new
    // service. Unsupported interface type") from its template "ethernet.plist" or
    // "serial-modem.xml".
    explicit QXNetService(QXNetServiceInterfaceTypes type);
    // A stored service by its id.
    explicit QXNetService(const QString& serviceID);
    ~QXNetService();
    QXNetService(const QXNetService&) = delete;
    // Takes an unsaved service's dictionary (a stored right-hand side throws): an unsaved
    // target copies it, a stored target stores it as its whole dictionary within the caller's
    // open session. The target then counts as published and takes the other's interface.
    QXNetService& operator=(const QXNetService& other);

    // 1 unsaved, 2 stored.
    int getInternalPresentation() const { return m_local ? 1 : 2; }
    int getFlags() const { return m_flags; }
    QString getUUID() const { return m_serviceID; }
    QXIfNet* getNetInterface() const { return m_interface; }
    void setNetInterface(QXIfNet* interface) { m_interface = interface; }

    // Getters; a null string or empty list when absent. The PPP getters answer only while the
    // PPP section is active.
    QString getDeviceName() const;
    QString getInterfaceUserDefinedName() const;
    QString getUserDefinedName() const;
    QString getConnectScriptPath() const;
    QStringList getDNSAddrs() const;
    QStringList getIPAddresses() const;
    QStringList getSubnetMasks() const;
    QString getRouter() const;
    QString getConfigMethod() const;
    int getInterfaceType() const;
    std::optional<qint64> getIdleReminderTimer() const;
    QString getDialNumber() const;
    QByteArray getPassword() const;
    QString getProviderName() const;
    QString getAuthName() const;

    bool isSectionActive(const QString& section) const;
    // Removes the section's inactive mark, when it has one.
    void activateSection(const QString& section);

    // Setters (the PPP ones first activate the PPP section).
    void setDeviceName(const QString& name);
    void setInterfaceUserDefinedName(const QString& name);
    void setUserDefinedName(const QString& name);
    void setConnectScriptPath(const QString& path);
    void setDNSAddrs(const QStringList& addresses);
    void setIPAddress(const QString& address);
    void setSubnetMask(const QString& mask);
    void setRouter(const QString& router);
    void setConfigMethod(const QString& method);
    void setDialNumber(const QString& number);
    void setProviderName(const QString& name);
    void setAuthName(const QString& name);
    void setPassword(const QString& password);  // stored as data
    void setIdleReminderTimer(qint64 seconds);

    // The whole dictionary: the local one while unsaved, else the stored one (empty when missing).
    QVariantMap scGetPreferences() const;
    QVariantMap scCopyPreferences() const { return scGetPreferences(); }
    // Unsaved: the dictionary becomes the local one. Stored: written as the whole stored
    // dictionary within the caller's open session, without commit (false without a session).
    bool scSetPreferences(const QVariantMap& dict);

    // Stores the local dictionary as the service (and commits); the service is stored and
    // published from then on. Throws "Error add service to the preferences".
    void scPublish();
    bool isActive() const;
    // Removes the inactive mark within the caller's open session (the caller commits); sets
    // the activated flag on success.
    bool activate();
    // Marks the service inactive; a stored one is written and committed in its own session.
    bool deactivate();
    // Undoes this process's publishing or activation once: deactivates and clears the flags.
    bool restore();

    // The whole dictionary as an XML property list, and a 32-bit hash of it (0 without one).
    QByteArray copySnapshot() const;
    int getHash() const;

    // Live store views by service id.
    QString copyDeviceNameFromDynamicStore() const;
    std::optional<QVariantMap> copyAllPrefsFromDynamicStore() const;
    QString copyDescriptionFromDynamicStore() const;
    QString copyInterfaceSubTypeFromDynamicStore() const;
    int getInterfaceTypeFromDynamicStore() const;
    // The running PPP interface (such as ppp0) of a PPP service, else the device name.
    QString copyInterfaceNameFromDynamicStore() const;
    std::optional<QStringList> copyDNSAddrsFromDynamicStore() const;
    // Makes the servers the service's effective DNS (through the resolver); false when refused.
    bool setDNSAddrsInDynamicStore(const QStringList& addresses);

    // "PPP" 3, "Ethernet" 1, "FireWire" 2 (any case), else 0.
    static int convertInterfaceTypeString(const QString& type);
    static void connectToSystemConfig();

private:
    QVariant getValue(const QString& section, const QString& key) const;
    void setValue(const QString& section, const QString& key, const QVariant& value);
    QVariantMap setupInterface() const;

    QXIfNet* m_interface = nullptr;
    QString m_serviceID;
    std::optional<QVariantMap> m_local;
    int m_flags = 0;
};
