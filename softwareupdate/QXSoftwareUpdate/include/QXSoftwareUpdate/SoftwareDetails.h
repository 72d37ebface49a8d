// The installed software's details that an update check posts to the update service.
#pragma once

#include <QString>
#include <QStringList>
#include <QVariantMap>

#include <optional>

// Supplies the device's information ("SerDevArdenoOidFWV", "SerDevArdenoSerial") and the network
// information ("HomeOperatorID"). Device detection's facade meets it (QXDeviceObserverDeviceManager).
class QXUpdateDeviceManager {
public:
    virtual ~QXUpdateDeviceManager() = default;
    virtual std::optional<QVariantMap> getDeviceInfo() const = 0;
    virtual std::optional<QVariantMap> getNetInfo() const = 0;
};

class QXDeviceObserver;

class QXDeviceObserverDeviceManager : public QXUpdateDeviceManager {
public:
    explicit QXDeviceObserverDeviceManager(QXDeviceObserver& observer) : m_observer(observer) {}
    std::optional<QVariantMap> getDeviceInfo() const override;
    std::optional<QVariantMap> getNetInfo() const override;

private:
    QXDeviceObserver& m_observer;
};

// The main application's information dictionary ("<share dir>/Info.plist"); empty when unreadable.
QVariantMap mainBundleInfo();

class SoftwareDetails {
public:
    static SoftwareDetails& getInstance();

    QString getBundleName() const;
    QString getShortBundleVersionString() const;
    QString getBundleVersion() const;
    int getProductNumber() const;
    int getEditionNumber() const;
    std::optional<QString> getFirmwareVersion() const;
    QString getDriverVersion() const { return QStringLiteral("driver_version"); }
    std::optional<QString> getDeviceCode() const;
    std::optional<QString> getExtraLocalizedStringsTable() const;
    bool isCurrOperatorInList(const QVariantList& operators) const;

private:
    SoftwareDetails() = default;
};
