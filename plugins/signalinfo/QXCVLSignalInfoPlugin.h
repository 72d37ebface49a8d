// The signal-info plug-in: follows the application's network-information notifications, shows the
// operator and tells the host that network information was taken (3) and that the update ended (4).
#pragma once

#include "QXNetWorker/QXCVLAbstractPlugin.h"

#include <QPointer>
#include <QVariantMap>

class QLabel;

class QXCVLSignalInfoPlugin : public qxnetworker::QXCVLAbstractPlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID QXCVLPlugInProtocol_iid)
    Q_INTERFACES(QXCVLPlugInProtocol QXCVLCommProtocol)
public:
    static constexpr const char kUUID[] = "F8094CEC-DC0D-4DD1-8CDE-FCB593EF5C54";
    static constexpr std::uint32_t kService = 3;

    QXCVLSignalInfoPlugin();
    ~QXCVLSignalInfoPlugin() override;

    QList<std::uint32_t> getServices() override { return {kService}; }
    QString getTitle() override { return QStringLiteral("CVL Signal Info"); }
    QWidget* getMainView() override;
    void update() override { m_started = true; }
    void stop() override { m_started = false; }

private:
    // On the main thread: one network-information update.
    void networkInfoUpdated(const QVariantMap& info);

    QPointer<QWidget> m_view;
    QPointer<QLabel> m_network;
    bool m_started = false;
};
