// The interfaces of an identified device: serial ports with their capabilities, and network
// interfaces.
#pragma once

#include <QSet>
#include <QString>
#include <QVariantMap>

#include <memory>

namespace qxif {
inline constexpr const char IsSerial[] = "IS_SERIAL_INTERFACE";
inline constexpr const char IsEthernet[] = "IS_ETHERNET_INTERFACE";
// Where serial device paths begin on this system.
inline constexpr const char DevicePrefix[] = "/dev/";
}  // namespace qxif

class QXInterface {
public:
    explicit QXInterface(QSet<QString> capabilities) : m_capabilities(std::move(capabilities)) {}
    virtual ~QXInterface() = default;

    const QSet<QString>& capabilities() const { return m_capabilities; }
    bool hasCapability(const QString& name) const { return m_capabilities.contains(name); }
    // The capability names joined by ", " (sorted).
    virtual QString name() const;
    virtual QString description() const;
    virtual bool isEqual(const QXInterface& other) const;
    virtual QVariantMap archive() const;
    // nullptr for a malformed archive.
    static std::shared_ptr<QXInterface> unarchive(const QVariantMap& archive);

    static QSet<QString> setByAddingObject(const QString& name, const QSet<QString>& set);

protected:
    QSet<QString> m_capabilities;
};

class QXSerialInterface : public QXInterface {
public:
    // Throws when the path does not begin with "/dev/".
    QXSerialInterface(const QSet<QString>& capabilities, const QString& path);
    static std::shared_ptr<QXSerialInterface> portWithCapabilities(const QSet<QString>& capabilities,
                                                                   const QString& path);
    const QString& path() const { return m_path; }
    // The path without "/dev/": the form the GSM device kit and the serial engine take.
    QString name() const override;
    QString description() const override;
    bool isEqual(const QXInterface& other) const override;
    QVariantMap archive() const override;

private:
    QString m_path;
};

class QXEthernetInterface : public QXInterface {
public:
    QXEthernetInterface(const QSet<QString>& capabilities, const QString& name);
    static std::shared_ptr<QXEthernetInterface> ethernetInterfaceWithCapabilities(const QSet<QString>& capabilities,
                                                                                  const QString& name);
    QString name() const override { return m_name; }
    QString description() const override;
    bool isEqual(const QXInterface& other) const override;
    QVariantMap archive() const override;

private:
    QString m_name;
};

using QXInterfacePtr = std::shared_ptr<const QXInterface>;
