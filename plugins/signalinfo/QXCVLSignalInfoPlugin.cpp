#include "QXCVLSignalInfoPlugin.h"

#include "corvilo/QXNotificationCenter.h"

#include <QCoreApplication>
#include <QLabel>
#include <QVBoxLayout>

namespace {

constexpr char kNetworkInfoUpdated[] = "NetworkInfoUpdatedNotification";
constexpr int kRegisteredHome = 1;
constexpr int kRegisteredRoaming = 5;

}  // namespace

QXCVLSignalInfoPlugin::QXCVLSignalInfoPlugin()
{
    setUUID(QUuid(QLatin1String(kUUID)));
    setOrder(0);
    QXNotificationCenter::defaultCenter().addObserver(
        this, QLatin1String(kNetworkInfoUpdated), nullptr, [this](const QXNotification& n) {
            // Any thread: only the SIM number is read here, the rest runs on the main thread.
            if (n.userInfo.value(QStringLiteral("SimNumber")).toString().isEmpty())
                return;
            const QVariantMap info = n.userInfo;
            QMetaObject::invokeMethod(this, [this, info] { networkInfoUpdated(info); }, Qt::QueuedConnection);
        });
    // The plug-in outlives the application object (it goes when its library is unloaded at exit,
    // after the process's notification centre): it stops observing with the application.
    if (QCoreApplication* app = QCoreApplication::instance())
        connect(app, &QObject::destroyed, this, [this] { QXNotificationCenter::defaultCenter().removeObserver(this); });
}

QXCVLSignalInfoPlugin::~QXCVLSignalInfoPlugin()
{
    if (QCoreApplication::instance()) {
        QXNotificationCenter::defaultCenter().removeObserver(this);
        delete m_view;
    }
}

QWidget* QXCVLSignalInfoPlugin::getMainView()
{
    if (!m_view) {
        m_view = new QWidget;
        m_view->setObjectName(QStringLiteral("signalInfoView"));
        m_view->resize(140, 150);
        auto* layout = new QVBoxLayout(m_view);
        m_network = new QLabel(m_view);
        m_network->setObjectName(QStringLiteral("network"));
        layout->addWidget(m_network);
        layout->addStretch();
    }
    return m_view;
}

void QXCVLSignalInfoPlugin::networkInfoUpdated(const QVariantMap& info)
{
    if (m_network)
        m_network->setText(info.value(QStringLiteral("OperatorShortName")).toString());
    bool ok = false;
    int status = info.value(QStringLiteral("NetworkStatus")).toInt(&ok);
    if (!ok)
        status = -1;
    const bool hasOperator = !info.value(QStringLiteral("OperatorID")).toString().isEmpty();
    if (hasOperator && (status == kRegisteredHome || status == kRegisteredRoaming))
        sendStatusMsg(&QXCVLCommProtocol::statusDidChange, 3, this);
    sendStatusMsg(&QXCVLCommProtocol::statusDidChange, 4, this);
}
