// The engine behind the Connect/Disconnect item of the menu-bar extra. With the main application
// running it hands the request over and follows its notifications; otherwise it drives the whole
// connection itself: daemon, ground initialisation, network information (with a roaming warning),
// connect initialisation, the connect request and the PPP status until the end. Every step is
// reported to one delegate. Kit and status callbacks are handed to the connector's thread, in order.
#pragma once

#include <QXConnectionManager/QXConnectionManager.h>
#include <QXGsmKit/QXGsmKit.h>
#include <QXNetWorker/QXCVLFinder.h>
#include <QXNetWorker/QXNetWorker.h>

#include <QDBusConnection>
#include <QObject>
#include <QString>
#include <QVariantList>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

class QXDistributedNotificationCenter;

// Reports of the connector; each one optional.
class QXCVLMobileConnectorDelegate {
public:
    virtual ~QXCVLMobileConnectorDelegate() = default;
    virtual void statusDidChange(const QString&) {}
    virtual void statusDidChangeEx(const QString&) {}
    virtual void operationProgress(float) {}
    // 2 connect started, 0 disconnect started.
    virtual void operationDidStart(int) {}
    // 2 connected, 0 disconnected or cancelled.
    virtual void operationDidFinish(int) {}
    virtual void operationDidFinishWithError(int) {}
    virtual void cvlOpen() {}
};

class QXCVLMobileConnector : public QObject {
    Q_OBJECT
public:
    enum State { NotConnected = 0, Connected = 2 };

    // The roaming question: calls done(1) for Connect, done(0) for Cancel; optionChanged(state)
    // on every change of its check box.
    using RoamingQuestion = std::function<void(std::function<void(int)> done, std::function<void(bool)> optionChanged)>;

    struct Dependencies {
        qxgsm::QXGsmKit* kit = nullptr;                      // none: the kit library's
        std::function<bool()> startDaemon;                   // none: the daemon starter
        std::function<bool()> isCVLLaunched;                 // none: the finder
        std::function<std::unique_ptr<qxnetworker::QXCVLExternalCommProtocol>(double)> cvlProxy;
        std::function<QString()> cvlPath;                    // none: the finder
        std::function<int(const QString&)> appType;          // none: the application's repository
        RoamingQuestion roamingQuestion;                     // none: the alert window
        QXDistributedNotificationCenter* notifications = nullptr;  // none: the session bus's
        std::optional<QDBusConnection> statusBus;            // none: the system bus
    };

    explicit QXCVLMobileConnector(QXCVLMobileConnectorDelegate* delegate);
    QXCVLMobileConnector(QXCVLMobileConnectorDelegate* delegate, Dependencies deps);
    ~QXCVLMobileConnector() override;

    void initConnectionManagerForce(bool force);
    bool update();
    void setupPreferences();
    bool isConnected();
    bool isBusy() const { return m_inProcess; }
    int state() const { return m_state; }
    QXCVLMobileConnectorDelegate* delegate() const { return m_delegate; }
    void setDelegate(QXCVLMobileConnectorDelegate* delegate) { m_delegate = delegate; }
    qxcvlmanager::QXConnectionManager* connectionManager() const { return m_connectionManager; }

    void process();
    void connect();
    void disconnect();
    double getConnectionInterval();
    void beginConnectionListener();
    void endConnectionListener();

    // The share of the four operations (0.2, 0.2, 0.2, 0.4) before `operation` plus `fraction` of its own.
    static float getProgressForOperation(int operation, float fraction);
    // Megabytes to bytes, at most 0xFFFFFFFF.
    static std::uint32_t bytesLimitFromMegabytes(double megabytes);

    // Kit and status events, on the connector's thread.
    void gsmInitDeviceStatusChanged(int event, const QVariant& param);
    void gsmNetworkInfoStatusChanged(int event, const QVariantList& params);
    void gsmOperationStatusChanged(int event, const QVariantList& params);
    void statusChangedWith(int status, int pppStatus);

    // The main application's notifications.
    void connectionStartedByCVL();
    void connectionStoppedByCVL();

private Q_SLOTS:
    // The daemon's link status on the bus; followed only without a connection of our own.
    void linkStatusChanged(const QString& serviceId, int status, int pppStatus);

private:
    qxcvlmanager::QXConnection* connection() const;
    void connectStageCheckAndStartGroundInit();
    void connectStageStartGetNetworkInfo();
    void connectStageStartConnectInit();
    void connectStageStartConnection();
    void clearAfterGroundInit();
    void roamingHintDidEnd(int code);
    void extStatusChangedWith(int pppStatus);
    void releaseGsmLock();
    void progress(int operation, float fraction);
    // Hands a kit event to this object's thread.
    qxgsm::QXGsmListener listenerFor(void (QXCVLMobileConnector::*handler)(int, const QVariantList&));
    void onGroundInitEvent(int event, const QVariantList& values);
    static void connectionStatusChanged(QXNetBaseListener* record);

    QXCVLMobileConnectorDelegate* m_delegate;
    Dependencies m_deps;
    qxcvlmanager::QXConnectionManager* m_connectionManager = nullptr;
    int m_state = NotConnected;
    qxgsm::QXGsmOperationId m_groundInitOperationID = 0;
    qxgsm::QXGsmOperationId m_connectInitOperationID = 0;
    qxgsm::QXGsmOperationId m_networkInfoOperationID = 0;
    std::unique_ptr<QXNetBaseListener> m_listenerBase;
    bool m_inProcess = false;
    QString m_deviceName;
    QString m_cvlPath;
    // The last link status the daemon published (-2: none yet), for a connector without a connection.
    int m_linkStatus = -2;
    int m_linkPppStatus = 0;
    std::shared_ptr<bool> m_alive = std::make_shared<bool>(true);
};
